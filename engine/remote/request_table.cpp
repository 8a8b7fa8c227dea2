// The requests of the database-server protocol.
#include "engine/remote/request_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz {

namespace {

namespace c = vaz::components;

// Rows must stay in strictly ascending order of Code, because FindVazRequest does a binary search;
// a row out of place can make itself or its neighbours impossible to find. The Sent and Read
// columns are plain text to the compiler, so a misspelt word builds without complaint and shows up
// when ParseWires throws on it. An empty column is valid and stands for no values: row 2 sends
// nothing after the request head and reads back one 16-bit result.
constexpr TVazRequestDef kRequests[] = {
    // server
    {1, "VazCreateSession", "ZW I16 I16", "r16"},
    {2, "VazGetVersion", "", "r16"},
    {3, "VazGetErrorMsg", "I16 I16", "r16 LW"},
    {4, "GetHomeDirectory", "", "LW"},
    {5, "SetHomeDirectory", "LW", "r16"},
    {6, "GetLogLevel", "", "r16"},
    {7, "SetLogLevel", "I16", "r16"},
    {8, "GetThreadCount", "", "r16"},
    {9, "SetThreadCount", "I16", "r16"},
    {10, "GetDatabaseNames", "", "LW"},
    {11, "SetDatabaseNames", "LW", "r16"},
    // session
    {1000, "VazSessCreateDatabase", "S I16 ZW I16 I16 ZW", "r16"},
    {1001, "VazSessOpenDb", "S ZW ZW ZW U16", "r16"},
    {1002, "VazSessCloseDb", "S", "r16"},
    {1003, "VazSessDelete", "S", "r16"},
    {1004, "VazSessIsSingleFile", "S", "r16"},
    {1006, "VazSessGetTableNames", "S I32", "r32 LW"},
    {1007, "VazSessGetRltnHdl", "S I16", "rR"},
    {1008, "VazSessSetPrimaryRltn", "S R", "r16"},
    {1009, "VazSessGetLastError", "S I16", "r16 I16 LW"},
    {1010, "VazSessGetLastErrorPos", "S I16", "r16 LW"},
    {1011, "VazSessOpenTable", "S ZW ZW U16 I16 I16", "rR"},
    {1012, "VazSessRenameTable", "S ZW ZW ZW", "r16"},
    {1013, "VazSessSetSystemSettings", "S I32 I32", "r16"},
    {1015, "VazSessBeginTransaction", "S", "r16"},
    {1016, "VazSessCancelTransaction", "S", "r16"},
    {1017, "VazSessEndTransaction", "S", "r16"},
    {1018, "VazSessAddTable", "S ZW", "r16"},
    {1019, "VazSessCheckStaticLink", "S LW", "r16"},
    {1020, "VazSessCloseUnneededTables", "S", "r16"},
    {1021, "VazSessDeleteTable", "S ZW ZW", "r16"},
    {1022, "VazSessExistsTable", "S ZW", "r16"},
    {1023, "VazSessCheckTable", "S R", "rH"},
    {1024, "VazSessCompressDatabase", "S", "r16"},
    {1025, "VazSessDeleteDatabase", "S ZW ZW", "r16"},
    {1026, "VazSessGetDbInfo", "S", "r16 LD"},
    {1027, "VazSessGetStaticLinks", "S", "r16 LW"},
    {1028, "VazSessRemoveTable", "S ZW", "r16"},
    {1029, "VazSessCopyStructure", "S ZW ZW ZW", "r16"},
    {1030, "VazSessTokenizeSelection", "S Hn I16 ZW I32", "r16 LA"},
    {1031, "VazSessCreateTable", "S TIA ZW SPECS", "r16"},
    {1032, "VazCheckIndexDescription", "R ZW", "r16"},
    {1033, "VazIndexGetInfo", "R ZW", "r16 ? IIB"},
    {1039, "VazSessSetNetParams", "S NP", "r16"},
    {1040, "VazSessFindRltnHdl", "S ZW", "rR"},
    {1041, "VazSessSetSettings", "S I16 I16 I16 I32", "r16"},
    {1042, "VazSessCreateStatement", "S", "rH"},
    {1050, "VazSessTokenize", "S I16 HD LW I32", "r16 LA"},
    {1054, "VazEnableBreak", "S flag", "r16"},
    {1055, "VazSessGetDefaultNetParams", "S", "r16 NP"},
    {1056, "VazSetProjectDir", "S LA", "r16"},
    {1057, "VazSessBackupDatabase", "S I16 ZW", "r16"},
    // relation
    {2000, "VazRltnGetName", "L I16 flag", "r16 LW"},
    {2001, "VazRltnGetParentRltn", "L I16 I16", "r16 ZW ZW"},
    {2004, "VazRltnRestructure", "R TIB ZW SPECS", "r16"},
    {2005, "VazRltnGetCheckCount", "R", "r16"},
    {2006, "VazRltnGetCheckSpec", "R I16", "r16 LD"},
    {2007, "VazRltnGetFullTextIndexCount", "R", "r16"},
    {2008, "VazRltnGetFulltextIndexSpec", "R I16", "r16 ? FTIS"},
    {2009, "VazRltnGetIndexNames", "R I16", "r16 LW"},
    {2010, "VazRltnFullTextIndexGetIndexNames", "R I16", "r16 LW"},
    {2011, "VazRltnGetIndexDesc", "R ZW I16 I16 I16", "r16 LW"},
    {2012, "VazRltnCreateIndex", "R ZW ZW I16", "r16"},
    {2013, "VazRltnDeleteIndex", "R ZW", "r16"},
    {2015, "VazRltnGetTableInfo", "L", "r16 TIR"},
    {2016, "VazRltnDeleteFulltextIndex", "R ZW", "r16"},
    {2017, "VazRltnGetIntegrityRuleCount", "R", "r16"},
    {2018, "VazRltnGetIntegrityRuleSpec", "R I16", "r16 ? IRS"},
    {2019, "VazRltnGetMasterLink", "R R I16 I16", "r16 LW LW"},
    {2020, "VazRltnRefreshIndex", "L ZW", "r16"},
    {2021, "VazRltnIsAdlRltn", "L", "r16"},
    {2022, "VazRltnCreateFullTextIndex", "R FTD", "r16 LD"},
    {2023, "VazRltnCreateFullTextIndex2", "R ZW ZW ZW ZW", "r16"},
    {2024, "VazRltnRefreshFullTextIndex", "R ZW", "r16"},
    {2025, "VazRltnRecordCount", "R", "r32"},
    {2026, "VazRltnFullTextIndexGetRelationNames", "R I16 I16", "r16 ZW"},
    {2027, "VazRltnGetInfo", "R", "r16 LD"},
    {2028, "VazRltnClose", "R", "r16"},
    {2030, "VazRltnGetRelationTableName", "L ZW I16", "r16 LW"},
    {2033, "VazRltnActivateEditLocks", "R U8", "r16"},
    // table
    {3000, "VazTableCreate", "R ZW", "rH"},
    {3001, "VazTableDelete", "H", "r16"},
    {3002, "VazTableAppend", "H", "r16"},
    {3003, "VazTableAppendConfirm", "H", "r16"},
    {3004, "VazTableAppendCancel", "H", "r16"},
    {3005, "VazTableDeleteRecord", "H", "r16"},
    {3006, "VazTableEdit", "H", "r16"},
    {3007, "VazTableEditConfirm", "H", "r16"},
    {3008, "VazTableEditCancel", "H", "r16"},
    {3009, "VazTableFindLinkedRecordId", "H I16 ZW", "r32 I16"},
    {3010, "VazTableGetAccess", "H", "r16 LW"},
    {3011, "VazTableGetAccessIndex", "H", "r16"},
    {3014, "VazTableGetNumFields", "H", "r16"},
    {3015, "VazTableGetRowCount", "H", "r32"},
    {3019, "VazTableFirst", "H", "r32"},
    {3020, "VazTableLast", "H", "r32"},
    {3021, "VazTableMoveBy", "H I32", "r32"},
    {3022, "VazTableGetRecordNo", "H", "r32"},
    {3023, "VazTableMark", "H ZW I16", "r32"},
    {3024, "VazTableSetRecNo", "H I32", "r32"},
    {3025, "VazTableGetFieldSpec", "H I16", "r16 FSP"},
    {3027, "VazTableAppendWithIDInfo", "H ZW", "r16"},
    {3028, "VazTableAppendLinked", "H H", "r16"},
    {3029, "VazTableBatchMove", "H H ZW I32 LD I16 flag", "r16"},
    {3030, "VazTableRecalc", "H", "r16"},
    {3031, "VazTableClearRange", "H", "r16"},
    {3032, "VazTableClone", "H", "rH"},
    {3033, "VazTableCompareBookmarks", "H ZW I32 I32", "r16"},
    {3034, "VazTableSetMarks", "H LD I32", "r16"},
    {3035, "VazTableSetRange", "H I32 LD LD I16 I16", "r16"},
    {3036, "VazTableSetWideBlob", "H I16 LD", "r16"},
    {3037, "VazTableSetWordFilter", "H ZW ZW I16", "r16"},
    {3038, "VazTableGetMarks", "H LD", "r32"},
    {3039, "VazTableGetMaxStrLen", "H U16", "r16"},
    {3040, "VazTableLock", "H I16 I16", "r16"},
    {3041, "VazTableGotoAutoNo", "H I32", "r32"},
    {3042, "VazTableGotoMark", "H I32 I16", "r32"},
    {3043, "VazTableExportToVaz", "H ZW HD ZW", "r32"},
    {3045, "VazTableGetFieldName", "H I16 I16", "r16 ?len ZW"},
    {3046, "VazTableGetBaseField", "H I16 I16 I16", "r16 LW LW"},
    {3049, "VazTableDeleteMarkedRecs", "H flag", "r16"},
    {3050, "VazTableSetAccess", "H ZW I16", "r16"},
    {3051, "VazTableGetWideBlob", "H I16 I32", "r32 I32 TAIL"},
    {3052, "VazTableGetRltnHdl", "H", "rR"},
    {3053, "VazTableGetIdInfo", "H I16", "r16 LW"},
    {3054, "VazTableGetAutoNo", "H", "r32"},
    {3055, "VazTableCheckReplacement", "H ZW", "r16"},
    {3056, "VazTableReplace", "H ZW ZW I16", "r32"},
    {3057, "VazTableGetNumMarks", "H", "r32"},
    {3058, "VazTableLocateRec1", "H ZW ZW I16", "r32 I16"},
    {3059, "VazTableLocateRec2", "H ZW I32 LD I16 Bool", "r32 Bool"},
    {3060, "VazTableGetUsage", "H", "r16 I32 LD"},
    {3061, "VazTableToggleMark", "H", "r16"},
    {3062, "VazTableUnlock", "H I16", "r16"},
    {3063, "VazTableUnmark", "H", "r16"},
    {3064, "VazTableGetRltnName", "H I16 flag", "r16 LW"},
    {3065, "VazTableIsMarked", "H I32", "r16"},
    {3066, "VazTableGetFieldNo", "H ZW", "r16"},
    {3067, "VazTableCreateRelTable", "H I32 LD ZW", "rH"},
    {3068, "VazTableCreateLinkedTable", "H R I16 ZW ZW", "rH"},
    {3069, "VazTableTokenize", "H LA LW I32", "r16"},
    {3070, "VazTableChangeRelEntry", "H I32 I32 I32", "r16"},
    {3071, "VazTableMarkDoubles", "H", "r32"},
    {3072, "VazTableMarkFullText", "H LD flag", "r32"},
    {3073, "VazTableLink", "H H I32 ZW ZW", "rH"},
    {3074, "VazTableSetNextRecordId", "H I16 I32", "r16"},
    {3075, "VazTableAppendDuplicate", "H", "r16"},
    {3085, "VazTableGetRecordSize", "H", "r16"},
    {3086, "VazTableGetRecord", "H I32", "r16 LD"},
    {3088, "VazTableSetRecord", "H I32 LD", "r16"},
    {3089, "VazTableEmpty", "H", "r16"},
    {3090, "VazTableGetEnumValue", "H I16 ZW", "r16"},
    {3093, "VazTableCanModify", "H", "r16"},
    {3094, "VazTableGetDataType", "H I16", "r16"},
    {3096, "VazTableSetAutoNo", "H I32", "r16"},
    {3098, "VazTableIsSequenced", "H", "r16"},
    {3100, "VazTableActivateFilter", "H I16", "r16"},
    {3108, "VazTableSetIndex", "H ZW I16", "r16"},
    {3109, "VazTableSetSQLFilter", "H ZW I16 I16", "r16"},
    {3110, "VazTableGetSequenceNo", "H", "r32"},
    {3111, "VazTableSetSequenceNo", "H I32", "r32"},
    {3112, "VazTableSortMarkedRecs", "H LW", "r16"},
    {3115, "VazTableGetRltnVersion", "H", "r16"},
    {3116, "VazTableGetLinkInfo1", "H I16 I32 I16", "r16 LW"},
    {3117, "VazTableRefresh", "H I16", "r16"},
    {3118, "VazTableLocateRec3", "H ZW I16", "r16"},
    {3119, "VazTableSetSortOrder", "H ZW", "r16"},
    // blob transfer
    {3500, "VazTableInitGetBlob", "H I16 I32", "r32 U16"},
    {3501, "VazTablePerformGetBlob", "H I32 I32", "I16 CHUNK"},
    {3502, "VazTablePerformGetBlob", "H", "r16"},
    {3503, "VazTableInitSetBlob", "H I16 I32", "r16"},
    {3504, "VazTableSetBlobChunk", "H I32 LD", "r16"},
    {3505, "VazTableDoneSetBlob", "H", "r16"},
    // statement
    {4000, "VazStmtGetErrorPos", "H", "r16 I32 I32"},
    {4001, "VazStmtIsPrepared", "H", "r16"},
    {4002, "VazStmtSetCompat", "H I16", "r16"},
    {4003, "VazStmtUnprepare", "H", "r16"},
    {4004, "VazStmtSetSqlText", "H LW", "r16"},
    {4005, "VazStmtAddParam", "H ZW I16 I16", "r16"},
    {4006, "VazStmtSetParam", "H ZW ZW I32", "r16"},
    {4007, "VazStmtPrepare", "H I16", "r16"},
    {4008, "VazStmtExecute", "H", "r32"},
    {4009, "VazStmtCreateResultTableHdl", "H", "rH"},
    {4010, "VazStmtDelete", "H", "r16"},
    {4011, "VazStmtClearParams", "H", "r16"},
};

// Pins the number of rows, so adding or dropping one has to be confirmed here. It checks neither
// the order of the codes nor that they are distinct.
static_assert(std::size(kRequests) == 185);

// Pairs a word of the Sent and Read columns with its wire kind. Word views a string literal, which
// lives as long as the program.
struct TWord {
  std::string_view Word;
  TVazWire Wire;
};
// ParseWires compares whole words, case included, so "R", "rR" and "r16" do not clash, nor do "?"
// and "?len". The search is linear and the order of entries is free. A new wire kind needs an
// entry here before a row can use it, and a new record kind needs one in kRecordWords as well.
constexpr TWord kWords[] = {
    {"S", TVazWire::wS},
    {"H", TVazWire::wH},
    {"R", TVazWire::wR},
    {"L", TVazWire::wL},
    {"raw", TVazWire::wRaw},
    {"flag", TVazWire::wFlag},
    {"U8", TVazWire::wU8},
    {"Bool", TVazWire::wBool},
    {"I16", TVazWire::wI16},
    {"U16", TVazWire::wU16},
    {"I32", TVazWire::wI32},
    {"I64", TVazWire::wI64},
    {"ZW", TVazWire::wZW},
    {"LW", TVazWire::wLW},
    {"LA", TVazWire::wLA},
    {"LD", TVazWire::wLD},
    {"Hn", TVazWire::wHandleList},
    {"HD", TVazWire::wHandleData},
    {"TIA", TVazWire::wTableInfoA},
    {"TIB", TVazWire::wTableInfoB},
    {"NP", TVazWire::wNetParams},
    {"FTD", TVazWire::wFullTextDef},
    {"SPECS", TVazWire::wSpecs},
    {"r16", TVazWire::wResult16},
    {"r32", TVazWire::wResult32},
    {"rH", TVazWire::wResultTable},
    {"rR", TVazWire::wResultRltn},
    {"IIB", TVazWire::wIndexInfo},
    {"FTIS", TVazWire::wFullTextIndexSpec},
    {"IRS", TVazWire::wIntegrityRuleSpec},
    {"TIR", TVazWire::wTableInfoRead},
    {"FSP", TVazWire::wFieldSpec},
    {"CHUNK", TVazWire::wChunk},
    {"TAIL", TVazWire::wTail},
    {"?", TVazWire::wIfResultOk},
    {"?len", TVazWire::wIfLength},
};

using M = TVazMemory;
using W = TVazWire;

// Describes a text member. std::extent_v yields the array length in units, not bytes, with the
// terminator counted, so the member has to be declared as an array; for any other type it yields
// 0. The offset lands in a uint16_t inside braces, so an offset above 65535 is a compile error and
// not a silent cut.
#define VAZ_TEXT(wire, record, member) \
  TVazRecordField { wire, M::mText, offsetof(record, member), std::extent_v<decltype(record::member)> }
// Describes a number or flag. The wire kind and the memory type are given separately because the
// two may differ in width; Units is 0, as it has a meaning for text alone.
#define VAZ_NUM(wire, memory, record, member) \
  TVazRecordField { wire, memory, offsetof(record, member), 0 }

// The form sent when a table is created (word TIA, request 1031). It covers the same members as
// kTableInfoB but in another encoding: the texts go as LW, and EncryptionMethod, one byte in
// memory, goes as an I16. The two lists are therefore not interchangeable. Entries carry their own
// offsets, so their order is that of the values and need not match the record's layout.
constexpr TVazRecordField kTableInfoA[] = {
    VAZ_TEXT(W::wLW, c::TVazTableInfo, FileName),        VAZ_NUM(W::wI16, M::mI16, c::TVazTableInfo, Level),
    VAZ_TEXT(W::wLW, c::TVazTableInfo, Language),        VAZ_NUM(W::wI16, M::mU8, c::TVazTableInfo, EncryptionMethod),
    VAZ_NUM(W::wI32, M::mI32, c::TVazTableInfo, Capacity),
};
// Serves two words: TIB, sent by request 2004, and TIR, read from the reply to request 2015. A
// change here alters both directions. Here the texts go as ZW and EncryptionMethod as a single
// byte.
constexpr TVazRecordField kTableInfoB[] = {
    VAZ_TEXT(W::wZW, c::TVazTableInfo, FileName),       VAZ_NUM(W::wI16, M::mI16, c::TVazTableInfo, Level),
    VAZ_TEXT(W::wZW, c::TVazTableInfo, Language),       VAZ_NUM(W::wU8, M::mU8, c::TVazTableInfo, EncryptionMethod),
    VAZ_NUM(W::wI32, M::mI32, c::TVazTableInfo, Capacity),
};
// Travels both ways: request 1039 sends it and the reply to 1055 returns it. StationNo is unsigned
// in memory but uses the signed 32-bit wire kind; the width is the same, so the bit pattern fits,
// while numbers from 2147483648 up look negative when read as an I32.
constexpr TVazRecordField kNetParams[] = {
    VAZ_TEXT(W::wZW, c::TVazNetParams, NetDirs),          VAZ_TEXT(W::wZW, c::TVazNetParams, PrivateDir),
    VAZ_NUM(W::wI32, M::mU32, c::TVazNetParams, StationNo), VAZ_TEXT(W::wZW, c::TVazNetParams, StationName),
    VAZ_TEXT(W::wZW, c::TVazNetParams, ReadOnlyDirs),     VAZ_NUM(W::wI32, M::mI32, c::TVazNetParams, ServerTimeout),
};
// Sent by request 2022. The flags use the Bool wire kind, unlike the flag in kKeySpec, which goes
// as an I16. Texts vary in length on the wire, so no value after the first has a fixed position,
// and both ends must walk the entries in this order.
constexpr TVazRecordField kFullTextDef[] = {
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, IndexTable),
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, Relation),
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, FieldList),
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, ExtendedCharSet),
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, ContraIndex),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, ContraIndexIsAnsi),
    VAZ_TEXT(W::wZW, c::TVazFullTextDefinition, MaskField),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFullTextDefinition, MaxReference),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFullTextDefinition, WorkStep),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, UseExistingIndexTable),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, IncludeNewWords),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, ScanHtml),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, ScanRTF),
    VAZ_NUM(W::wBool, M::mBool, c::TVazFullTextDefinition, MinimalMode),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFullTextDefinition, RecordsRead),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFullTextDefinition, SizeOfIndexTable),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFullTextDefinition, SizeOfRelTable),
};
// Used in two places: as the FSP record in the reply to request 3025, and as the entry of list 0
// in SPECS, which requests 1031 and 2004 send. Changing an entry changes all three requests.
constexpr TVazRecordField kFieldSpec[] = {
    VAZ_NUM(W::wI16, M::mI16, c::TVazFieldSpec, No),
    VAZ_TEXT(W::wZW, c::TVazFieldSpec, Name),
    VAZ_NUM(W::wU8, M::mU8, c::TVazFieldSpec, Options),
    VAZ_TEXT(W::wZW, c::TVazFieldSpec, RangeOrFormula),
    VAZ_TEXT(W::wZW, c::TVazFieldSpec, SelectOrLink),
    VAZ_NUM(W::wI16, M::mI16, c::TVazFieldSpec, FldType),
    VAZ_NUM(W::wI32, M::mI32, c::TVazFieldSpec, Param),
    VAZ_NUM(W::wI16, M::mI16, c::TVazFieldSpec, InternalPosition),
    VAZ_NUM(W::wI16, M::mI16, c::TVazFieldSpec, InternalSize),
};
// Reached through SpecListFields(1) and not through RecordFields, since no wire word stands for a
// single key spec. IsPrimaryKey is a bool in memory but an I16 on the wire, so the value has to be
// converted and its bytes cannot be copied straight across.
constexpr TVazRecordField kKeySpec[] = {
    VAZ_NUM(W::wI16, M::mBool, c::TVazKeySpec, IsPrimaryKey),
    VAZ_TEXT(W::wZW, c::TVazKeySpec, Name),
    VAZ_TEXT(W::wZW, c::TVazKeySpec, Fields),
};
// The entry of list 2 in SPECS. Like the key spec, it has no wire word of its own.
constexpr TVazRecordField kCheckSpec[] = {
    VAZ_NUM(W::wI16, M::mI16, c::TVazCheckSpec, ConstraintType),
    VAZ_TEXT(W::wZW, c::TVazCheckSpec, Name),
    VAZ_TEXT(W::wZW, c::TVazCheckSpec, SearchCondition),
};
// Shared by the IRS record in the reply to request 2018 and by the entries of list 3 in SPECS, so
// the reading and the sending side change together.
constexpr TVazRecordField kIntegrityRuleSpec[] = {
    VAZ_TEXT(W::wZW, c::TVazIntegrityRuleSpec, Name),
    VAZ_TEXT(W::wZW, c::TVazIntegrityRuleSpec, MasterTable),
    VAZ_TEXT(W::wZW, c::TVazIntegrityRuleSpec, MasterIndexSpec),
    VAZ_TEXT(W::wZW, c::TVazIntegrityRuleSpec, IndexSpec),
    VAZ_NUM(W::wI16, M::mI16, c::TVazIntegrityRuleSpec, InsertAction),
    VAZ_NUM(W::wI16, M::mI16, c::TVazIntegrityRuleSpec, UpdateAction),
    VAZ_NUM(W::wI16, M::mI16, c::TVazIntegrityRuleSpec, DeleteAction),
};
// Read from the reply to request 1033, where it follows "?", so the record is there to read when
// the result is 0 or more. Wire width and memory width agree for each number here, including the
// 64-bit Cap.
constexpr TVazRecordField kIndexInfo[] = {
    VAZ_TEXT(W::wZW, c::TVazIndexInfoBlock, Name),
    VAZ_NUM(W::wU16, M::mU16, c::TVazIndexInfoBlock, KeySize),
    VAZ_NUM(W::wU16, M::mU16, c::TVazIndexInfoBlock, Order),
    VAZ_NUM(W::wU16, M::mU16, c::TVazIndexInfoBlock, Height),
    VAZ_NUM(W::wI64, M::mI64, c::TVazIndexInfoBlock, Cap),
    VAZ_NUM(W::wI32, M::mI32, c::TVazIndexInfoBlock, PageSize),
};
// Read from the reply to request 2008, again behind "?". It consists of texts alone, so the Units
// of the entries are the limits that matter when the record is filled.
constexpr TVazRecordField kFullTextIndexSpec[] = {
    VAZ_TEXT(W::wZW, c::TVazFullTextIndexSpec, Name),
    VAZ_TEXT(W::wZW, c::TVazFullTextIndexSpec, Fields),
    VAZ_TEXT(W::wZW, c::TVazFullTextIndexSpec, Separators),
    VAZ_TEXT(W::wZW, c::TVazFullTextIndexSpec, Dictionary),
};

