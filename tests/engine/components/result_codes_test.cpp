// The interface's result codes and their texts, and the two version
// operations that need no session.
#include "engine/components/result_codes.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/components/engine_interface.h"

namespace vaz::components {
namespace {

// One expected pair. The order of the list matters as well as its content, because one test
// compares it with the engine's table position by position.
struct CodeText {
  int32_t code;
  const char16_t* text;
};

// Every code with its text, as the interface documents them.
const CodeText kExpected[] = {
    {1, u"Unknown error"},
    {0, u"No error"},
    {-1, u"Cannot open table"},
    {-2, u"Out of memory"},
    {-3, u"Cannot open module"},
    {-5, u"Record is invalid"},
    {-7, u"Invalid expression"},
    {-10, u"Unknown table column"},
    {-11, u"The record does not exist"},
    {-12, u"Wrong password"},
    {-14, u"Could not create table"},
    {-15, u"Invalid access"},
    {-16, u"The index does not exist"},
    {-17, u"Invalid relation handle"},
    {-18, u"Invalid index definition"},
    {-19, u"Function can not be called in this context"},
    {-20, u"Cannot delete record"},
    {-21, u"Restructuring of table failed"},
    {-22, u"Relation does not have a record id column"},
    {-23, u"Column has not the correct data type"},
    {-25, u"Could not write record to table"},
    {-26, u"Record violates unique constraint"},
    {-27, u"The index is still in use"},
    {-30, u"The database table is read-only"},
    {-31, u"Table access not possible at this time"},
    {-32, u"Index is not available"},
    {-33, u"Record is null"},
    {-38, u"Record is unchanged"},
    {-40, u"The procedure does not exist"},
    {-41, u"The module does not exist"},
    {-42, u"The procedure already exists"},
    {-43, u"The identifier is not a valid VivedAZ identifier"},
    {-44, u"Search-condition is invalid"},
    {-45, u"The relation is already open"},
    {-46, u"Error while executing SQL command"},
    {-47, u"The database table is locked"},
    {-48, u"Cannot delete index"},
    {-49, u"Could not close relation"},
    {-50, u"Invalid equate join"},
    {-51, u"Could not delete table"},
    {-52, u"Relation table (*.rel) not found"},
    {-53, u"Could not create session"},
    {-54, u"File already exists, directory not found or no write access"},
    {-55, u"There is already a blob/memo transfer active"},
    {-56, u"There is no active blob/memo transfer"},
    {-57, u"Record is not in edit mode"},
    {-58, u"Database not found"},
    {-59, u"The SQL command has an error at row %d, column %d"},
    {-60, u"Cannot execute SQL command"},
    {-61, u"Compiler error"},
    {-62, u"Error while executing program"},
    {-63, u"Cannot begin or end the transaction"},
    {-64, u"SQL command could not be prepared"},
    {-100, u"Error in VivedAZ Engine"},
    {-101, u"The table handle is invalid"},
    {-102, u"An error occured in the database engine. Please save your work and re-start the application"},
    {-103, u"The passed buffer is too small for the data."},
    {-104, u"The statement handle is invalid"},
    {-105, u"The session handle is invalid"},
    {-106,
     u"A timeout occured during the server communication. Check whether the server is available and the timeout "
     u"setting is correct"},
    {-107, u"This function is not supported by the remote server"},
    {-108, u"A communication error with the remote server has been detected"},
    {-201, u"Error while reading from table"},
    {-202, u"The program versions of VivedAZ server and client are not compatible"},
    {-203, u"Unspecified error"},
    {-204, u"Export failed"},
    {-205, u"Import failed"},
};

// Asks for each of the 67 codes in turn. The limit of 1000 is longer than any text, so nothing is
// cut, and the message starts as "old" to prove that the call replaces it. The text of -59 is
// expected with its %d marks still in place: this call does not fill in a row or column.
TEST(ResultCodes, EveryCodeGivesItsText) {
  ASSERT_EQ(std::size(kExpected), 67u);
  for (const CodeText& c : kExpected) {
    std::u16string msg = u"old";
    EXPECT_EQ(GetEngineErrorMsg(c.code, msg, 1000), 0);
    EXPECT_EQ(msg, c.text) << "code " << c.code;
  }
}

// The table must list its codes in the same order as kExpected, starting with 1, 0, -1. A code
// added to one list therefore has to be added to the other at the same position.
TEST(ResultCodes, TableHoldsEachCodeOnceInOrder) {
  std::set<int16_t> seen;
  for (int i = 0; i < kResultCodeCount; ++i) {
    EXPECT_EQ(static_cast<int32_t>(kResultCodeTable[i].Code), kExpected[i].code);
    // insert reports false in second for a value already in the set, so a repeated code fails
    // here. The set holds int16_t, which also catches two codes that differ only above the low 16
    // bits.
    EXPECT_TRUE(seen.insert(Code(kResultCodeTable[i].Code)).second);
  }
}

TEST(ResultCodes, CodesOutsideTheTableAreUnknown) {
  // The values sit in the gaps and just past the ends of the code ranges: -4 lies between -3 and
  // -5, -109 follows -108, and -206 follows -205. The last one, -65537, has the low 16 bits
  // 0xFFFF; cut to int16_t it would be -1 and wrongly give "Cannot open table", so the lookup has
  // to compare all 32 bits.
  for (int32_t code : {-4, 2, -6, -99, -109, -200, -206, 9999, -65536 - 1}) {
    std::u16string msg;
    // An unknown code is no failure of the call: it returns 0 and gives the same text as code 1.
    EXPECT_EQ(GetEngineErrorMsg(code, msg, 100), 0);
    EXPECT_EQ(msg, u"Unknown error") << "code " << code;
  }
}

// "Cannot open table" has 17 characters, so a limit of 17 or 18 gives it whole and 5 gives
// "Canno". A limit of zero or below gives an empty text, not an untouched one, which the "stale"
// start value shows. The fallback text for unknown codes is cut in the same way.
TEST(ResultCodes, TextIsCutAtMaxLen) {
  struct Case {
    int32_t code;
    int32_t max_len;
    const char16_t* text;
  } cases[] = {
      {-1, 5, u"Canno"}, {-1, 17, u"Cannot open table"}, {-1, 18, u"Cannot open table"},
      {-1, 0, u""},      {-1, -3, u""},                  {2, 7, u"Unknown"},
  };
  for (const Case& c : cases) {
    std::u16string msg = u"stale";
    GetEngineErrorMsg(c.code, msg, c.max_len);
    EXPECT_EQ(msg, c.text) << c.code << " / " << c.max_len;
  }
}

// These run without a fixture, so both calls have to answer before any VazInterfaceInitialize and
// without a handle.
TEST(EngineInterface, VersionAndDefaultLevelNeedNoSession) {
  EXPECT_EQ(VazGetVersion(), 8102);
  EXPECT_EQ(VazGetDefaultTableLevel(), 6);
}

}  // namespace
}  // namespace vaz::components
