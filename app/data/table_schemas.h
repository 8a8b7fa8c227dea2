// The 22 tables of the data directory as data: fields with their types and
// widths, indexes with their names, fields and unique flags. The data
// directory builder creates the tables from these; the data module opens them
// in the same order.
//
// Every table is of level 6; text fields are wide strings (every Hungarian
// letter is stored). Memos are text memos in the table's memo file (.vazm),
// kept in the code page of the collation's language, which holds every
// Hungarian letter (the engine keeps wide memos in the blob file instead).
// All text is compared under one collation, kTableCollation. Date texts are
// 10 characters "yyyy.mm.dd".
//
// Widths the application's editors do not fix are our own choice:
//   Nevn: DAT 10, NEV 100, LEIR 200;  Stat_tmp: SZOV 60;
//   M_naplo: DAT 30, MUC 40, CFALL 255, EREDM 100;  Config: A 10 (B 60);
//   Kalk: ARBLEIR 30, ARCLEIR 30;  T_Termek: TMP 1;
//   Kalk_Jov_ossz(_tmp): K_ONKSZAZ 10 (long enough to hold, and refuse,
//   more than four digits).
// Jov_ossz also has EGYSAR (float): the income line windows' grids show a
// column on it, though nothing writes it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field_type.h"

namespace app {

inline constexpr int kTableLevel = 6;
// Hungarian letter order, case-insensitive, accent-sensitive.
inline constexpr std::u16string_view kTableCollation = u"Hungarian_CI_AS";

struct TFieldSchema {
  std::string_view Name;
  plat::dataset::TFieldType Type;  // ftWideString, ftFloat, ftInteger, ftBoolean, ftMemo
  int Size;                        // characters of a wide string; 0 otherwise
};

// An index orders its table by one field; the index is named after it (in the
// detail tables without the field's underscore: TCIKKSZ covers T_CIKKSZ).
struct TIndexSchema {
  std::string_view Name;
  std::string_view Field;
  bool Unique;
};

struct TTableSchema {
  std::string_view Name;
  std::span<const TFieldSchema> Fields;
  std::span<const TIndexSchema> Indexes;
  // True when a field is a memo: the table has a memo file.
  bool HasMemo() const;
};

// The 22 tables in the order the main window opens them.
std::span<const TTableSchema> TableSchemas();
// The schema of a table by name (without regard to case); null when unknown.
const TTableSchema* FindTableSchema(std::string_view name);

// The files of a table in the data directory: "<table>.vazt", one
// "<table>!<index>.vazi" per index and "<table>.vazm" for a memo.
std::vector<std::string> TableFileNames(const TTableSchema& table);

}  // namespace app
