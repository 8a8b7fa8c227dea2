// Names of system and temporary indexes, index kinds, index numbers and the
// file names of index and auxiliary files, per table level.
#include <algorithm>
#include <cstdio>

#include "engine/foundation/collation.h"
#include "engine/foundation/path_utils.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

// "%s" is not a valid table or index name.
constexpr int16_t kErrBadIndexName = 58;

// Folds only a to z, by subtracting 32, and returns every other character unchanged. SameAscii is
// therefore independent of locale, but an accented letter matches only its identical code unit.
char16_t UpperChar(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A text of decimal digits only, at most nine of them; -1 otherwise.
int32_t DigitsValue(std::u16string_view s) {
  // Nine digits give at most 999999999, which fits an int32_t, so the sum below cannot overflow.
  // An empty text yields -1 and not 0, which keeps "no number" apart from the number zero.
  if (s.empty() || s.size() > 9) return -1;
  int32_t n = 0;
  for (char16_t c : s) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// The extension of a file name, dot included; empty when none.
std::u16string_view Extension(std::u16string_view name) {
  // The separators are searched along with the dot so that a dot in a directory name is not taken
  // for an extension: in "a.b\c" the last hit is the backslash, and the result is empty.
  const size_t dot = name.find_last_of(u".\\/");
  if (dot == std::u16string_view::npos || name[dot] != u'.') return {};
  return name.substr(dot);
}

// The result is a view into the argument, so it must not outlive the text passed in.
std::u16string_view WithoutExtension(std::u16string_view name) {
  return name.substr(0, name.size() - Extension(name).size());
}

// "Index "%s" was not found or is invalid".
constexpr int16_t kErrIndexNotFound = 36;

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// ".in" + a digit 1 to 9 (four characters).
int16_t LinkIndexDigit(std::u16string_view ext) {
  if (ext.size() == 4 && SameAscii(ext.substr(0, 3), u".in") && ext[3] >= u'1' && ext[3] <= u'9')
    return static_cast<int16_t>(ext[3] - u'0');
  return 0;
}

}  // namespace

std::u16string TVazRelation::SysIndexName(int16_t index_type) const {
  if (Level() >= 4) {
    switch (index_type) {
      case kSysIndexPrimary:
        return u"sys_Primary";
      case kSysIndexId:
        return u"sys_Id";
      case kSysIndexInr:
        return u"sys_Inr";
      default:
        // Link types 1 to 9 become a single digit, e.g. 3 gives "sys_In3". Any other type,
        // kSysIndexNone included, gets an empty name.
        if (index_type >= 1 && index_type <= 9) return u"sys_In" + std::u16string(1, char16_t(u'0' + index_type));
        return {};
    }
  }
  const std::u16string full = FullName();
  const size_t slash = full.find_last_of(u"\\/");
  // WithoutExtension returns a view into a temporary string that lives only until the end of this
  // statement, so the text has to be copied into base here.
  std::u16string base(WithoutExtension(slash == std::u16string::npos ? full : full.substr(slash + 1)));
  // Cut before the extension is added, so the extension that SysIndexType and GetIndexKind rely on
  // stays whole.
  if (base.size() > 40) base.resize(40);
  switch (index_type) {
    case kSysIndexId:
      return base + u".id";
    case kSysIndexInr:
      return base + u".inr";
    default:
      if (index_type >= 1 && index_type <= 9) return base + u".in" + std::u16string(1, char16_t(u'0' + index_type));
      // The primary index ends here too: below level 4 its name is the bare base, without an
      // extension to tell it by.
      return base;
  }
}

// The precision pads with zeros: 7 gives "tmp007" from level 4 on and ".$07" after the table name
// below it. Below level 4, n must stay within 1 to 99, because GetIndexKind accepts only
// four-character extensions as temporary.
std::u16string TVazRelation::TempIndexName(int32_t n) const {
  char buf[16];
  if (Level() >= 4) {
    std::snprintf(buf, sizeof buf, "tmp%.3d", n);
    return Ascii(buf);
  }
  std::snprintf(buf, sizeof buf, ".$%.2d", n);
  return StdName() + Ascii(buf);
}

int16_t TVazRelation::SysIndexType(std::u16string_view index_name) const {
  if (Level() >= 4) {
    if (SameAscii(index_name, u"sys_Inr")) return kSysIndexInr;
    if (SameAscii(index_name, u"sys_Id")) return kSysIndexId;
    if (SameAscii(index_name, u"sys_Primary")) return kSysIndexPrimary;
    if (index_name.size() == 7 && SameAscii(index_name.substr(0, 6), u"sys_In") && index_name[6] >= u'1' &&
        index_name[6] <= u'9')
      return static_cast<int16_t>(index_name[6] - u'0');
    return kNoSysIndexType;
  }
  // Below level 4 the extension alone decides; the part before it is not compared with the table's
  // name.
  const std::u16string_view ext = Extension(index_name);
  if (SameAscii(ext, u".inr")) return kSysIndexInr;
  if (SameAscii(ext, u".id")) return kSysIndexId;
  const int16_t digit = LinkIndexDigit(ext);
  return digit > 0 ? digit : kNoSysIndexType;
}

// A name that looks temporary but carries no number is no temporary name:
// taking it for one would let the engine drop a user's index as scratch.
int32_t TVazRelation::TempIndexNumber(std::u16string_view index_name) const {
  std::u16string_view digits;
  if (Level() >= 4) {
    if (index_name.size() < 4) return 0;
    // Only the position is used here; the "tmp" prefix is checked by GetIndexKind before it calls
    // this. "tmp007" yields "007" and so 7.
    digits = index_name.substr(3, 3);
  } else {
    const std::u16string_view ext = Extension(index_name);
    if (ext.size() < 3 || ext[1] != u'$') return 0;
    digits = ext.substr(2, 2);
  }
  const int32_t n = DigitsValue(digits);
  // Zero stands for "not temporary", so "tmp000" is no temporary name either.
  return n > 0 ? n : 0;
}

TVazIndexKind TVazRelation::GetIndexKind(std::u16string_view index_name) const {
  if (Level() >= 4) {
    if (!Extension(index_name).empty()) return tikUser;
    if (index_name.size() >= 4 && SameAscii(index_name.substr(0, 4), u"sys_")) {
      const std::u16string_view rest = index_name.substr(4);
      if (SameAscii(rest, u"Id") || SameAscii(rest, u"Inr")) return tikAdl;
      if (rest.size() >= 2 && rest.substr(0, 2) == u"In" && DigitsValue(rest.substr(2)) > 0) return tikAdl;
      // Whatever else starts with "sys_" lands here, "sys_Primary" among them.
      return tikConstraint;
    }
    if (index_name.substr(0, 3) == u"tmp" && TempIndexNumber(index_name) > 0) return tikTemporary;
    return tikUser;
  }
  const std::u16string_view ext = Extension(index_name);
  // ".$$i" must be recognised before the next test: it also has four characters with a '$' second,
  // and would come out there as tikUnknown.
  if (ext.empty() || SameAscii(ext, u".ind") || SameAscii(ext, u".$$i")) return tikUser;
  if (ext.size() == 4 && ext[1] == u'$') return TempIndexNumber(index_name) > 0 ? tikTemporary : tikUnknown;
  if (SameAscii(ext, u".inr") || SameAscii(ext, u".id")) return tikAdl;
  if (LinkIndexDigit(ext) > 0) return tikAdl;
  return tikUnknown;
}

TVazIndexNo TVazRelation::GetSysIndexNo(int16_t index_type) const {
  switch (index_type) {
    case kSysIndexNone:
      return -1;
    case kSysIndexPrimary:
      return FPrimIndexNo;
    case kSysIndexId:
      return FIdIndexNo;
    case kSysIndexInr:
      return FInrIndexNo;
    default: {
      // Link indexes are numbered on from the highest of the three system indexes. With these at
      // 0, 1 and 2, type 1 gives 3; an absent one, held as -1, loses the signed comparison.
      const auto greatest = std::max({static_cast<int8_t>(FPrimIndexNo), static_cast<int8_t>(FIdIndexNo),
                                      static_cast<int8_t>(FInrIndexNo)});
      return static_cast<TVazIndexNo>(static_cast<int8_t>(static_cast<uint8_t>(greatest + index_type)));
    }
  }
}

int16_t TVazRelation::GetIndexNo(std::u16string_view index_name) {
  int16_t result = -1;
  // Below level 4 the primary's name is the bare table name, which may equally mean a user's
  // ".ind" index, so it is not matched here.
  if (Level() >= 4 && CollateCompareText(index_name, SysIndexName(kSysIndexPrimary)) == 0) {
    result = FPrimIndexNo;
  } else if (CollateCompareText(index_name, SysIndexName(kSysIndexId)) == 0) {
    result = FIdIndexNo;
  } else if (CollateCompareText(index_name, SysIndexName(kSysIndexInr)) == 0) {
    result = FInrIndexNo;
  } else {
    std::u16string sought(index_name);
    // Index files carry their extension in the name at these levels, so a bare "abc" is sought as
    // "abc.ind".
    if (Level() <= 3 && Extension(sought).empty()) sought += u".ind";
    for (int16_t i = FirstIndexNo(); i <= LastIndexNo(); ++i) {
      const TVazIndexFile* index_file = GetIndexFile(static_cast<TVazIndexNo>(i));
      if (index_file != nullptr && index_file->IsSameName(sought)) {
        result = i;
        break;
      }
    }
  }
  // Also reached when a system name matched but the table has no such index, since its number is
  // then negative.
  if (result < 0) return RecordError(kErrIndexNotFound, {std::u16string(index_name)});
  return result;
}

uint8_t TVazRelation::FreeIndexNo() {
  for (int32_t i = 0; i < IndexSlotCount(); ++i)
    if (GetIndexFile(static_cast<TVazIndexNo>(i)) == nullptr) return static_cast<uint8_t>(i);
  return kNoFreeIndexNo;
}

// The kind of the index selects the directory. For table "Orders" and index "ByDate" the name is
// "Orders!ByDate.vazi" from level 6, "Orders!ByDate.ind" at levels 4 and 5, and "ByDate.ind"
// below, where a name that already has an extension keeps it.
std::u16string TVazRelation::CalcIndexFileName(std::u16string_view index_name) {
  const std::u16string dir = GetIndexDirectory(GetIndexKind(index_name));
  const std::u16string name = Name();
  if (Level() >= 6) return dir + name + u"!" + std::u16string(index_name) + u".vazi";
  if (Level() >= 4) return dir + name + u"!" + std::u16string(index_name) + u".ind";
  std::u16string file = dir + std::u16string(index_name);
  if (Extension(index_name).empty()) file += !name.empty() && name[0] == u'~' ? u".$$i" : u".ind";
  return file;
}

int16_t TVazRelation::CheckIndexFileName(std::u16string_view index_name, std::u16string_view file_name) const {
  if (IsUsableFileName(index_name) && FitsFileNameLimit(file_name)) return 0;
  return RecordError(kErrBadIndexName, {std::u16string(index_name)});
}

std::u16string TVazRelation::CalcRelTableFileName(std::u16string_view table_std_name,
                                                  std::u16string_view relation_column_name, int16_t level) {
  // The table's name enters only from level 6 on: "Orders" and column "Items" give
  // "Orders!rel_Items.vazt", lower levels "Items.rel". No directory is added.
  if (level >= 6)
    return std::u16string(WithoutExtension(table_std_name)) + u"!rel_" + std::u16string(relation_column_name) +
           u".vazt";
  return std::u16string(relation_column_name) + u".rel";
}

std::u16string TVazRelation::CalcRelTableFileName(std::u16string_view rel_field_name) const {
  return CalcRelTableFileName(StdName(), rel_field_name, Level());
}

}  // namespace vaz
