// A session's services and an in-memory relation holding one column of every
// column type, at a table level of the test's choice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/string_types.h"
#include "tests/support/relation/memory_relation.h"

namespace vaz::testing_support {

// Field numbers of the fixture's columns.
enum : int16_t {
  // The numbers run from 1 to 21 in the order in which the constructor of TRelationFixture adds
  // its columns, and kFieldCount equals the last one. A column added, removed or moved there needs
  // the same change here and in the texts of FillAll.
  fChar = 1, fString, fInt16, fFloat, fByte, fBool, fDate, fMemo, fEnum, fId, fLink, fBlob, fRelation, fTime,
  fLongInt, fDateTime, fWide, fWideMemo, fInt64, fGuid, fNotNull, kFieldCount = fNotNull
};

// Chooses the definition class by the column type, because texts, floats, times, links, record ids
// and enums have classes of their own; the remaining types fall to the plain TVazColumnDef.
inline TVazColumnDef* MakeColumn(const std::u16string& name, const TVazDataType* type, bool nullable) {
  uint32_t options = nullable ? 0x20u : 0u;
  // Bit 0x08 goes with a type that has a null byte, but the two memo types and the blob stay
  // without it even then.
  if (type->HasNullByte() && type->ColumnType() != ctMemo && type->ColumnType() != ctBlob &&
      type->ColumnType() != ctWideMemo)
    options |= 0x08u;
  switch (type->ColumnType()) {
    case ctChar:
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      return new TVazTextColumnDef(name, type, options);
    case ctFloat:
      return new TVazNumberColumnDef(name, type, options);
    case ctTime:
      return new TVazTimeColumnDef(name, type, options);
    case ctLink:
    case ctRelation:
      return new TVazAdlColumnDef(name, type, options, u"Kunden.vazt");
    case ctRecordId:
      return new TVazRecordIdColumnDef(name, type, options, u"ID");
    case ctEnum:
      return new TVazEnumColumnDef(name, type, options);
    default:
      return new TVazColumnDef(name, type, options);
  }
}

struct TRelationFixture {
  explicit TRelationFixture(int16_t level) : services(1), relation(&services, u"Teszt", level) {
    // A null type asks for the default type at this level. Types with a length, decimals or a
    // value list are built by the caller and passed in.
    auto add = [&](const std::u16string& name, int16_t t, const TVazDataType* type) {
      const bool nullable = TypeMayBeNullable(t, level);
      if (type == nullptr) type = TVazDataType::GetDataType(t, nullable, level);
      relation.AddColumn(MakeColumn(name, type, nullable));
    };
    auto nullable = [&](int16_t t) { return TypeMayBeNullable(t, level); };
    add(u"C", ctChar, TVazDataType::GetDataType(ctChar, nullable(ctChar), level));
    add(u"S", ctString, TVazDataType::GetStringType(ctString, nullable(ctString), 20, u"", level));
    add(u"I16", ctInt16, nullptr);
    add(u"F", ctFloat, TVazDataType::GetFloatType(ctFloat, nullable(ctFloat), 2, level));
    add(u"B", ctByte, nullptr);
    add(u"L", ctBoolean, nullptr);
    add(u"D", ctDate, nullptr);
    add(u"M", ctMemo, TVazDataType::GetStringType(ctMemo, nullable(ctMemo), 0, u"", level));
    add(u"E", ctEnum, TVazDataType::GetEnumType(nullable(ctEnum), false, u"rot,gruen,blau", u',', u'\0', level));
    add(u"ID", ctRecordId, nullptr);
    add(u"K", ctLink, nullptr);
    add(u"BL", ctBlob, TVazDataType::GetBinaryType(ctBlob, nullable(ctBlob), 0, level));
    add(u"R", ctRelation, nullptr);
    add(u"T", ctTime, TVazDataType::GetDateTimeType(ctTime, nullable(ctTime), 4, level));
    add(u"LI", ctLongInt, nullptr);
    add(u"DT", ctDateTime, TVazDataType::GetDateTimeType(ctDateTime, nullable(ctDateTime), 4, level));
    add(u"W", ctWideString, TVazDataType::GetStringType(ctWideString, nullable(ctWideString), 10, u"", level));
    add(u"WM", ctWideMemo, TVazDataType::GetStringType(ctWideMemo, nullable(ctWideMemo), 0, u"", level));
    add(u"I64", ctInt64, nullptr);
    add(u"G", ctGuid, nullptr);
    // Added without the lambda, which would take the nullability from the level; this column is
    // not nullable at any level.
    relation.AddColumn(MakeColumn(u"NN", TVazDataType::GetDataType(ctInt16, false, level), false));
    // EXPECT, since gtest's fatal assertions cannot be used in a constructor. The buffer is sized
    // from the opened relation before InitRecord writes into it.
    EXPECT_EQ(relation.Open(false), 0);
    buffer.assign(static_cast<size_t>(relation.RecordSize()), 0);
    relation.InitRecord(buffer.data(), false);
  }

  uint8_t* buf() { return buffer.data(); }
  // A value in every field that takes a text.
  void FillAll() {
    // Indexed by field number, so entry 0 is unused and there are 22 entries for 21 fields. The
    // null entries 8, 12, 13 and 18 are the memo, blob, relation and wide memo fields.
    static const char* const kTexts[kFieldCount + 1] = {
        nullptr, "x", "Hello", "-12", "3.25", "200", "Ja", "28.02.2024", nullptr, "gruen", "42", "7", nullptr,
        nullptr, "12:00:00", "-5", "01.02.2024_10:20:30.000", "abc", nullptr, "9000000000",
        "{01234567-89AB-CDEF-0123-456789ABCDEF}", "1"};
    for (int16_t f = 1; f <= kFieldCount; ++f)
      if (kTexts[f] != nullptr) relation.SetAsStringA(buf(), f, false, kTexts[f]);
  }

  // Declared before the relation, which is constructed with its address, and so also destroyed
  // after it.
  TVazServices services;
  TMemoryRelation relation;
  std::vector<uint8_t> buffer;
};

}  // namespace vaz::testing_support
