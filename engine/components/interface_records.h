// The records and callbacks that cross the engine interface.
//
// Callers pass the records by reference, and the remote protocol sends some
// of them as raw bytes, so every offset and size is fixed (little-endian;
// a char16_t[n] holds a zero-terminated text; the gaps are padding). The
// field spec and the usage record are the storage's own, which are laid out
// the same way, as is the key spec of the key definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/key_defs.h"
#include "engine/storage/field_access.h"
#include "engine/storage/lock_file.h"

namespace vaz::components {

using TVazFieldSpec = vaz::TVazFieldSpec;
using TVazKeySpec = vaz::TVazKeySpec;
using TVazTableUsage = vaz::TVazTableUsage;

struct TVazTableInfo {
  char16_t FileName[256] = {};
  int16_t Level = 0;
  char16_t Language[41] = {};  // collation name
  uint8_t EncryptionMethod = 0;  // TVazEncryptionMethod
  int32_t Capacity = 0;
};

struct TVazCheckSpec {
  int16_t ConstraintType = 0;
  char16_t Name[41] = {};
  char16_t SearchCondition[256] = {};
};

// Referential actions: 0 none, 1 set null, 2 set default, 3 cascade.
struct TVazIntegrityRuleSpec {
  char16_t Name[41] = {};
  char16_t MasterTable[45] = {};
  char16_t MasterIndexSpec[256] = {};  // parent columns
  char16_t IndexSpec[256] = {};        // child columns
  int16_t InsertAction = 0;
  int16_t UpdateAction = 0;
  int16_t DeleteAction = 0;
};

struct TVazRltnInfo {
  int32_t nRecs = 0;
  uint16_t nFields = 0;
  uint16_t RecSize = 0;
  int32_t FSize = 0;
  int32_t TotalSize = 0;
  bool MemoOkay = false;
  bool BlobOkay = false;
};

struct TVazIndexInfoBlock {
  char16_t Name[45] = {};
  uint16_t KeySize = 0;
  uint16_t Order = 0;
  uint16_t Height = 0;
  int64_t Cap = 0;
  int32_t PageSize = 0;
};

struct TVazDatabaseInfo {
  int16_t ManagementLevel = 0;  // 0 unmanaged, 1 managed
  int16_t EncryptionMethod = 0;
};

struct TVazNetParams {
  char16_t NetDirs[256] = {};
  char16_t PrivateDir[256] = {};
  uint32_t StationNo = 0;
  char16_t StationName[41] = {};
  char16_t ReadOnlyDirs[256] = {};
  int32_t ServerTimeout = 0;  // milliseconds
};

struct TVazFullTextDefinition {
  char16_t IndexTable[45] = {};
  char16_t Relation[41] = {};
  // Column names, each closed by a zero unit, the list by a second one.
  char16_t FieldList[256] = {};
  char16_t ExtendedCharSet[256] = {};
  char16_t ContraIndex[256] = {};
  bool ContraIndexIsAnsi = false;
  char16_t MaskField[41] = {};
  int32_t MaxReference = 0;
  int32_t WorkStep = 0;
  bool UseExistingIndexTable = false;
  bool IncludeNewWords = false;
  bool ScanHtml = false;
  bool ScanRTF = false;
  bool MinimalMode = false;
  // Results.
  int32_t RecordsRead = 0;
  int32_t SizeOfIndexTable = 0;
  int32_t SizeOfRelTable = 0;
};

struct TVazFullTextIndexSpec {
  char16_t Name[41] = {};
  char16_t Fields[1024] = {};
  char16_t Separators[1024] = {};
  char16_t Dictionary[41] = {};
};

struct TVazFullTextSearch {
  char16_t IndexTable[45] = {};
  char16_t RelationList[256] = {};
  char16_t Expression[256] = {};
  char16_t ExtendedCharSet[256] = {};
  uint8_t Operators[8] = {};
  int16_t Mask = 0;
};

#define VAZ_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)

VAZ_AT(TVazFieldSpec, No, 0);
VAZ_AT(TVazFieldSpec, Name, 2);
VAZ_AT(TVazFieldSpec, Options, 84);
VAZ_AT(TVazFieldSpec, RangeOrFormula, 86);
VAZ_AT(TVazFieldSpec, SelectOrLink, 598);
VAZ_AT(TVazFieldSpec, FldType, 4600);
VAZ_AT(TVazFieldSpec, Param, 4604);
VAZ_AT(TVazFieldSpec, InternalPosition, 4608);
VAZ_AT(TVazFieldSpec, InternalSize, 4610);
static_assert(sizeof(TVazFieldSpec) == 4612);

VAZ_AT(TVazTableInfo, FileName, 0);
VAZ_AT(TVazTableInfo, Level, 512);
VAZ_AT(TVazTableInfo, Language, 514);
VAZ_AT(TVazTableInfo, EncryptionMethod, 596);
VAZ_AT(TVazTableInfo, Capacity, 600);
static_assert(sizeof(TVazTableInfo) == 604);

VAZ_AT(TVazKeySpec, IsPrimaryKey, 0);
VAZ_AT(TVazKeySpec, Name, 2);
VAZ_AT(TVazKeySpec, Fields, 84);
static_assert(sizeof(TVazKeySpec) == 596);

VAZ_AT(TVazCheckSpec, ConstraintType, 0);
VAZ_AT(TVazCheckSpec, Name, 2);
VAZ_AT(TVazCheckSpec, SearchCondition, 84);
static_assert(sizeof(TVazCheckSpec) == 596);

VAZ_AT(TVazIntegrityRuleSpec, Name, 0);
VAZ_AT(TVazIntegrityRuleSpec, MasterTable, 82);
VAZ_AT(TVazIntegrityRuleSpec, MasterIndexSpec, 172);
VAZ_AT(TVazIntegrityRuleSpec, IndexSpec, 684);
VAZ_AT(TVazIntegrityRuleSpec, InsertAction, 1196);
VAZ_AT(TVazIntegrityRuleSpec, UpdateAction, 1198);
VAZ_AT(TVazIntegrityRuleSpec, DeleteAction, 1200);
static_assert(sizeof(TVazIntegrityRuleSpec) == 1202);

VAZ_AT(TVazRltnInfo, nRecs, 0);
VAZ_AT(TVazRltnInfo, nFields, 4);
VAZ_AT(TVazRltnInfo, RecSize, 6);
VAZ_AT(TVazRltnInfo, FSize, 8);
VAZ_AT(TVazRltnInfo, TotalSize, 12);
VAZ_AT(TVazRltnInfo, MemoOkay, 16);
VAZ_AT(TVazRltnInfo, BlobOkay, 17);
static_assert(sizeof(TVazRltnInfo) == 20);

VAZ_AT(TVazIndexInfoBlock, Name, 0);
VAZ_AT(TVazIndexInfoBlock, KeySize, 90);
VAZ_AT(TVazIndexInfoBlock, Order, 92);
VAZ_AT(TVazIndexInfoBlock, Height, 94);
VAZ_AT(TVazIndexInfoBlock, Cap, 96);
VAZ_AT(TVazIndexInfoBlock, PageSize, 104);
static_assert(sizeof(TVazIndexInfoBlock) == 112);

VAZ_AT(TVazDatabaseInfo, ManagementLevel, 0);
VAZ_AT(TVazDatabaseInfo, EncryptionMethod, 2);
static_assert(sizeof(TVazDatabaseInfo) == 4);

VAZ_AT(TVazNetParams, NetDirs, 0);
VAZ_AT(TVazNetParams, PrivateDir, 512);
VAZ_AT(TVazNetParams, StationNo, 1024);
VAZ_AT(TVazNetParams, StationName, 1028);
VAZ_AT(TVazNetParams, ReadOnlyDirs, 1110);
VAZ_AT(TVazNetParams, ServerTimeout, 1624);
static_assert(sizeof(TVazNetParams) == 1628);

VAZ_AT(TVazFullTextDefinition, IndexTable, 0);
VAZ_AT(TVazFullTextDefinition, Relation, 90);
VAZ_AT(TVazFullTextDefinition, FieldList, 172);
VAZ_AT(TVazFullTextDefinition, ExtendedCharSet, 684);
VAZ_AT(TVazFullTextDefinition, ContraIndex, 1196);
VAZ_AT(TVazFullTextDefinition, ContraIndexIsAnsi, 1708);
VAZ_AT(TVazFullTextDefinition, MaskField, 1710);
VAZ_AT(TVazFullTextDefinition, MaxReference, 1792);
VAZ_AT(TVazFullTextDefinition, WorkStep, 1796);
VAZ_AT(TVazFullTextDefinition, UseExistingIndexTable, 1800);
VAZ_AT(TVazFullTextDefinition, IncludeNewWords, 1801);
VAZ_AT(TVazFullTextDefinition, ScanHtml, 1802);
VAZ_AT(TVazFullTextDefinition, ScanRTF, 1803);
VAZ_AT(TVazFullTextDefinition, MinimalMode, 1804);
VAZ_AT(TVazFullTextDefinition, RecordsRead, 1808);
VAZ_AT(TVazFullTextDefinition, SizeOfIndexTable, 1812);
VAZ_AT(TVazFullTextDefinition, SizeOfRelTable, 1816);
static_assert(sizeof(TVazFullTextDefinition) == 1820);

VAZ_AT(TVazFullTextIndexSpec, Name, 0);
VAZ_AT(TVazFullTextIndexSpec, Fields, 82);
VAZ_AT(TVazFullTextIndexSpec, Separators, 2130);
VAZ_AT(TVazFullTextIndexSpec, Dictionary, 4178);
static_assert(sizeof(TVazFullTextIndexSpec) == 4260);

VAZ_AT(TVazFullTextSearch, IndexTable, 0);
VAZ_AT(TVazFullTextSearch, RelationList, 90);
VAZ_AT(TVazFullTextSearch, Expression, 602);
VAZ_AT(TVazFullTextSearch, ExtendedCharSet, 1114);
VAZ_AT(TVazFullTextSearch, Operators, 1626);
VAZ_AT(TVazFullTextSearch, Mask, 1634);
static_assert(sizeof(TVazFullTextSearch) == 1636);

VAZ_AT(TVazTableUsage, ItemCount, 0);
VAZ_AT(TVazTableUsage, UserCount, 4);
VAZ_AT(TVazTableUsage, ReadCount, 8);
VAZ_AT(TVazTableUsage, UpgradeCount, 12);
VAZ_AT(TVazTableUsage, WriteCount, 16);
VAZ_AT(TVazTableUsage, WaitCount, 20);
VAZ_AT(TVazTableUsage, WaitWriteCount, 24);
VAZ_AT(TVazTableUsage, UpdateCount, 28);
VAZ_AT(TVazTableUsage, UserInfo, 32);
static_assert(sizeof(TVazTableUsage) == 276032);

#undef VAZ_AT

// Callbacks that cross the interface.
// Progress of a long operation; a result of 1 asks to break it.
using TVazProgressFunc = int16_t (*)(int32_t achieved, int32_t total);
using TVazProgressFunc2 = int16_t (*)(int32_t achieved, int32_t total, void* param);
// Asked for a table's key: 0 when a key was written into `key` (a buffer
// of 41 units) and opening is to be tried with it, 1 to give up.
using TVazPasswordCallback = int16_t (*)(int16_t sess_hdl, const char16_t* table_name, char16_t* key);
// A record of the table was deleted (rec_no1) and rec_no2 moved into its place.
using TVazTableCallback = void (*)(int16_t sess_hdl, int16_t table_hdl, int32_t rec_no1, int32_t rec_no2);

}  // namespace vaz::components
