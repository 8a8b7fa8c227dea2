// The 22 tables of the data directory.
#include "app/data/table_schemas.h"

#include <algorithm>
#include <array>

#include "platform/dataset/text.h"

namespace app {

namespace {

using plat::dataset::ftBoolean;
using plat::dataset::ftFloat;
using plat::dataset::ftInteger;
using plat::dataset::ftMemo;
using plat::dataset::ftWideString;

// Widths shared by a master field and its copies in the calculations.
constexpr int kItemNumber = 20;  // CIKKSZ, KODSZ, AZON
// Also the width of the TIP lists, so a listed type fits wherever it is copied.
constexpr int kType = 25;        // TIP
constexpr int kName = 40;        // MEGNEV
constexpr int kUnit = 15;        // MEEGYS
constexpr int kOther = 40;       // EA, EB, EGYEB
constexpr int kDateText = 10;    // yyyy.mm.dd

// Four list tables share this one-field layout: T_Term_Tip, Any_tip, E_Onkolts_Tip and
// Jov_ossz_tip. A change here alters all four.
constexpr TFieldSchema kTypeListFields[] = {{"TIP", ftWideString, kType}};
// The index is not unique, so it orders the list but does not refuse a type entered twice.
constexpr TIndexSchema kTypeListIndexes[] = {{"TIP", "TIP", false}};

// A is the unique key and B is the longer text beside it, 60 characters against 10.
constexpr TFieldSchema kConfigFields[] = {{"A", ftWideString, 10}, {"B", ftWideString, 60}};
constexpr TIndexSchema kConfigIndexes[] = {{"A", "A", true}};

constexpr TFieldSchema kUnitFields[] = {{"MEEGYS", ftWideString, kUnit}};
constexpr TIndexSchema kUnitIndexes[] = {{"MEEGYS", "MEEGYS", false}};

// LEIR is a memo, which gives the table a .vazm file. The sizes are 0 for every field that is not
// a wide string.
constexpr TFieldSchema kProductFields[] = {
    {"CIKKSZ", ftWideString, kItemNumber}, {"KODSZ", ftWideString, kItemNumber}, {"TIP", ftWideString, kType},
    {"MEGNEV", ftWideString, kName},       {"MEEGYS", ftWideString, kUnit},      {"TPSZ", ftBoolean, 0},
    {"EA", ftWideString, kOther},          {"EB", ftWideString, kOther},         {"AFASZ", ftInteger, 0},
    {"ARA", ftFloat, 0},                   {"ARB", ftFloat, 0},                  {"ARC", ftFloat, 0},
    {"KALKDAT", ftWideString, kDateText},  {"LEIR", ftMemo, 0},              {"TMP", ftWideString, 1},
};
// Only CIKKSZ is unique; two products may share a KODSZ or a MEGNEV.
constexpr TIndexSchema kProductIndexes[] = {
    {"CIKKSZ", "CIKKSZ", true}, {"KODSZ", "KODSZ", false}, {"MEGNEV", "MEGNEV", false}};

constexpr TFieldSchema kMaterialFields[] = {
    {"CIKKSZ", ftWideString, kItemNumber}, {"KODSZ", ftWideString, kItemNumber}, {"TIP", ftWideString, kType},
    {"MEGNEV", ftWideString, kName},       {"MEEGYS", ftWideString, kUnit},      {"EA", ftWideString, kOther},
    {"EB", ftWideString, kOther},          {"APA", ftBoolean, 0},                {"EGYSAR", ftFloat, 0},
    {"LEIR", ftMemo, 0},
};
// The same three indexes as for the products, kept as a separate array so that either table can
// change alone.
constexpr TIndexSchema kMaterialIndexes[] = {
    {"CIKKSZ", "CIKKSZ", true}, {"KODSZ", "KODSZ", false}, {"MEGNEV", "MEGNEV", false}};

// The key here is AZON, not CIKKSZ, though both have the width kItemNumber.
constexpr TFieldSchema kOtherCostFields[] = {
    {"AZON", ftWideString, kItemNumber}, {"TIP", ftWideString, kType}, {"MEGNEV", ftWideString, kName},
    {"MEEGYS", ftWideString, kUnit},     {"EGYSAR", ftFloat, 0},       {"EGYEB", ftWideString, kOther},
};
constexpr TIndexSchema kOtherCostIndexes[] = {{"AZON", "AZON", true}, {"MEGNEV", "MEGNEV", false}};

// EGYSAR: the income line windows' grids show a column on it; nothing writes it.
constexpr TFieldSchema kIncomeFields[] = {
    {"AZON", ftWideString, kItemNumber}, {"TIP", ftWideString, kType},   {"MEGNEV", ftWideString, kName},
    {"MEEGYS", ftWideString, kUnit},     {"EGYEB", ftWideString, kOther}, {"X_MEEGYS", ftBoolean, 0},
    {"OSSZEG", ftFloat, 0},              {"X_ONKSZAZ", ftBoolean, 0},     {"ONKSZAZ", ftInteger, 0},
    {"EGYSAR", ftFloat, 0},
};
constexpr TIndexSchema kIncomeIndexes[] = {{"AZON", "AZON", true}, {"MEGNEV", "MEGNEV", false}};

// TCIKKSZ, TKODSZ, TMEGNEV, TTIP, TMEEGYS, TEA and KALKDAT have the widths of the product fields
// CIKKSZ, KODSZ, MEGNEV, TIP, MEEGYS, EA and KALKDAT, so a copied value fits uncut. Widen them
// together through the shared constants.
constexpr TFieldSchema kCalculationFields[] = {
    {"TCIKKSZ", ftWideString, kItemNumber}, {"TKODSZ", ftWideString, kItemNumber}, {"TMEGNEV", ftWideString, kName},
    {"TTIP", ftWideString, kType},          {"TMEEGYS", ftWideString, kUnit},      {"TEA", ftWideString, kOther},
    {"KALKDAT", ftWideString, kDateText},   {"OANYAGALK", ftFloat, 0},             {"OEGYEBK", ftFloat, 0},
    {"OSSZKOLTS", ftFloat, 0},              {"OJOVOSSZ", ftFloat, 0},              {"ARA", ftFloat, 0},
    {"ARB", ftFloat, 0},                    {"ARC", ftFloat, 0},                   {"ARBLEIR", ftWideString, 30},
    {"ARCLEIR", ftWideString, 30},
};
// The unique TCIKKSZ allows one calculation per item number. KALKDAT sorts by date although it is
// text, because yyyy.mm.dd puts the year first.
constexpr TIndexSchema kCalculationIndexes[] = {
    {"TCIKKSZ", "TCIKKSZ", true}, {"TKODSZ", "TKODSZ", false}, {"TMEGNEV", "TMEGNEV", false},
    {"KALKDAT", "KALKDAT", false}};

// The line tables.
constexpr TFieldSchema kMaterialLineFields[] = {
    {"T_CIKKSZ", ftWideString, kItemNumber}, {"T_MEGNEV", ftWideString, kName}, {"K_CIKKSZ", ftWideString, kItemNumber},
    {"K_MEGNEV", ftWideString, kName},       {"K_MEEGYS", ftWideString, kUnit}, {"K_EGYSAR", ftFloat, 0},
    {"K_FH_MENNY", ftFloat, 0},              {"K_FH_ERT", ftFloat, 0},
};
// Laid out like the material lines, except that the component is named by K_AZON instead of
// K_CIKKSZ.
constexpr TFieldSchema kOtherCostLineFields[] = {
    {"T_CIKKSZ", ftWideString, kItemNumber}, {"T_MEGNEV", ftWideString, kName}, {"K_AZON", ftWideString, kItemNumber},
    {"K_MEGNEV", ftWideString, kName},       {"K_MEEGYS", ftWideString, kUnit}, {"K_EGYSAR", ftFloat, 0},
    {"K_FH_MENNY", ftFloat, 0},              {"K_FH_ERT", ftFloat, 0},
};
// K_ONKSZAZ is text here, while ONKSZAZ in the income table is an integer, so a value must be
// converted on its way between them.
constexpr TFieldSchema kIncomeLineFields[] = {
    {"T_CIKKSZ", ftWideString, kItemNumber}, {"T_MEGNEV", ftWideString, kName}, {"K_AZON", ftWideString, kItemNumber},
    {"K_MEGNEV", ftWideString, kName},       {"K_MEEGYS", ftWideString, kUnit}, {"K_EGYSOSSZ", ftFloat, 0},
    {"K_ONKSZAZ", ftWideString, 10},         {"K_FH_OSSZ", ftFloat, 0},
};

// A work twin: the fields of its line table and the session id AZ.
template <size_t N>
constexpr std::array<TFieldSchema, N + 1> WithSessionId(const TFieldSchema (&fields)[N]) {
  // N comes from the array passed in, so a field added to a line table reaches its work twin
  // without further edits.
  std::array<TFieldSchema, N + 1> result{};
  for (size_t i = 0; i < N; ++i) result[i] = fields[i];
  // AZ goes last, which keeps every line field at the same position in both tables.
  result[N] = {"AZ", ftInteger, 0};
  return result;
}
// Eight line fields become nine. The result is a named constant because the spans in kTables point
// into it and do not own it.
constexpr auto kMaterialWorkFields = WithSessionId(kMaterialLineFields);
constexpr auto kOtherCostWorkFields = WithSessionId(kOtherCostLineFields);
constexpr auto kIncomeWorkFields = WithSessionId(kIncomeLineFields);

// Only the index on T_CIKKSZ drops the underscore; the other three keep their field's exact name.
// The component line indexes below drop it throughout, so an index name cannot be carried from one
// line table to another. None is unique, as one calculation has many lines.
constexpr TIndexSchema kMaterialLineIndexes[] = {
    {"TCIKKSZ", "T_CIKKSZ", false}, {"K_CIKKSZ", "K_CIKKSZ", false}, {"K_MEGNEV", "K_MEGNEV", false},
    {"T_MEGNEV", "T_MEGNEV", false}};
// The other-cost and income lines share their index names.
constexpr TIndexSchema kComponentLineIndexes[] = {
    {"TCIKKSZ", "T_CIKKSZ", false}, {"TMEGNEV", "T_MEGNEV", false}, {"KAZON", "K_AZON", false},
    {"KMEGNEV", "K_MEGNEV", false}};

// The same field name and type as the AZ that WithSessionId appends to the work twins.
constexpr TFieldSchema kSessionFields[] = {{"AZ", ftInteger, 0}};

// LEIR is a memo, so this table has a .vazm file too. DAT is indexed without being unique, which
// allows several entries on one day.
constexpr TFieldSchema kDiaryFields[] = {
    {"DAT", ftWideString, kDateText}, {"TIME", ftWideString, 5}, {"SZOV", ftWideString, 50},
    {"LEIR", ftMemo, 0},          {"OK", ftBoolean, 0},
};
constexpr TIndexSchema kDiaryIndexes[] = {{"DAT", "DAT", false}, {"SZOV", "SZOV", false}};

// The fields match TNameDayRow in name and order. LEIR is a wide string here, not a memo as in the
// other tables that have it, so Nevn has no memo file and the text is limited to 200 characters.
constexpr TFieldSchema kNameDayFields[] = {
    {"DAT", ftWideString, 10}, {"NEV", ftWideString, 100}, {"LEIR", ftWideString, 200}};
constexpr TIndexSchema kNameDayIndexes[] = {{"DAT", "DAT", false}, {"NEV", "NEV", false}};

// DAT is 30 characters wide here, not kDateText, so it has room for more than a bare date.
constexpr TFieldSchema kBackupLogFields[] = {
    {"DAT", ftWideString, 30},    {"MUC", ftWideString, 40}, {"CFALL", ftWideString, 255},
    {"MERET", ftInteger, 0},      {"VEDELEM", ftBoolean, 0}, {"EREDM", ftWideString, 100},
};
constexpr TIndexSchema kBackupLogIndexes[] = {{"DAT", "DAT", false}};

constexpr TFieldSchema kStatisticsFields[] = {
    {"SZOV", ftWideString, 60}, {"TAR", ftInteger, 0}, {"SZUR", ftInteger, 0}};
constexpr TIndexSchema kStatisticsIndexes[] = {{"SZOV", "SZOV", false}};

// The order matters: TDirectoryTables::Open opens the tables as they stand here. A new table also
// needs an entry in kClosingOrder and a higher kTableCount, or Close will not close it by name.
// Empty braces mean no indexes, as for the three work twins and AZ_tmp.
constexpr TTableSchema kTables[] = {
    {"Config", kConfigFields, kConfigIndexes},
    {"T_Termek", kProductFields, kProductIndexes},
    {"T_Term_Me", kUnitFields, kUnitIndexes},
    {"T_Term_Tip", kTypeListFields, kTypeListIndexes},
    {"Anyag_Alk", kMaterialFields, kMaterialIndexes},
    {"Any_tip", kTypeListFields, kTypeListIndexes},
    {"E_Onkolts", kOtherCostFields, kOtherCostIndexes},
    {"E_Onkolts_Tip", kTypeListFields, kTypeListIndexes},
    {"Jov_ossz", kIncomeFields, kIncomeIndexes},
    {"Jov_ossz_tip", kTypeListFields, kTypeListIndexes},
    {"Kalk", kCalculationFields, kCalculationIndexes},
    {"Kalk_Anyag_alk", kMaterialLineFields, kMaterialLineIndexes},
    {"Kalk_E_Onk", kOtherCostLineFields, kComponentLineIndexes},
    {"Kalk_Jov_ossz", kIncomeLineFields, kComponentLineIndexes},
    {"Kalk_Anyag_alk_tmp", kMaterialWorkFields, {}},
    {"Kalk_E_Onk_tmp", kOtherCostWorkFields, {}},
    {"Kalk_Jov_ossz_tmp", kIncomeWorkFields, {}},
    {"Hinapl", kDiaryFields, kDiaryIndexes},
    {"Nevn", kNameDayFields, kNameDayIndexes},
    {"AZ_tmp", kSessionFields, {}},
    {"M_naplo", kBackupLogFields, kBackupLogIndexes},
    {"Stat_tmp", kStatisticsFields, kStatisticsIndexes},
};

}  // namespace

// True for T_Termek, Anyag_Alk and Hinapl, whose LEIR is a memo.
bool TTableSchema::HasMemo() const {
  return std::any_of(Fields.begin(), Fields.end(),
                     [](const TFieldSchema& f) { return f.Type == plat::dataset::ftMemo; });
}

// The span views static data, so it stays valid for the whole run.
std::span<const TTableSchema> TableSchemas() { return kTables; }

// A linear search that ignores case, so "kalk" finds Kalk. The pointer leads into the static table
// and must not be deleted.
const TTableSchema* FindTableSchema(std::string_view name) {
  for (const TTableSchema& table : kTables)
    if (plat::dataset::SameText(table.Name, name)) return &table;
  return nullptr;
}

// The list follows the schema and does not look at the disk. T_Termek gives five names:
// T_Termek.vazt, T_Termek!CIKKSZ.vazi, T_Termek!KODSZ.vazi, T_Termek!MEGNEV.vazi and
// T_Termek.vazm. AZ_tmp, with neither index nor memo, gives only AZ_tmp.vazt.
std::vector<std::string> TableFileNames(const TTableSchema& table) {
  std::vector<std::string> names;
  const std::string base(table.Name);
  names.push_back(base + ".vazt");
  // The file carries the index name, not the field name: TCIKKSZ on Kalk_E_Onk gives
  // Kalk_E_Onk!TCIKKSZ.vazi although the field is T_CIKKSZ.
  for (const TIndexSchema& index : table.Indexes) names.push_back(base + "!" + std::string(index.Name) + ".vazi");
  if (table.HasMemo()) names.push_back(base + ".vazm");
  return names;
}

}  // namespace app
