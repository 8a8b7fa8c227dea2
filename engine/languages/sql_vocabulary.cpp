// The SQL dialect's fixed tables: keywords, data-type names, function names
// and the texts that name token kinds in messages.
#include "engine/languages/sql_vocabulary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "engine/languages/sql_parser.h"

namespace vaz {
namespace {

struct TKeywordRow {
  const char16_t* Word;
  TSqlTokenType Kind;
};

// The first row whose word equals the upper-cased text wins. Every word is
// reserved.
constexpr TKeywordRow kKeywords[] = {
    {u"ACTION", sqltAction},
    {u"ADD", sqltAdd},
    {u"ALL", sqltAll},
    {u"ALTER", sqltAlter},
    {u"AND", sqltAnd},
    {u"ANY", sqltAny},
    {u"AS", sqltAs},
    {u"ASC", sqltAsc},
    {u"ASCENDING", sqltAsc},
    {u"AT", sqltAt},
    {u"BETWEEN", sqltBetween},
    {u"BOTH", sqltBoth},
    {u"BY", sqltBy},
    {u"CASCADE", sqltCascade},
    {u"CASE", sqltCase},
    {u"CHECK", sqltCheck},
    {u"COLLATE", sqltCollate},
    {u"COLUMN", sqltColumn},
    {u"CONSTRAINT", sqltConstraint},
    {u"CONTAINING", sqltContaining},
    {u"CONTAINS", sqltContains},
    {u"CORRESPONDING", sqltCorresponding},
    {u"CREATE", sqltCreate},
    {u"CROSS", sqltCross},
    {u"DAT", sqltDat},
    {u"DEFAULT", sqltDefault},
    {u"DELETE", sqltDelete},
    {u"DESC", sqltDesc},
    {u"DESCENDING", sqltDesc},
    {u"DICTIONARY", sqltDictionary},
    {u"DIV", sqltDiv},
    {u"DISTINCT", sqltDistinct},
    {u"DROP", sqltDrop},
    {u"ENCRYPTION", sqltEncryption},
    {u"ELSE", sqltElse},
    {u"END", sqltEnd},
    {u"ESCAPE", sqltEscape},
    {u"EXCEPT", sqltExcept},
    {u"EXISTS", sqltExists},
    {u"FALSE", sqltFalse},
    {u"FOR", sqltFor},
    {u"FOREIGN", sqltForeign},
    {u"FROM", sqltFrom},
    {u"FULL", sqltFull},
    {u"FULLTEXTINDEX", sqltFulltextIndex},
    {u"GROUP", sqltGroup},
    {u"HAS", sqltHas},
    {u"HAVING", sqltHaving},
    {u"IN", sqltIn},
    {u"INDEX", sqltIndex},
    {u"INNER", sqltInner},
    {u"INSERT", sqltInsert},
    {u"INTERSECT", sqltIntersect},
    {u"INTO", sqltInto},
    {u"IS", sqltIs},
    {u"JOIN", sqltJoin},
    {u"KEY", sqltKey},
    {u"LEADING", sqltLeading},
    {u"LEFT", sqltLeft},
    {u"LEVEL", sqltLevel},
    {u"LIKE", sqltLike},
    {u"MOD", sqltMod},
    {u"MODIFY", sqltModify},
    {u"NO", sqltNo},
    {u"NOT", sqltNot},
    {u"NULL", sqltNull},
    // "NUMERIC" is no keyword: reading it as NULL would turn a column of
    // that name into a null constant without a word of warning.
    {u"ON", sqltOn},
    {u"OR", sqltOr},
    {u"ORDER", sqltOrder},
    {u"OUTER", sqltOuter},
    {u"PASSWORD", sqltPassword},
    {u"PRECISION", sqltPrecision},
    {u"PRIMARY", sqltPrimary},
    {u"REFERENCES", sqltReferences},
    {u"RENAME", sqltRename},
    {u"RIGHT", sqltRight},
    {u"SELECT", sqltSelect},
    {u"SET", sqltSet},
    {u"SOME", sqltSome},
    {u"TABLE", sqltTable},
    {u"THEN", sqltThen},
    {u"TO", sqltTo},
    {u"TOP", sqltTop},
    {u"TRAILING", sqltTrailing},
    {u"TRUE", sqltTrue},
    {u"UNION", sqltUnion},
    {u"UNIQUE", sqltUnique},
    {u"UPDATE", sqltUpdate},
    {u"VALUES", sqltValues},
    {u"WHEN", sqltWhen},
    {u"WHERE", sqltWhere},
};

struct TTypeNameRow {
  const char16_t* Name;
  TVazSqlType SqlType;
};

constexpr TTypeNameRow kTypeNames[] = {
    {u"AUTOINC", sqlAutoInc},
    {u"BIGINT", sqlBigInt},
    {u"BOOLEAN", sqlBoolean},
    {u"BYTE", sqlByte},
    {u"CHAR", sqlChar},
    {u"DATE", sqlDate},
    {u"DECIMAL", sqlDouble},
    {u"DOUBLE", sqlDouble},
    {u"ENUM", sqlEnum},
    {u"FLOAT", sqlDouble},
    {u"GUID", sqlGuid},
    {u"INTEGER", sqlInteger},
    {u"LINK", sqlLink},
    {u"LONGVARBINARY", sqlLongVarBinary},
    {u"LONGVARCHAR", sqlLongVarChar},
    {u"LONGVARWCHAR", sqlLongVarWChar},
    {u"REAL", sqlDouble},
    {u"RELATION", sqlRelation},
    {u"SMALLINT", sqlSmallInt},
    {u"TIME", sqlTime},
    {u"TIMESTAMP", sqlTimeStamp},
    {u"VARCHAR", sqlVarChar},
    {u"VARWCHAR", sqlVarWChar},
    {u"WCHAR", sqlWChar},
};

// Column types (as the column-type codes number them) by TVazSqlType.
constexpr std::array<int8_t, 22> kVazTypes = {
    -1,  // sqlNone
    16,  // sqlInteger: LongInt
    2,   // sqlSmallInt: Int16
    4,   // sqlByte
    3,   // sqlDouble: Float
    1,   // sqlChar: String
    1,   // sqlVarChar: String
    13,  // sqlTime
    6,   // sqlDate
    17,  // sqlTimeStamp: DateTime
    5,   // sqlBoolean
    9,   // sqlAutoInc: RecordId
    7,   // sqlLongVarChar: Memo
    11,  // sqlLongVarBinary: Blob
    18,  // sqlWChar: WideString
    18,  // sqlVarWChar: WideString
    19,  // sqlLongVarWChar: WideMemo
    20,  // sqlBigInt: Int64
    10,  // sqlLink
    12,  // sqlRelation
    8,   // sqlEnum
    21,  // sqlGuid
};

// The counts of CAST, CURRENTRECORDID, EXTRACT, SUBSTRING and TRIM are not
// consulted: those have a syntax of their own.
constexpr TSqlFunctionRow kFunctions[] = {
    {u"ABS", sftAbs, 1, 1},
    {u"AVG", sftAvg, 1, 1},
    {u"CAST", sftCast, 1, 1},
    {u"CEILING", sftCeiling, 1, 1},
    {u"CHAR_LENGTH", sftChar_Length, 1, 1},
    {u"CHR", sftChr, 1, 1},
    {u"COUNT", sftCount, 1, 1},
    {u"CURRENT_DATE", sftCurrent_Date, 0, 0},
    {u"CURRENT_TIME", sftCurrent_Time, 0, 0},
    {u"CURRENT_TIMESTAMP", sftCurrent_Timestamp, 0, 0},
    {u"CURRENTRECORDID", sftCurrentRecordId, 1, 0},
    {u"DIGITSTR", sftDigitStr, 1, 1},
    {u"EXCHANGE", sftExchange, 3, 3},
    {u"EXP", sftExp, 1, 1},
    {u"EXTRACT", sftExtract, 1, 1},
    {u"FILLSTR", sftFillStr, 3, 3},
    {u"FIRST", sftFirst, 1, 1},
    {u"FLOOR", sftFloor, 1, 1},
    {u"FRAC", sftFrac, 1, 1},
    {u"INT", sftInt, 1, 1},
    {u"LAST", sftLast, 1, 1},
    {u"LEN", sftLen, 1, 1},
    {u"LENGTH", sftLen, 1, 1},
    {u"LOG", sftLog, 1, 1},
    {u"LOWER", sftLower, 1, 1},
    {u"LTRIM", sftTrimLeading, 1, 2},
    {u"MAX", sftMax, 1, 1},
    {u"MIN", sftMin, 1, 1},
    {u"NOW", sftCurrent_Time, 0, 0},
    {u"NTIMES", sftNTimes, 2, 2},
    {u"RANDOM", sftRandom, 1, 1},
    {u"REALVAL", sftRealVal, 1, 1},
    {u"ROUND", sftRound, 2, 2},
    {u"RTRIM", sftTrimTrailing, 1, 1},
    {u"SQRT", sftSqrt, 1, 1},
    {u"STR", sftStr, 1, 6},
    {u"SUM", sftSum, 1, 1},
    {u"SUBSTRING", sftSubString, 1, 2},
    {u"TODAY", sftCurrent_Date, 0, 0},
    {u"TRIM", sftTrim, 1, 1},
    {u"UPPER", sftUpper, 1, 1},
};

struct TTokenTextRow {
  TSqlTokenType Kind;
  const char16_t* Text;
};

// Names of the kinds that have no keyword.
constexpr TTokenTextRow kTokenTexts[] = {
    {sqltDataType, u"<data type>"},
    {sqltEndOfStatement, u"<end of statement>"},
    {sqltIdentifier, u"<identifier>"},
    {sqltReference, u"<name of table, index, column etc.>"},
    {sqltString, u"<string>"},
    {sqltNumber, u"<number>"},
    {sqltLeftParenthesis, u"("},
    {sqltRightParenthesis, u")"},
    {sqltComma, u","},
    {sqltSemicolon, u";"},
    {sqltAsterisk, u"*"},
    {sqltDot, u"."},
    {sqltEqual, u"="},
    {sqltNotEqual, u"!="},
    {sqltPlus, u"+"},
    {sqltMinus, u"-"},
    {sqltDivisor, u"/"},
    {sqltMod, u"%"},
    {sqltExclamationMark, u"!"},
    {sqltGreater, u">"},
    {sqltEqualOrGreater, u">="},
    {sqltLess, u"<"},
    {sqltEqualOrLess, u"<="},
    {sqltPipe, u"|"},
    {sqltParameter, u":"},
};

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A fixed table of words in capitals, searched by a text whose ASCII letters
// are upper-cased: the words are spread over a table of slots by a hash of
// their characters, made when the program is compiled, so a look-up costs
// one pass over the text and a compare or two; a text of a length no word
// has is turned away at once. Of rows with the same word the first is
// found, as a search from the top finds it.
template <size_t N, size_t Slots>
class TUpperWordIndex {
  static_assert((Slots & (Slots - 1)) == 0 && N < Slots / 2 && N < 255, "a sparse table of at most 254 words");