#undef VAZ_TEXT
#undef VAZ_NUM

}  // namespace

// The span views a static array, so it stays valid for the whole run and may be kept by callers.
// Its rows come in ascending order of code.
std::span<const TVazRequestDef> VazRequestTable() { return kRequests; }

// Returns a pointer into the static table, which the caller must not free. A gap in the numbering
// counts as not found: for 1005 the search stops at row 1006, the codes differ, and the result is
// null.
const TVazRequestDef* FindVazRequest(int16_t code) {
  // lower_bound finds the first row whose Code is not below the one sought. Inside the lambda, c
  // is the code being sought and hides the namespace alias of the same name.
  const auto* it = std::lower_bound(std::begin(kRequests), std::end(kRequests), code,
                                    [](const TVazRequestDef& row, int16_t c) { return row.Code < c; });
  // The end test has to come first: a code above 4011 leaves the iterator past the last row, where
  // there is nothing to dereference. A negative code stops at the first row and fails the
  // comparison.
  return it != std::end(kRequests) && it->Code == code ? it : nullptr;
}

// Yields one wire kind per word, in the order of the words. "r16 ? IIB" becomes wResult16,
// wIfResultOk, wIndexInfo, so a condition stays in the list just before the values it governs. An
// empty column gives an empty vector.
std::vector<TVazWire> ParseWires(std::string_view words) {
  std::vector<TVazWire> wires;
  while (!words.empty()) {
    // For the last word find returns npos, and the minimum turns that into the length of what is
    // left. With "S R" the first pass takes "S" and drops two characters; the second finds no
    // blank, takes "R" and leaves nothing.
    const size_t end = std::min(words.find(' '), words.size());
    const std::string_view word = words.substr(0, end);
    // Skips the word together with the blank after it. The last word has no blank behind it, and
    // remove_prefix beyond the size is undefined, hence the limit. The word taken above stays
    // valid, as it views the characters and not the shrinking view.
    words.remove_prefix(std::min(words.size(), end + 1));
    // Leading or doubled blanks produce an empty word, which is passed over and not reported as
    // unknown.
    if (word.empty()) continue;
    const auto* it = std::find_if(std::begin(kWords), std::end(kWords), [&](const TWord& w) { return w.Word == word; });
    // An unknown word is a mistake in the table itself, hence a logic_error. The wires gathered so
    // far are lost with the exception, so callers do not get half a row.
    if (it == std::end(kWords)) throw std::logic_error("unknown wire word " + std::string(word));
    wires.push_back(it->Wire);
  }
  return wires;
}

