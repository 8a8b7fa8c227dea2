// The SQL dialect's vocabulary, checked against the word lists of the
// language: keywords, data-type names, function names and token texts.
#include "engine/languages/sql_vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_parser.h"

namespace vaz {
namespace {

// Each test holds a literal table of expected words and runs it through the static lookups, from
// text to kind and, where a reverse lookup exists, back to text. Keywords, data-type names and
// function names are separate lists, so a word of one list is also used as an unknown word for
// another. The tests share no state and can run in any order. A change to the vocabulary has to be
// matched in the tables here, because several checks compare a complete set or a total count and
// not just single entries.
TEST(SqlVocabularyTest, EveryReservedWordGivesItsOwnKindInAnyCase) {
  // The reserved words in table order; each names its own kind except the
  // two long forms of ASC and DESC.
  const std::vector<std::u16string> words = {
      u"ACTION",
      u"ADD",
      u"ALL",
      u"ALTER",
      u"AND",
      u"ANY",
      u"AS",
      u"ASC",
      u"ASCENDING",
      u"AT",
      u"BETWEEN",
      u"BOTH",
      u"BY",
      u"CASCADE",
      u"CASE",
      u"CHECK",
      u"COLLATE",
      u"COLUMN",
      u"CONSTRAINT",
      u"CONTAINING",
      u"CONTAINS",
      u"CORRESPONDING",
      u"CREATE",
      u"CROSS",
      u"DAT",
      u"DEFAULT",
      u"DELETE",
      u"DESC",
      u"DESCENDING",
      u"DICTIONARY",
      u"DIV",
      u"DISTINCT",
      u"DROP",
      u"ENCRYPTION",
      u"ELSE",
      u"END",
      u"ESCAPE",
      u"EXCEPT",
      u"EXISTS",
      u"FALSE",
      u"FOR",
      u"FOREIGN",
      u"FROM",
      u"FULL",
      u"FULLTEXTINDEX",
      u"GROUP",
      u"HAS",
      u"HAVING",
      u"IN",
      u"INDEX",
      u"INNER",
      u"INSERT",
      u"INTERSECT",
      u"INTO",
      u"IS",
      u"JOIN",
      u"KEY",
      u"LEADING",
      u"LEFT",
      u"LEVEL",
      u"LIKE",
      u"MOD",
      u"MODIFY",
      u"NO",
      u"NOT",
      u"NULL",
      u"ON",
      u"OR",
      u"ORDER",
      u"OUTER",
      u"PASSWORD",
      u"PRECISION",
      u"PRIMARY",
      u"REFERENCES",
      u"RENAME",
      u"RIGHT",
      u"SELECT",
      u"SET",
      u"SOME",
      u"TABLE",
      u"THEN",
      u"TO",
      u"TOP",
      u"TRAILING",
      u"TRUE",
      u"UNION",
      u"UNIQUE",
      u"UPDATE",
      u"VALUES",
      u"WHEN",
      u"WHERE",
  };
  // One flag for each kind from 0 up to and including sqltWhere, hence the + 1. A kind numbered
  // above sqltWhere would fall outside this vector and outside the wordless check below.
  std::vector<bool> kind_seen(sqltWhere + 1, false);
  for (const std::u16string& word : words) {
    SCOPED_TRACE(Utf16ToUtf8(word));
    std::u16string lower = word;
    // Adding 32 to every character works only because these words consist of the letters A to Z:
    // 'A' is 65 and becomes 97, 'a'. A word with an underscore would need the range check used in
    // the function-name test.
    for (char16_t& c : lower) c = static_cast<char16_t>(c + 32);
    TSqlTokenType upper_kind{}, lower_kind{};
    // A failed lookup must end the test here, or the kind would keep its zero start value and mark
    // the wrong flag as seen.
    ASSERT_TRUE(FindSqlKeyword(word, upper_kind));
    ASSERT_TRUE(FindSqlKeyword(lower, lower_kind));
    EXPECT_EQ(upper_kind, lower_kind);
    // ASCENDING and ASC share one kind, so the way back can give only one text, the short one.
    // DESCENDING becomes DESC in the same way.
    const std::u16string named = word == u"ASCENDING" ? u"ASC" : word == u"DESCENDING" ? u"DESC" : word;
    EXPECT_EQ(TSqlParser::GetTokenText(upper_kind), named);
    kind_seen[upper_kind] = true;
  }
  // The kinds without a word are exactly the symbols and the value kinds.
  std::vector<TSqlTokenType> wordless;
  // Kinds are collected in rising numeric order and the vectors are compared element by element,
  // so the expected list must follow the order of the enum. A new symbol or value kind has to be
  // inserted at its own place, not appended.
  for (int k = 0; k <= sqltWhere; ++k)
    if (!kind_seen[static_cast<size_t>(k)]) wordless.push_back(static_cast<TSqlTokenType>(k));
  const std::vector<TSqlTokenType> expected_wordless = {
      sqltAsterisk,
      sqltComma,
      sqltDataType,
      sqltDivisor,
      sqltDot,
      sqltEndOfStatement,
      sqltEqual,
      sqltEqualOrGreater,
      sqltEqualOrLess,
      sqltExclamationMark,
      sqltGreater,
      sqltIdentifier,
      sqltLeftParenthesis,
      sqltLess,
      sqltMinus,
      sqltNotEqual,
      sqltNumber,
      sqltParameter,
      sqltPipe,
      sqltPlus,
      sqltReference,
      sqltRightParenthesis,
      sqltSemicolon,
      sqltString,
  };
  EXPECT_EQ(wordless, expected_wordless);

  TSqlTokenType kind{};
  // These cover one letter too many, one too few and the empty text. INTEGER and COUNT are known
  // words, but as a data type and a function, so they stay free of the reserved list.
  for (const char16_t* not_reserved : {u"NUMERIC", u"SELECTX", u"SELEC", u"", u"INTEGER", u"COUNT"})
    EXPECT_FALSE(FindSqlKeyword(not_reserved, kind)) << Utf16ToUtf8(not_reserved);
}

TEST(SqlVocabularyTest, TokenTextsOfKindsWithoutWords) {
  struct Case {
    TSqlTokenType kind;
    const char16_t* text;
  };
  // Kinds that stand for a whole class of tokens give a description in angle brackets, while
  // symbols give their own spelling.
  const Case cases[] = {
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
      {sqltExclamationMark, u"!"},
      {sqltGreater, u">"},
      {sqltEqualOrGreater, u">="},
      {sqltLess, u"<"},
      {sqltEqualOrLess, u"<="},
      {sqltPipe, u"|"},
      {sqltParameter, u":"},
      // The keyword comes first: "%" reads as MOD, and MOD names the kind.
      {sqltMod, u"MOD"},
  };
  for (const Case& c : cases) EXPECT_EQ(TSqlParser::GetTokenText(c.kind), c.text) << static_cast<int>(c.kind);
}

TEST(SqlVocabularyTest, DataTypeNamesAndTheirColumnTypes) {
  struct Case {
    const char16_t* name;
    TVazSqlType sql_type;
    int8_t column_type;
  };
  // Neither step can be reversed uniquely. DECIMAL, DOUBLE, FLOAT and REAL all give sqlDouble and
  // column type 3, while sqlChar and sqlVarChar are different SQL types that share column type 1,
  // as sqlVarWChar and sqlWChar share 18.
  const Case cases[] = {
      {u"AUTOINC", sqlAutoInc, 9},
      {u"BIGINT", sqlBigInt, 20},
      {u"BOOLEAN", sqlBoolean, 5},
      {u"BYTE", sqlByte, 4},
      {u"CHAR", sqlChar, 1},
      {u"DATE", sqlDate, 6},
      {u"DECIMAL", sqlDouble, 3},
      {u"DOUBLE", sqlDouble, 3},
      {u"ENUM", sqlEnum, 8},
      {u"FLOAT", sqlDouble, 3},
      {u"GUID", sqlGuid, 21},
      {u"INTEGER", sqlInteger, 16},
      {u"LINK", sqlLink, 10},
      {u"LONGVARBINARY", sqlLongVarBinary, 11},
      {u"LONGVARCHAR", sqlLongVarChar, 7},
      {u"LONGVARWCHAR", sqlLongVarWChar, 19},
      {u"REAL", sqlDouble, 3},
      {u"RELATION", sqlRelation, 12},
      {u"SMALLINT", sqlSmallInt, 2},
      {u"TIME", sqlTime, 13},
      {u"TIMESTAMP", sqlTimeStamp, 17},
      {u"VARCHAR", sqlVarChar, 1},
      {u"VARWCHAR", sqlVarWChar, 18},
      {u"WCHAR", sqlWChar, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(TSqlParser::FindSqlType(c.name), c.sql_type);
    std::u16string mixed = c.name;
    // Only the second character is lowered, so DATE is looked up as DaTE. This needs a capital
    // letter at index 1 in every name of the table.
    mixed[1] = static_cast<char16_t>(mixed[1] + 32);
    EXPECT_EQ(TSqlParser::FindSqlType(mixed), c.sql_type);
    EXPECT_EQ(TSqlParser::GetVazType(c.sql_type), c.column_type);
  }
  EXPECT_EQ(TSqlParser::GetVazType(sqlNone), -1);
  // INT is a function name in this dialect, not a short form of INTEGER. VARCHAR2 begins with a
  // valid name but must not match by its prefix.
  for (const char16_t* unknown : {u"NUMERIC", u"INT", u"", u"VARCHAR2", u"Dátum"})
    EXPECT_EQ(TSqlParser::FindSqlType(unknown), sqlNone) << Utf16ToUtf8(unknown);

  // A type named several ways is written back by its first name.
  EXPECT_EQ(TSqlParser::GetSqlTypeName(sqlDouble), u"DECIMAL");
  EXPECT_EQ(TSqlParser::GetSqlTypeName(sqlChar), u"CHAR");
  EXPECT_EQ(TSqlParser::GetSqlTypeName(sqlVarWChar), u"VARWCHAR");
  EXPECT_EQ(TSqlParser::GetSqlTypeName(sqlNone), u"");
}

TEST(SqlVocabularyTest, FunctionNamesIdsAndArgumentCounts) {
  struct Case {
    const char16_t* name;
    TFunctionId id;
    int16_t min_args;
    int16_t max_args;
  };
  const Case cases[] = {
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
      {u"LOG", sftLog, 1, 1},
      {u"LOWER", sftLower, 1, 1},
      {u"LTRIM", sftTrimLeading, 1, 2},
      {u"MAX", sftMax, 1, 1},
      {u"MIN", sftMin, 1, 1},
      {u"NTIMES", sftNTimes, 2, 2},
      {u"RANDOM", sftRandom, 1, 1},
      {u"REALVAL", sftRealVal, 1, 1},
      {u"ROUND", sftRound, 2, 2},
      {u"RTRIM", sftTrimTrailing, 1, 1},
      {u"SQRT", sftSqrt, 1, 1},
      {u"STR", sftStr, 1, 6},
      {u"SUM", sftSum, 1, 1},
      {u"SUBSTRING", sftSubString, 1, 2},
      {u"TRIM", sftTrim, 1, 1},
      {u"UPPER", sftUpper, 1, 1},
  };
  const auto rows = TSqlParser::FunctionRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(TSqlParser::FindFunctionByName(c.name), c.id);
    std::u16string lower = c.name;
    // The range check keeps the underscore of names such as CHAR_LENGTH intact; adding 32 to it
    // would give another character and the lookup would fail.
    for (char16_t& ch : lower)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    EXPECT_EQ(TSqlParser::FindFunctionByName(lower), c.id);
    const int row = TSqlParser::FindFunction(c.id);
    // FindFunction returns -1 when an id has no row. The assertion stops the test before the cast
    // to size_t would turn that into a huge index.
    ASSERT_GE(row, 0);
    EXPECT_EQ(std::u16string(rows[static_cast<size_t>(row)].Name), c.name);
    EXPECT_EQ(rows[static_cast<size_t>(row)].MinArgs, c.min_args);
    EXPECT_EQ(rows[static_cast<size_t>(row)].MaxArgs, c.max_args);
  }
  // Other names of a function lead to its first row.
  EXPECT_EQ(rows.size(), 41u);
  // The table above has 38 names; length, Now and TODAY are the three further ones, which makes
  // the 41 rows. Each of them gives the id of a function already listed under another name.
  EXPECT_EQ(TSqlParser::FindFunctionByName(u"length"), sftLen);
  EXPECT_EQ(TSqlParser::FindFunctionByName(u"Now"), sftCurrent_Time);
  EXPECT_EQ(TSqlParser::FindFunctionByName(u"TODAY"), sftCurrent_Date);
  // An id leads back to one row only, so a function entered as Now is named CURRENT_TIME when its
  // name is read from the table.
  EXPECT_EQ(std::u16string(rows[static_cast<size_t>(TSqlParser::FindFunction(sftCurrent_Time))].Name), u"CURRENT_TIME");
  // Ids the parser makes itself have no row.
  for (TFunctionId id : {sftNone, sftTrimBoth, sftExtractYear, sftPick, sftMaxN, sftLikeUpper})
    EXPECT_EQ(TSqlParser::FindFunction(id), -1) << static_cast<int>(id);
  for (const char16_t* unknown : {u"", u"COALESCE", u"ABSX", u"SELECT"})
    EXPECT_EQ(TSqlParser::FindFunctionByName(unknown), sftNone) << Utf16ToUtf8(unknown);
}

// Texts that only come near a word: only ASCII letters are folded, and the
// whole text must match, whatever it holds.
TEST(SqlVocabularyTest, TextsNearAWordFindNothing) {
  using namespace std::string_view_literals;
  // Forty letters are more than any word in the tables here has, so the lookups must cope with a
  // text longer than every candidate.
  const std::u16string long_word(40, u'A');
  // The sv suffix keeps embedded zero characters in the length: SELECT with a trailing zero has 7
  // characters, where a plain pointer would end at 6 and match. The other texts would match if
  // Unicode case rules, accent removal or trimming were applied: long s has S as its capital, and
  // the accented AND would lose its accent. This is stricter than the lookup of variable names,
  // which ignores accents.
  const std::u16string_view texts[] = {
      u"SEL\0ECT"sv, u"SELECT\0"sv, u"INTEGER\0"sv, u"COUNT\0"sv,
      u"\u017Felect"sv,  // long s
      u"\u0130N"sv,      // capital I with a dot
      u"SELECT "sv,     u" SELECT"sv, u"\u00C4ND"sv,   u"ABS\u00DF"sv, long_word,
  };
  for (const std::u16string_view text : texts) {
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(text)));
    TSqlTokenType kind{};
    EXPECT_FALSE(FindSqlKeyword(text, kind));
    EXPECT_EQ(TSqlParser::FindSqlType(text), sqlNone);
    EXPECT_EQ(TSqlParser::FindFunctionByName(text), sftNone);
  }
  // A word at the start of a longer text is read by its own length.
  TSqlTokenType kind{};
  // The view covers only WHEN, but the next character in memory is E, not a terminator. A lookup
  // that read on to the end of the literal would see WHENEVER and find nothing.
  ASSERT_TRUE(FindSqlKeyword(u"WHENEVER"sv.substr(0, 4), kind));
  EXPECT_EQ(kind, sqltWhen);
  EXPECT_EQ(TSqlParser::FindSqlType(u"DATEPART"sv.substr(0, 4)), sqlDate);
  EXPECT_EQ(TSqlParser::FindFunctionByName(u"SUMMARY"sv.substr(0, 3)), sftSum);
}

TEST(SqlVocabularyTest, ComparisonOperatorsInWords) {
  struct Case {
    TVazComparisonOperator op;
    const char16_t* text;
  };
  // Four entries besides the word and symbol operators give an empty text: tcoNone, tcoEqualNull,
  // tcoIn and tcoExists. An empty result therefore does not mean that no operator is set, and the
  // operator cannot be recovered from it.
  const Case cases[] = {
      {tcoNone, u""},
      {tcoIsNull, u"IS NULL"},
      {tcoIsNotNull, u"IS NOT NULL"},
      {tcoEqual, u"="},
      {tcoEqualNull, u""},
      {tcoUnequal, u"!="},
      {tcoLess, u"<"},
      {tcoLessOrEqual, u"<="},
      {tcoGreater, u">"},
      {tcoGreaterOrEqual, u">="},
      {tcoIn, u""},
      {tcoBetween, u"BETWEEN"},
      {tcoLike, u"LIKE"},
      {tcoHas, u"HAS"},
      {tcoContains, u"CONTAINS"},
      {tcoFullTextRank, u"FULL"},
      {tcoExists, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(TSqlParser::FindComparisonString(c.op), c.text) << static_cast<int>(c.op);
}

}  // namespace
}  // namespace vaz