 public:
  template <typename Row>
  consteval TUpperWordIndex(const Row (&rows)[N], const char16_t* const Row::*word) {
    for (size_t i = 0; i < N; ++i) {
      FWords[i] = rows[i].*word;
      // A word the look-up's buffer cannot hold stops the compilation.
      if (FWords[i].size() > kLongestWord) throw "a word longer than the look-up buffer";
      FLengths |= uint64_t{1} << FWords[i].size();
      size_t slot = Hash(FWords[i]) & (Slots - 1);
      while (FSlots[slot] != 0) slot = (slot + 1) & (Slots - 1);
      FSlots[slot] = static_cast<uint8_t>(i + 1);
    }
  }

  // The row of the first word `text` equals with its ASCII letters
  // upper-cased; -1 when none.
  int Find(std::u16string_view text) const {
    if (text.size() > kLongestWord || (FLengths & (uint64_t{1} << text.size())) == 0) return -1;
    char16_t upper[kLongestWord];
    uint32_t hash = kHashStart;
    for (size_t i = 0; i < text.size(); ++i) {
      upper[i] = AsciiUpper(text[i]);
      hash = HashStep(hash, upper[i]);
    }
    for (size_t slot = HashEnd(hash) & (Slots - 1); FSlots[slot] != 0; slot = (slot + 1) & (Slots - 1)) {
      const std::u16string_view word = FWords[FSlots[slot] - 1u];
      if (word.size() == text.size() && std::equal(word.begin(), word.end(), upper)) return FSlots[slot] - 1;
    }
    return -1;
  }