namespace {

// Ties a record word to its field list and to the size of the record in memory. Fields views one
// of the static arrays above and owns nothing.
struct TRecordWord {
  TVazWire Wire;
  std::span<const TVazRecordField> Fields;
  size_t Size;
};
// Wire kinds that stand for one whole record. Fields and Size must name the same record type,
// which the compiler does not check. wTableInfoB and wTableInfoRead share a list. Composed kinds
// such as wSpecs, wHandleList and wChunk are absent because one field list cannot describe them;
// their lookup gives null.
const TRecordWord kRecordWords[] = {
    {W::wTableInfoA, kTableInfoA, sizeof(c::TVazTableInfo)},
    {W::wTableInfoB, kTableInfoB, sizeof(c::TVazTableInfo)},
    {W::wTableInfoRead, kTableInfoB, sizeof(c::TVazTableInfo)},
    {W::wNetParams, kNetParams, sizeof(c::TVazNetParams)},
    {W::wFullTextDef, kFullTextDef, sizeof(c::TVazFullTextDefinition)},
    {W::wIndexInfo, kIndexInfo, sizeof(c::TVazIndexInfoBlock)},
    {W::wFullTextIndexSpec, kFullTextIndexSpec, sizeof(c::TVazFullTextIndexSpec)},
    {W::wIntegrityRuleSpec, kIntegrityRuleSpec, sizeof(c::TVazIntegrityRuleSpec)},
    {W::wFieldSpec, kFieldSpec, sizeof(c::TVazFieldSpec)},
};

// Returns null for a wire kind that is no record. RecordFields and RecordSize both rely on this
// and turn null into an empty result.
const TRecordWord* FindRecordWord(TVazWire wire) {
  for (const TRecordWord& word : kRecordWords)
    if (word.Wire == wire) return &word;
  return nullptr;
}

}  // namespace

