// What a relation needs of the session's schema vocabulary: the column
// definitions (TVazColumnDef and its heirs, TVazColumnDefs) and the session
// services (TVazServices).
//
// The foundation's own definitions and services are being written alongside
// this code. Until they are in, this header carries a reduced form of both
// in the nested namespace `vaz::schema_stand_in`, with the names, fields and
// rules of the real classes, and makes them visible in `vaz`. When the
// foundation's headers arrive, this header includes them instead and the
// stand-in goes; a translation unit that saw both would not compile, so the
// two can never be mixed silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/data_type.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
class TvwFileSystem;
}

namespace vaz::schema_stand_in {

enum TVazExpressionSyntax : uint8_t { tesRuzurAZ, tesVivedSQL };
enum TVazCalculationPurpose : uint8_t { clpInitialization, clpAppending, clpUpdating };
using TVazCalculationPurposes = uint8_t;  // bit (1 << purpose) per element

inline constexpr uint32_t kColOptComputed = 0x01;
inline constexpr uint32_t kColOptAppendOnly = 0x04;
inline constexpr uint32_t kColOptNullByte = 0x08;
inline constexpr uint32_t kColOptNullable = 0x20;
inline constexpr uint32_t kColOptUniqueId = 0x40;

// An expression that yields a value; the languages supply the heirs.
class TVazCalculation : public TObject {
 public:
  explicit TVazCalculation(std::u16string source) : FSource(std::move(source)) {}
  const std::u16string& Source() const { return FSource; }
  virtual TVazExpressionSyntax Kind() const = 0;

 private:
  std::u16string FSource;
};

class TVazColumnDef : public TObject {
 public:
  TVazColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  TVazColumnDef(const TVazColumnDef& source);
  ~TVazColumnDef() override { delete FCalculation; }
  TVazColumnDef& operator=(const TVazColumnDef&) = delete;
  virtual TVazColumnDef* Clone() const { return new TVazColumnDef(*this); }

  bool HasNullByte() const { return (Options & kColOptNullByte) != 0; }
  bool Nullable() const { return (Options & kColOptNullable) != 0; }
  int8_t ColumnType() const { return static_cast<int8_t>(DataType->ColumnType()); }
  TVazCalculation* Calculation() const { return FCalculation; }
  // Frees the old calculation and takes the new one.
  void SetCalculation(TVazCalculation* calculation);
  TVazCalculationPurposes CalculationPurposes() const;

  std::u16string Name;
  const TVazDataType* DataType;
  int16_t Size;
  uint32_t Options;
  int32_t Position = 0;
  TVazRltnIdx BaseRltnIdx = 0;
  int16_t BaseFieldNo = 0;

 private:
  TVazCalculation* FCalculation = nullptr;
};

// Char, String, Memo, WideString, WideMemo.
class TVazTextColumnDef : public TVazColumnDef {
 public:
  TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  TVazColumnDef* Clone() const override { return new TVazTextColumnDef(*this); }
  const std::u16string& CollationName() const { return FCollationName; }
  int32_t MaxLen() const;

 private:
  std::u16string FCollationName;
};

// Float.
class TVazNumberColumnDef : public TVazColumnDef {
 public:
  using TVazColumnDef::TVazColumnDef;
  TVazColumnDef* Clone() const override { return new TVazNumberColumnDef(*this); }
  int16_t Scale() const;
};

// Time.
class TVazTimeColumnDef : public TVazColumnDef {
 public:
  TVazTimeColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  TVazColumnDef* Clone() const override { return new TVazTimeColumnDef(*this); }
  int16_t Precision() const;
};

// Link and Relation.
class TVazAdlColumnDef : public TVazColumnDef {
 public:
  TVazAdlColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                   std::u16string linked_table);
  TVazColumnDef* Clone() const override { return new TVazAdlColumnDef(*this); }
  std::u16string LinkedTable;
  TVazRltnIdx LinkedRltnIdx = 0;
  TVazRltnIdx RelatedRltnIdx = 0;
};

// RecordId.
class TVazRecordIdColumnDef : public TVazColumnDef {
 public:
  TVazRecordIdColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                        std::u16string index_spec);
  TVazColumnDef* Clone() const override { return new TVazRecordIdColumnDef(*this); }
  bool UniqueIdInfo() const { return (Options & kColOptUniqueId) != 0; }
  std::u16string IndexSpec;
  int32_t StartValue = 1;
};

// Enum.
class TVazEnumColumnDef : public TVazColumnDef {
 public:
  using TVazColumnDef::TVazColumnDef;
  TVazColumnDef* Clone() const override { return new TVazEnumColumnDef(*this); }
  // The value names in order joined by `separator`.
  std::u16string CalcEnumValueList(char16_t separator) const;
};

// The ordered, owned columns of a relation; positions follow one another.
class TVazColumnDefs : public TObject {
 public:
  int32_t Count() const { return FColumns.Count(); }
  TVazColumnDef* Items(int32_t index) const { return FColumns.ItemAs<TVazColumnDef>(index); }
  // Appends (owned) and places the column after the previous one.
  void Add(TVazColumnDef* column);
  void Clear() { FColumns.Clear(); }
  // Recomputes every position.
  void ColumnDefChanged();
  int32_t RecordSize() const;

 private:
  TvwObjectList FColumns{true};
};

// The per-session services, reduced to the last error and the settings a
// relation reads.
class TVazServices : public TObject {
 public:
  explicit TVazServices(int16_t session_hdl) : FSessionHdl(session_hdl) {}

  int16_t SessionHdl() const { return FSessionHdl; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }
  TvwFileSystem* LockFileSystem() const { return FLockFileSystem; }
  void SetLockFileSystem(TvwFileSystem* fs) { FLockFileSystem = fs; }

  // The message of `code` formatted with `args` ("Invalid error message: "
  // and the raw entry when they do not fit); -code. 9999 stores nothing.
  int16_t SetLastError(int16_t code, const FormatArgs& args);
  int16_t SetLastError(const EVazEngine& exc);
  void ClearLastError();
  int16_t LastErrorCode() const { return FLastErrorCode; }
  const std::u16string& LastErrorMsg() const { return FLastErrorMsg; }

 private:
  int16_t FSessionHdl;
  bool FCaseSensitive = false;
  TvwFileSystem* FLockFileSystem = nullptr;
  int16_t FLastErrorCode = 0;
  std::u16string FLastErrorMsg;
};

}  // namespace vaz::schema_stand_in

namespace vaz {
using schema_stand_in::clpAppending;
using schema_stand_in::clpInitialization;
using schema_stand_in::clpUpdating;
using schema_stand_in::TVazAdlColumnDef;
using schema_stand_in::TVazCalculation;
using schema_stand_in::TVazCalculationPurpose;
using schema_stand_in::TVazCalculationPurposes;
using schema_stand_in::TVazExpressionSyntax;
using schema_stand_in::tesRuzurAZ;
using schema_stand_in::tesVivedSQL;
using schema_stand_in::TVazColumnDef;
using schema_stand_in::TVazColumnDefs;
using schema_stand_in::TVazEnumColumnDef;
using schema_stand_in::TVazNumberColumnDef;
using schema_stand_in::TVazRecordIdColumnDef;
using schema_stand_in::TVazServices;
using schema_stand_in::TVazTextColumnDef;
using schema_stand_in::TVazTimeColumnDef;
}  // namespace vaz