 private:
  static constexpr size_t kLongestWord = 32;
  static constexpr uint32_t kHashStart = 2166136261u;

  static constexpr uint32_t HashStep(uint32_t hash, char16_t c) { return (hash ^ c) * 16777619u; }
  static constexpr uint32_t HashEnd(uint32_t hash) { return hash ^ (hash >> 15); }
  static constexpr uint32_t Hash(std::u16string_view word) {
    uint32_t hash = kHashStart;
    for (char16_t c : word) hash = HashStep(hash, c);
    return HashEnd(hash);
  }

  std::array<std::u16string_view, N> FWords{};
  std::array<uint8_t, Slots> FSlots{};  // row + 1; 0 marks a free slot
  uint64_t FLengths = 0;  // bit n: some word has n characters
};

// Deduces the row count from the table.
template <size_t Slots, typename Row, size_t N>
consteval TUpperWordIndex<N, Slots> MakeUpperWordIndex(const Row (&rows)[N], const char16_t* const Row::*word) {
  return TUpperWordIndex<N, Slots>(rows, word);
}

constexpr auto kKeywordIndex = MakeUpperWordIndex<256>(kKeywords, &TKeywordRow::Word);
constexpr auto kTypeNameIndex = MakeUpperWordIndex<64>(kTypeNames, &TTypeNameRow::Name);
constexpr auto kFunctionIndex = MakeUpperWordIndex<128>(kFunctions, &TSqlFunctionRow::Name);

}  // namespace

bool FindSqlKeyword(std::u16string_view word, TSqlTokenType& kind) {
  const int row = kKeywordIndex.Find(word);
  if (row < 0) return false;
  kind = kKeywords[row].Kind;
  return true;
}

std::u16string TSqlParser::GetTokenText(TSqlTokenType kind) {
  for (const TKeywordRow& row : kKeywords)
    if (row.Kind == kind) return row.Word;
  for (const TTokenTextRow& row : kTokenTexts)
    if (row.Kind == kind) return row.Text;
  return {};
}

TVazSqlType TSqlParser::FindSqlType(std::u16string_view name) {
  const int row = kTypeNameIndex.Find(name);
  return row < 0 ? sqlNone : kTypeNames[row].SqlType;
}

std::u16string TSqlParser::GetSqlTypeName(TVazSqlType sql_type) {
  for (const TTypeNameRow& row : kTypeNames)
    if (row.SqlType == sql_type) return row.Name;
  return {};
}

int8_t TSqlParser::GetVazType(TVazSqlType sql_type) {
  return sql_type < kVazTypes.size() ? kVazTypes[sql_type] : int8_t{-1};
}

TFunctionId TSqlParser::FindFunctionByName(std::u16string_view name) {
  const int row = kFunctionIndex.Find(name);
  return row < 0 ? sftNone : kFunctions[row].Id;
}

int TSqlParser::FindFunction(TFunctionId function_id) {
  for (size_t i = 0; i < std::size(kFunctions); ++i)
    if (kFunctions[i].Id == function_id) return static_cast<int>(i);
  return -1;
}

std::span<const TSqlFunctionRow> TSqlParser::FunctionRows() { return kFunctions; }

std::u16string TSqlParser::FindComparisonString(TVazComparisonOperator comparison_operator) {
  switch (comparison_operator) {
    case tcoIsNull:
      return GetTokenText(sqltIs) + u" " + GetTokenText(sqltNull);
    case tcoIsNotNull:
      return GetTokenText(sqltIs) + u" " + GetTokenText(sqltNot) + u" " + GetTokenText(sqltNull);
    case tcoEqual:
      return GetTokenText(sqltEqual);
    case tcoUnequal:
      return GetTokenText(sqltNotEqual);
    case tcoLess:
      return GetTokenText(sqltLess);
    case tcoLessOrEqual:
      return GetTokenText(sqltEqualOrLess);
    case tcoGreater:
      return GetTokenText(sqltGreater);
    case tcoGreaterOrEqual:
      return GetTokenText(sqltEqualOrGreater);
    case tcoBetween:
      return GetTokenText(sqltBetween);
    case tcoLike:
      return GetTokenText(sqltLike);
    case tcoHas:
      return GetTokenText(sqltHas);
    case tcoContains:
      return GetTokenText(sqltContains);
    case tcoFullTextRank:
      return GetTokenText(sqltFull);
    default:
      return {};
  }
}

}  // namespace vaz