// For a wire kind that is no record the span is empty, so a loop over it does nothing and raises
// no error; a caller that needs to tell the cases apart can test for emptiness.
std::span<const TVazRecordField> RecordFields(TVazWire record) {
  const TRecordWord* word = FindRecordWord(record);
  return word != nullptr ? word->Fields : std::span<const TVazRecordField>();
}

// Gives the size in memory, padding included, which is not the number of bytes on the wire: texts
// vary in length there and some numbers change width. It is 0 for the same wire kinds for which
// RecordFields is empty.
size_t RecordSize(TVazWire record) {
  const TRecordWord* word = FindRecordWord(record);
  return word != nullptr ? word->Size : 0;
}

// The list number is the position of a definition list within SPECS. A number outside 0 to 3 gives
// an empty span. The numbering has to agree with SpecListEntrySize, since an entry's offsets make
// sense only together with the size of the same record.
std::span<const TVazRecordField> SpecListFields(int list) {
  switch (list) {
    case 0: return kFieldSpec;
    case 1: return kKeySpec;
    case 2: return kCheckSpec;
    case 3: return kIntegrityRuleSpec;
    default: return {};
  }
}

size_t SpecListEntrySize(int list) {
  // In the order of the cases in SpecListFields. Another list needs an entry here, a case there
  // and a higher bound in the return below.
  constexpr size_t sizes[] = {sizeof(c::TVazFieldSpec), sizeof(c::TVazKeySpec), sizeof(c::TVazCheckSpec),
                              sizeof(c::TVazIntegrityRuleSpec)};
  // Both bounds are tested before the array is indexed, so a negative or too large list number
  // gives 0.
  return list >= 0 && list < 4 ? sizes[list] : 0;
}

}  // namespace vaz
