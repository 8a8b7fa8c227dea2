/*
 * Turns a fuzzer's byte string into a run of calls on the engine interface and reports an
 * exception that escapes a call, or a success on a handle that is zero or negative. TReader hands
 * out the bytes, TSequence makes arguments of them and pools the handles that calls return, and
 * Operations() lists the calls. RunInterfaceSequence copies a template database made once per
 * process, opens the copy, then lets the bytes pick operations until they run out or the call
 * limit is met. It changes the working directory, LockWaitTries and shared statistics, so
 * sequences in one process must run one at a time.
 */
#include "tests/fuzz/interface_sequence.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string_view>

#include "engine/catalog/local_session.h"
#include "engine/components/component_table_operations.h"
#include "engine/components/engine_interface.h"
#include "engine/components/field_spec_columns.h"
#include "engine/components/handle_dispatch.h"
#include "engine/components/job_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/result_codes.h"
#include "engine/components/session_operations.h"
#include "engine/components/statement_list.h"
#include "engine/components/statement_operations.h"
#include "engine/components/table_exchange.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/table_replace_operations.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/remote/ext_vaz_table.h"
#include "engine/storage/lock_file.h"
#include "tests/fuzz/fuzz_targets.h"

namespace quendaril::fuzz {

// Nothing is left out unless QUENDARIL_FUZZ_SKIP names it: the list is
// there to set aside a known fault while it is being mended.
const char* const kInterfaceSkippedByDefault = "";

namespace {

using namespace vaz;
using namespace vaz::components;

// Result() compares a call's answer with these codes to tell whether the call got past its handle
// check. They must equal what the engine answers for an unknown handle of the family: a wrong
// value here would break nothing visibly, but ReachedPerOperation would count calls that were
// turned away at the door.
constexpr int16_t kInvalidSession = -105;
constexpr int16_t kInvalidRelation = -17;
constexpr int16_t kInvalidTable = -101;
constexpr int16_t kInvalidStatement = -104;
// A sequence makes at most so many calls, and keeps at most so many handles
// of a family to pick from (the oldest go first).
constexpr int kMaxCalls = 400;
constexpr size_t kMaxPool = 48;

// A call is judged by the family of the last handle drawn through Sess(), Rltn(), Table() or
// Stmt(). None is the state from StartCall() up to the first such draw, and it stays for a call
// that takes no handle.
enum class TFamily : uint8_t { Session, Relation, Table, Statement, None };

// Gives the code by which a call of the family refuses its handle. None falls through to 0, which
// is no refusal at all, but Result() returns before it would ask for that one.
int16_t InvalidCode(TFamily family) {
  switch (family) {
    case TFamily::Session:
      return kInvalidSession;
    case TFamily::Relation:
      return kInvalidRelation;
    case TFamily::Table:
      return kInvalidTable;
    case TFamily::Statement:
      return kInvalidStatement;
    case TFamily::None:
      break;
  }
  return 0;
}

// ---- reading the bytes ---------------------------------------------------------------------

class TReader {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the reader. A null pointer does
  // no harm with size 0, since U8() tests the position before it reads.
  TReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  // Past the end this answers 0 instead of failing, so an operation that starts on the last byte
  // still gets a full set of arguments. A zero picks the first entry of a list, so the tail of a
  // sequence falls back to first choices, such as the oldest handle of a family.
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
  // Chooses an index below n, from one byte for up to 256 choices and from two above that. With 18
  // choices a byte of 20 gives 20 % 18 = 2. For n = 0 it answers 0 and takes no byte, so a caller
  // must not index an empty list with it. Changing how many bytes a draw takes shifts the meaning
  // of the bytes after it, and stored inputs would then replay as other sequences.
  size_t Pick(size_t n) { return n == 0 ? 0 : (n <= 256 ? U8() % n : U16() % n); }
  bool Bool() { return (U8() & 1) != 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// ---- what may be left out --------------------------------------------------------------------

const std::vector<std::string>& ShapeNames() {
  // A shape is a kind of argument rather than an operation. Each name here must be spelled as in
  // the Skipped() test that guards it, for instance "random_texts" in TSequence::Hostile() and
  // "huge_string_length" in FieldSpecs(). A name without such a test would be listed but would
  // switch nothing off.
  static const std::vector<std::string> names = {"create_table_without_database", "sql_insert_update",
                                                 "fulltext_own_dictionary", "huge_string_length", "random_texts",
                                                 "second_session_on_db"};
  return names;
}

// The environment variable, once set, takes the place of the default list and does not add to it.
// Names are split at commas and kept as they stand: "VazTableEmpty,random_texts" gives two names,
// an empty piece is dropped, and a blank after a comma becomes part of the name, which then
// matches nothing.
std::set<std::string> SkippedNames() {
  const char* env = std::getenv("QUENDARIL_FUZZ_SKIP");
  std::set<std::string> names;
  std::stringstream list(env != nullptr ? env : kInterfaceSkippedByDefault);
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) names.insert(name);
  return names;
}

// Operation names and shape names share one set. It is read at the first call and kept, so a
// change of the environment later in the process has no effect. A misspelt name is not reported;
// it just leaves nothing out.
bool Skipped(const std::string& name) {
  static const std::set<std::string> skipped = SkippedNames();
  return skipped.count(name) > 0;
}

// ---- texts -----------------------------------------------------------------------------------

// No text names a place outside the sequence's directory: no absolute path
// (a leading "/" or "\"), at most two levels up (the working directory is
// two levels below the sequence's own).
const std::vector<std::u16string>& Names() {
  // The names are chosen to meet the template database: T and U are its tables, and CIKKSZ and
  // MEGNEV are both fields of T and names of its key and index. These two stand in the list twice
  // and so are drawn twice as often as the others. The list also holds names that the template
  // does not create, such as NoSuch, for the paths on which a lookup fails.
  static const std::vector<std::u16string> names = {
      u"T", u"U", u"t", u"T.vazt", u"CIKKSZ", u"MEGNEV", u"ARA", u"LEIR", u"ID", u"KEP", u"DB", u"TID",
      u"MEGNEV", u"CIKKSZ", u"sys_UserTables", u"NoSuch", u"W", u"ResultTable", u"AliasForT", u"db/T", u"db\\U"};
  return names;
}

// The length has to be given: built from the literal alone, the string would end at the zero and
// be just "T".
std::u16string WithNul() { return std::u16string(u"T\0U", 3); }

// Texts that strain parsing, copying and conversion: empty, an embedded zero, control characters,
// a lone surrogate (0xD800), format signs, quotes, wildcards and lengths of 300 and 5000 units
// that overrun fixed arrays. The two climbing paths stop at two levels: from the working directory
// "a/b", "../../x" lands in the sequence's own directory, which is removed afterwards. A third
// ".." would leave it.
const std::vector<std::u16string>& Hostile() {
  static const std::vector<std::u16string> texts = {
      u"", std::u16string(1, u'\0'), WithNul(), std::u16string(300, u'A'), std::u16string(5000, u'x'),
      u"\x01\x02\x1f\x7f", u"%s%d%n%x%%", u"'\"`;--", std::u16string(1, char16_t{0xD800}),
      std::u16string(1, char16_t{0xFFFF}), u"\u0151 \u0171 \u0150 \u0170", u"../../x", u"..\\..\\x", u"*", u"?",
      u"a@b", u"nul", u".", u"..", u"T,U", u"\"T\"", u"[T]", u"$T", u"${T}", u"@1+", u"T;U", u" T "};
  return texts;
}

// Statements over the template's tables, so a rename of a field in MakeTemplate must be followed
// here. On the fresh rows, where ARA runs from 10 to 80 in tens, "ARA > 20 AND ARA < 70" selects
// 30, 40, 50 and 60, and the DELETE with "ARA > 60" takes 70 and 80. :P and :N are the parameter
// names that VazStmtAddParam and VazStmtSetParam favour. Some texts break off early, to reach the
// parser's error paths.
const std::vector<std::u16string>& SqlTexts() {
  static const std::vector<std::u16string> texts = {
      u"SELECT * FROM T",
      u"SELECT CIKKSZ, ARA FROM T WHERE ARA > 20 AND ARA < 70",
      u"SELECT MEGNEV, COUNT(*) FROM T GROUP BY MEGNEV",
      u"SELECT DISTINCT MEGNEV FROM T",
      u"SELECT * FROM T WHERE CIKKSZ = :P",
      u"SELECT * FROM T WHERE ARA > :N",
      u"SELECT T.CIKKSZ, U.NEV FROM T, U WHERE T.ID = U.TID",
      u"SELECT * FROM T LEFT OUTER JOIN U ON T.ID = U.TID",
      u"SELECT CIKKSZ FROM T UNION SELECT NEV FROM U",
      u"SELECT * FROM T WHERE ARA IN (SELECT ARA FROM T WHERE ARA > 30)",
      u"SELECT * FROM T WHERE EXISTS (SELECT * FROM U WHERE U.TID = T.ID)",
      u"SELECT * FROM T ORDER BY MEGNEV DESC",
      u"SELECT TOP 2 * FROM T ORDER BY ARA",
      u"SELECT SUM(ARA), MAX(CIKKSZ) FROM T",
      u"SELECT CASE WHEN ARA > 30 THEN 'a' ELSE 'b' END FROM T",
      u"SELECT * FROM NoSuch",
      u"SELEC",
      u"SELECT * FROM T WHERE",
      u"DELETE FROM T WHERE ARA > 60",
      u"DELETE FROM U",
      u"DROP TABLE W",
      u"SELECT * FROM T; SELECT * FROM U",
  };
  return texts;
}
// Kept apart from SqlTexts() so that the shape "sql_insert_update" can set just these aside. The
// DELETE and DROP statements are in the other list and are not touched by that shape.
const std::vector<std::u16string>& SqlWrites() {
  static const std::vector<std::u16string> texts = {
      u"INSERT INTO T (CIKKSZ, ARA) VALUES ('X1', 5)",
      u"INSERT INTO U (TID, NEV) SELECT ID, CIKKSZ FROM T",
      u"UPDATE T SET ARA = ARA + 1 WHERE ARA > 20",
      u"UPDATE U SET NEV = 'y'",
  };
  return texts;
}
// W is not in the template: it exists only once a sequence has run the first text, and then the
// name list and "DROP TABLE W" can meet it.
const std::vector<std::u16string>& SqlCreates() {
  static const std::vector<std::u16string> texts = {
      u"CREATE TABLE W (A INTEGER, B VARCHAR(10))",
      u"CREATE INDEX WA ON T (ARA)",
  };
  return texts;
}

// Conditions on T, both sound and broken. MEGNEV = 'N00003' fits one fresh row, the one with i = 6
// in MakeTemplate, since 9 - 6 = 3. "(((" never closes, and NoSuch is no field of T.
const std::vector<std::u16string>& Filters() {
  static const std::vector<std::u16string> texts = {
      u"ARA > 20", u"MEGNEV = 'N00003'", u"CIKKSZ LIKE 'C%'", u"ARA > 1 Xor ARA < 3", u"@ARA > 1", u"(((",
      u"NoSuch = 1", u"ARA IS NULL", u"UPPER(MEGNEV) = 'N00001'", u"ARA BETWEEN 10 AND 40", u"ID IN (1, 2, 3)"};
  return texts;
}

// Expressions for the tokenizer, which also serve now and then as a field's RangeOrFormula. "1 +"
// ends after its operator and NoSuch names no field of T, so failing compilations are drawn along
// with good ones.
const std::vector<std::u16string>& RazTexts() {
  static const std::vector<std::u16string> texts = {u"ARA + 1", u"CIKKSZ", u"1 +", u"ARA > 20", u"Length(CIKKSZ)",
                                                    u"'a' + 'b'", u"NoSuch", u"ID * 2 = 4", u"begin"};
  return texts;
}

// Relative file names below the working directory (or up to two levels
// above it).
const std::vector<std::u16string>& Paths() {
  // The same few names serve for writing and reading, so that an export to "out.txt" or a backup
  // can be picked up by a later import or open in the same sequence. "db" is the copied database
  // itself, so exports and deletions can also strike files that the engine has open.
  static const std::vector<std::u16string> paths = {
      u"out.txt", u"out.dbf", u"out.xml", u"db", u"db/T", u"db/T.vazt", u"db/U", u"sub/x.txt", u"../x",
      u"../../y", u"backup", u"db2", u"db2/T", u"T", u"", u".", u"db/sys_UserTables"};
  return paths;
}

// ---- callbacks -------------------------------------------------------------------------------

int16_t ProgressGoOn(int32_t, int32_t) { return 0; }
int16_t ProgressBreak(int32_t, int32_t) { return 1; }
int16_t Progress2GoOn(int32_t, int32_t, void*) { return 0; }
int16_t Progress2Break(int32_t, int32_t, void*) { return 1; }
int16_t PasswordGiveUp(int16_t, const char16_t*, char16_t*) { return 1; }
// Answers with an empty key a few times, then gives up, as a user who does
// not know the key would. The engine asks until the callback gives up, so a
// callback that never does would keep an open asking for ever: that is the
// caller's loop, not the engine's.
int16_t PasswordEmpty(int16_t, const char16_t*, char16_t* key) {
  // The count is static because the callback is given nothing that tells one open from another.
  // The values fetched run 0, 1, 2, 3: the first three requests get an empty key, and the fourth
  // resets the count and gives up. The count goes on from one open to the next, so an open that
  // asks once leaves two empty answers for those after it.
  static std::atomic<int> asked{0};
  if (asked.fetch_add(1) >= 3) {
    asked = 0;
    return 1;
  }
  if (key != nullptr) key[0] = u'\0';
  return 0;
}
// Does nothing on purpose: with it set, the engine has a callback to call, yet no call back into
// the interface happens from within an operation.
void TableChanged(int16_t, int16_t, int32_t, int32_t) {}

// ---- one sequence ------------------------------------------------------------------------------

class TSequence {
 public:
  TSequence(const uint8_t* data, size_t size) : in(data, size) {}

  // Public, because the operations also draw straight from it for choices that need no helper.
  // What one operation takes decides where the next one begins.
  TReader in;
  // The handles that calls have given out, oldest first. Closing or deleting a thing does not take
  // its handle out, so later operations also use handles of things that are gone, which is one of
  // the cases the sequences are after.
  std::vector<int16_t> sessions, relations, tables, statements;
  // Whole buffers filled by successful tokenize calls, for EvaluateExpression and
  // EvaluateCondition to read. A buffer is added only by a call, so kMaxCalls also bounds this
  // list.
  std::vector<std::string> tokens;
  // The full path of the sequence's database copy. Unlike the entries of Paths() it does not
  // depend on the working directory.
  std::u16string db;
  // The session opened during set-up. It is remembered apart from the pool, where it can be pushed
  // out once enough other sessions have been made.
  int16_t main_session = 0;

  // ---- handles ----
  static void Keep(std::vector<int16_t>& pool, int32_t handle) {
    // Calls return either a handle or an error code in the same number, so a caller may pass the
    // result on unchecked: zero and negative values are dropped here.
    if (handle <= 0) return;
    // The engine may give the same number again, for instance when VazSessFindRltnHdl finds a
    // relation already held. A second entry would make that handle likelier to be drawn and push
    // others out sooner.
    if (std::find(pool.begin(), pool.end(), handle) != pool.end()) return;
    // A pool stays at 48 or below: the 49th different handle drops the first. The dropped one is
    // only forgotten, not closed.
    if (pool.size() >= kMaxPool) pool.erase(pool.begin());
    pool.push_back(static_cast<int16_t>(handle));
  }
  // Handles from no pool: zero, negative values, the ends of the 16-bit range, small numbers that
  // may well be in use, and values around 255 and 256, where a number cut to one byte would go
  // wrong. 257 cut to a byte, for example, would be 1.
  int16_t Extreme() {
    static constexpr std::array<int16_t, 18> values = {0,   -1,  -32768, 32767, 1,   2,   3,   100, 101,
                                                       254, 255, 256,    257,   511, 513, 770, -256, 4096};
    return values[in.Pick(values.size())];
  }
  // Draws a handle that is usually right for the family, sometimes one of another family and
  // sometimes a made-up one. Out of sixteen values of the first byte, 0 to 10 take the family's
  // own pool, 11 to 13 one of the four pools, and 14 and 15 go to Extreme(). A pool that is empty
  // passes the draw on to the next kind, so the method gives a handle even when nothing has been
  // created.
  int16_t Handle(TFamily family) {
    const std::vector<int16_t>* own = nullptr;
    switch (family) {
      case TFamily::Session:
        own = &sessions;
        break;
      case TFamily::Relation:
        own = &relations;
        break;
      case TFamily::Table:
        own = &tables;
        break;
      case TFamily::Statement:
        own = &statements;
        break;
      case TFamily::None:
        break;
    }
    const uint8_t how = in.U8() % 16;
    if (how < 11 && own != nullptr && !own->empty()) return (*own)[in.Pick(own->size())];
    // Values below 11 get here too when the own pool is empty, so the test has no lower bound. The
    // chosen pool may be the family's own again.
    if (how < 14) {
      const std::vector<int16_t>* pools[] = {&sessions, &relations, &tables, &statements};
      const std::vector<int16_t>& other = *pools[in.Pick(4)];
      if (!other.empty()) return other[in.Pick(other.size())];
    }
    return Extreme();
  }
  // The comma expressions run left to right: the handle is drawn and noted, then the family, then
  // the handle is returned. Result() reads both notes, so an operation must draw the handle that
  // its call is judged by through one of these four, and any further handle through AnyTable() or
  // AnyRltn().
  int16_t Sess() { return last_handle_ = Handle(TFamily::Session), last_family_ = TFamily::Session, last_handle_; }
  int16_t Rltn() { return last_handle_ = Handle(TFamily::Relation), last_family_ = TFamily::Relation, last_handle_; }
  int16_t Table() { return last_handle_ = Handle(TFamily::Table), last_family_ = TFamily::Table, last_handle_; }
  int16_t Stmt() { return last_handle_ = Handle(TFamily::Statement), last_family_ = TFamily::Statement, last_handle_; }
  // A second handle of a call (a master, a linked table, a list entry),
  // not the one the call is checked on.
  int16_t AnyTable() { return Handle(TFamily::Table); }
  int16_t AnyRltn() { return Handle(TFamily::Relation); }
  // Up to three table handles, possibly none and possibly the same one twice. They are drawn by
  // AnyTable(), so the handle noted for Result() stays the one drawn before.
  std::vector<int16_t> TableList() {
    std::vector<int16_t> list(in.Pick(4));
    for (int16_t& h : list) h = AnyTable();
    return list;
  }

  // ---- numbers ----
  int32_t Int() {
    // Values at the edges of 8, 16 and 32 bits. The smallest 32-bit number is written as a
    // subtraction, because 2147483648 is no int and its negation would be of a wider type, which
    // braces do not let narrow.
    static constexpr std::array<int32_t, 14> extremes = {0,     1,      -1,         2,          100,  255,  256,
                                                         32767, -32768, 2147483647, -2147483647 - 1, 65536, 1 << 20,
                                                         -2};
    // Of eight values, three give 0 to 11, two give an extreme, one gives 0 down to -11, and the
    // last two use four raw bytes. The small numbers weigh most because they are the ones likely
    // to name a real field, record or step.
    switch (in.U8() % 8) {
      case 0:
      case 1:
      case 2:
        return in.U8() % 12;
      case 3:
      case 4:
        return extremes[in.Pick(extremes.size())];
      case 5:
        return -static_cast<int32_t>(in.U8() % 12);
      default:
        return static_cast<int32_t>(in.U32());
    }
  }
  // Cuts the number to its low 16 bits on purpose, which yields further edge values: 65536 becomes
  // 0, and 2147483647 becomes -1.
  int16_t Short() {
    const int32_t v = Int();
    return static_cast<int16_t>(v);
  }
  // The length limit that a call is told for its text result. The list covers a negative limit,
  // none at all, and limits both shorter and far longer than the names in the template.
  int32_t MaxLen() {
    static constexpr std::array<int32_t, 11> lens = {-1, 0, 1, 2, 5, 40, 255, 4096, 1 << 20, 2147483647, -2147483647};
    return lens[in.Pick(lens.size())];
  }
  bool Bool() { return in.Bool(); }

  // ---- texts ----
  std::u16string RandomText() {
    std::u16string text(in.Pick(40), u'a');
    for (char16_t& c : text) {
      c = static_cast<char16_t>(in.U16());
      // Never a separator that could make the text a path outside.
      if (c == u'/' || c == u'\\' || c == u':') c = u'_';
    }
    return text;
  }
  // Returns a copy, so the caller may alter it without touching the shared list. The list must not
  // be empty, since Pick(0) answers 0.
  std::u16string FromList(const std::vector<std::u16string>& list) { return list[in.Pick(list.size())]; }
  // With "random_texts" skipped the deciding byte is not drawn at all, so the same input reads
  // differently after this point than it does with the shape allowed. The list is named with its
  // namespace because the method's own name hides it.
  std::u16string Hostile() {
    if (!Skipped("random_texts") && in.U8() % 4 == 0) return RandomText();
    return FromList(fuzz::Hostile());
  }
  std::u16string Name() { return in.U8() % 5 == 0 ? Hostile() : FromList(Names()); }
  // A text of any kind, put where another kind is expected: a filter as a name, a statement as a
  // sort order. It goes on to Name() and Hostile() but neither comes back here, so the nesting
  // ends.
  std::u16string Text() {
    switch (in.U8() % 6) {
      case 0:
        return Hostile();
      case 1:
        return FromList(Filters());
      case 2:
        return FromList(SqlTexts());
      case 3:
        return FromList(RazTexts());
      default:
        return Name();
    }
  }
  // Of ten values, one gives an arbitrary text, one a write, one a create, and the rest a text
  // from SqlTexts(). The deciding byte is drawn before the skip is tested, and both lists take one
  // byte to pick from, so skipping "sql_insert_update" swaps the statement without shifting the
  // bytes after it.
  std::u16string Sql() {
    const uint8_t how = in.U8() % 10;
    if (how == 0) return Text();
    if (how == 1 && !Skipped("sql_insert_update")) return FromList(SqlWrites());
    if (how == 2) return FromList(SqlCreates());
    return FromList(SqlTexts());
  }
  std::u16string Filter() { return in.U8() % 4 == 0 ? Text() : FromList(Filters()); }
  std::u16string Raz() { return in.U8() % 4 == 0 ? Text() : FromList(RazTexts()); }
  // One draw in six or so takes a hostile text in place of a listed path. Whatever is added to
  // Hostile() can therefore become a file name, and must keep within two levels above the working
  // directory.
  std::u16string Path() {
    if (in.U8() % 6 == 0) return Hostile();
    return FromList(Paths());
  }
  template <size_t N>
  void Put(char16_t (&dest)[N], const std::u16string& text) {
    // The whole array is cleared first, so a text shorter than the array is closed by zeros
    // whichever room is drawn below. Only a text of N units or more can leave the array without a
    // closing zero: for N = 8 a text of 300 units gives seven units and a zero, or in one case of
    // eight, eight units and none.
    std::fill(std::begin(dest), std::end(dest), u'\0');
    // Sometimes no closing zero: the text fills the whole array.
    const size_t room = in.U8() % 8 == 0 ? N : N - 1;
    std::copy_n(text.begin(), std::min(text.size(), room), dest);
  }

  // ---- buffers and records ----
  std::vector<uint8_t> Buffer(int32_t& size) {
    // Gives a block of bytes and, through size, the length the call will be told. The two agree
    // except for -1, where the block is empty and the call is told a negative size. 8192 is the
    // largest, and some operations accept only that one as room for a whole record.
    static constexpr std::array<int32_t, 10> sizes = {0, 1, 7, 64, 150, 300, 600, 2048, 8192, -1};
    size = sizes[in.Pick(sizes.size())];
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(size, 0)));
    const uint8_t fill = in.U8();
    // A fill byte divisible by three means the content comes from the input, byte by byte; any
    // other is repeated throughout. So 7 fills the block with sevens, while 6 reads up to 8192
    // bytes and may use up the rest of the input. From then on the bytes are zeros.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = fill % 3 == 0 ? in.U8() : static_cast<uint8_t>(fill);
    return buffer;
  }
  // An empty vector's data() may or may not be null, so null is passed outright; the call then
  // sees the same argument on each platform.
  static const void* DataOrNil(const std::vector<uint8_t>& buffer) { return buffer.empty() ? nullptr : buffer.data(); }
  static void* DataOrNil(std::vector<uint8_t>& buffer) { return buffer.empty() ? nullptr : buffer.data(); }
  // Up to seven column numbers from -2 to 9: a byte of 11 gives 11 - 2 = 9, a byte of 0 gives -2.
  // T has seven fields, so numbers on both sides of the real range occur, and so do repeats.
  std::vector<int16_t> Columns() {
    std::vector<int16_t> columns(in.Pick(8));
    for (int16_t& c : columns) c = static_cast<int16_t>(static_cast<int8_t>(in.U8() % 12) - 2);
    return columns;
  }
  // Half of the draws let the operation go on, a quarter ask it to break off at the first report,
  // and a quarter pass no callback. The break is there to reach the paths that leave work half
  // done.
  components::TVazProgressFunc Progress() {
    switch (in.U8() % 4) {
      case 0:
        return nullptr;
      case 1:
        return ProgressBreak;
      default:
        return ProgressGoOn;
    }
  }
  components::TVazProgressFunc2 Progress2() {
    switch (in.U8() % 3) {
      case 0:
        return nullptr;
      case 1:
        return Progress2Break;
      default:
        return Progress2GoOn;
    }
  }
  // Up to five field descriptions, for making or restructuring a table. They are built one part at
  // a time with no care for whether the parts agree, so repeated names, repeated numbers and types
  // with an unfit Param are expected; the engine has to refuse them with an error code.
  std::vector<TVazFieldSpec> FieldSpecs() {
    static constexpr std::array<int16_t, 13> common = {1, 2, 3, 4, 5, 6, 7, 9, 11, 16, 18, 19, 21};
    std::vector<TVazFieldSpec> specs(in.Pick(6));
    for (TVazFieldSpec& spec : specs) {
      // Gives -1 to 6: a byte of 7 makes 7 - 1 = 6, a byte of 0 makes -1.
      spec.No = static_cast<int16_t>(static_cast<int8_t>(in.U8() % 8) - 1);
      Put(spec.Name, Name());
      spec.Options = in.U8();
      if (in.U8() % 6 == 0) Put(spec.RangeOrFormula, Raz());
      if (in.U8() % 5 == 0) Put(spec.SelectOrLink, Name());
      // Half of the types come from the list, which includes the types used by the template's
      // fields. The other half run from -1 to 24, so that numbers outside the list are tried as
      // well.
      spec.FldType = in.Bool() ? common[in.Pick(common.size())] : static_cast<int16_t>(in.U8() % 26 - 1);
      spec.Param = in.U8() % 4 == 0 ? Int() : in.U8() % 60;
      // The drawn value is replaced and not drawn again, so skipping the shape leaves the bytes
      // after it in place. The limits look only at Param: below 0 or above 100000 becomes 40,
      // whatever the field's type.
      if ((spec.Param > 100000 || spec.Param < 0) && Skipped("huge_string_length")) spec.Param = 40;
      spec.InternalPosition = Short();
      spec.InternalSize = Short();
    }
    return specs;
  }
  // Up to two keys. Each draws its primary flag by itself, so none or both may claim to be
  // primary. Half of them name two real fields of T, since a drawn name seldom fits the fields of
  // the table being made.
  std::vector<TVazKeySpec> KeySpecs() {
    std::vector<TVazKeySpec> specs(in.Pick(3));
    for (TVazKeySpec& spec : specs) {
      spec.IsPrimaryKey = in.Bool();
      Put(spec.Name, Name());
      Put(spec.Fields, in.Bool() ? Name() : std::u16string(u"CIKKSZ,MEGNEV"));
    }
    return specs;
  }
  std::vector<TVazCheckSpec> CheckSpecs() {
    std::vector<TVazCheckSpec> specs(in.Pick(3));
    for (TVazCheckSpec& spec : specs) {
      spec.ConstraintType = Short();
      Put(spec.Name, Name());
      Put(spec.SearchCondition, Filter());
    }
    return specs;
  }
  // Up to two rules, whose names are drawn without regard to whether the master table or its index
  // exists. The three actions run from -1 to 4, to take in values on either side of small codes.
  std::vector<TVazIntegrityRuleSpec> RuleSpecs() {
    std::vector<TVazIntegrityRuleSpec> specs(in.Pick(3));
    for (TVazIntegrityRuleSpec& spec : specs) {
      Put(spec.Name, Name());
      Put(spec.MasterTable, Name());
      Put(spec.MasterIndexSpec, Name());
      Put(spec.IndexSpec, Name());
      spec.InsertAction = static_cast<int16_t>(in.U8() % 6 - 1);
      spec.UpdateAction = static_cast<int16_t>(in.U8() % 6 - 1);
      spec.DeleteAction = static_cast<int16_t>(in.U8() % 6 - 1);
    }
    return specs;
  }
  // Most draws keep Level within 0 to 7 and Capacity at 10, so that a good share of creations gets
  // past this record and on to the fields and keys. One in four takes a wild number for either.
  TVazTableInfo TableInfo() {
    TVazTableInfo info;
    Put(info.FileName, in.Bool() ? Path() : Name());
    info.Level = static_cast<int16_t>(in.U8() % 4 == 0 ? Short() : in.U8() % 8);
    if (in.U8() % 4 == 0) Put(info.Language, Name());
    info.EncryptionMethod = static_cast<uint8_t>(in.U8() % 9);
    info.Capacity = in.U8() % 4 == 0 ? Int() : 10;
    return info;
  }
  // The record a family's call is checked on: the last handle drawn.
  void Result(int32_t result) {
    // A call that drew no handle of its own has nothing to be judged by, and reached_ keeps the
    // true that StartCall() gave it.
    if (last_family_ == TFamily::None) return;
    const int16_t handle = last_handle_;
    // Handles given out are above zero, since Keep() takes no others, so zero or less can name
    // nothing and must be refused with a negative code. If -1 is drawn for VazTableFirst, an
    // answer of 0 is a finding and -101 is in order. A stale or invented positive handle is not
    // judged, because the number may be in use again.
    if (handle <= 0 && result >= 0) {
      FuzzFinding("an operation on handle " + std::to_string(handle) + " succeeded with " + std::to_string(result));
    }
    // Any answer other than the family's refusal counts as reached, other errors included: they
    // show that the engine looked past the handle.
    reached_ = result != InvalidCode(last_family_);
  }
  // Must run before each operation. Without it a call that takes no handle would be judged by the
  // handle of the call before. reached_ starts as true, so an operation that never comes to
  // Result(), or returns before it, is counted as reached.
  void StartCall() {
    last_family_ = TFamily::None;
    last_handle_ = 0;
    reached_ = true;
  }
  bool Reached() const { return reached_; }

 private:
  TFamily last_family_ = TFamily::None;
  int16_t last_handle_ = 0;
  bool reached_ = true;
};

// Whether the session of the handle is a local one without an open
// database (a table made there has no file system to go to).
bool WithoutDatabase(int16_t sess_hdl) {
  // An unknown handle, or a session that is no TVazLocalSession, gives a null pointer and the
  // answer false: dynamic_cast passes null through. The call then goes ahead, and the engine
  // itself has to refuse the handle.
  auto* session = dynamic_cast<TVazLocalSession*>(FindLocalSessionOrNil(sess_hdl));
  return session != nullptr && !session->IsOpen();
}

// Call is a plain function pointer, so a lambda in the table cannot capture anything; what it
// needs has to come from the TSequence. Name serves for skipping, for the statistics and for
// finding the operation when seeds are built.
struct TOperation {
  const char* Name;
  void (*Call)(TSequence& s);
};

// Every operation of the engine interface, with its arguments drawn from
// the sequence. Handles a call gives out join the pools.
const std::vector<TOperation>& Operations() {
  // An operation is known to the input only by its place in this list, taken modulo the list's
  // length. Adding, removing or moving an entry gives stored inputs another meaning; the seeds
  // follow by themselves, since they look the places up by name. The statistics are vectors in
  // this same order.
  static const std::vector<TOperation> operations = {
      // ---- engine ----
      {"VazGetVersion", [](TSequence&) { (void)VazGetVersion(); }},
      {"VazGetDefaultTableLevel", [](TSequence&) { (void)VazGetDefaultTableLevel(); }},
      {"GetEngineErrorMsg",
       [](TSequence& s) {
         std::u16string text;
         (void)GetEngineErrorMsg(s.Int(), text, s.MaxLen());
       }},
      {"FieldSpecToColumnDef",
       [](TSequence& s) {
         // This one works on the session object itself, not through a handle, so a missing session
         // or missing services must be ruled out here. Result() is not used, as there is no result
         // code to judge.
         IVazLocalSession* session = FindLocalSessionOrNil(s.Sess());
         std::vector<TVazFieldSpec> specs = s.FieldSpecs();
         if (session == nullptr || session->Services() == nullptr || specs.empty()) return;
         // Its contract is to raise an engine error for what it cannot make.
         try {
           (void)FieldSpecToColumnDef(specs[0], static_cast<int16_t>(s.in.U8() % 8), s.Name(), *session->Services());
         } catch (const EVazEngine&) {
         } catch (const Exception&) {
         }
       }},
      // ---- session ----
      {"VazCreateSession",
       [](TSequence& s) {
         // Not passed to Result(), since no handle goes in that could be wrong. Sessions made here
         // start without a database, which is what lets later calls meet one that is not open.
         const int16_t sess = VazCreateSession(s.in.Bool() ? std::u16string() : s.Path());
         TSequence::Keep(s.sessions, sess);
         // A record lock is waited for no longer than a moment.
         if (sess > 0) VazSessSetSettings(sess, false, false, false, 10);
       }},
      {"VazSessDelete", [](TSequence& s) { s.Result(VazSessDelete(s.Sess())); }},
      {"VazSessOpenDb",
       [](TSequence& s) {
         // The handle is drawn in a statement of its own, here and in the operations below that
         // take further arguments. C++ leaves the order of evaluation within an argument list
         // open; a separate statement makes sure the handle's bytes come first.
         const int16_t sess = s.Sess();
         std::u16string location = s.in.Bool() ? s.db : s.Path();
         // With the shape skipped, a session other than the main one is sent to "db2" instead. The
         // main session is exempt, so it can open its own database again after a VazSessCloseDb.
         if (location == s.db && Skipped("second_session_on_db") && sess != s.main_session) location = u"db2";
         const uint16_t attributes = static_cast<uint16_t>(s.in.U8() % 16);
         s.Result(VazSessOpenDb(sess, location, s.Name(), s.Name(), s.Int(), attributes));
       }},
      {"VazSessCloseDb", [](TSequence& s) { s.Result(VazSessCloseDb(s.Sess())); }},
      {"VazSessCreateDatabase",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessCreateDatabase(sess, static_cast<int16_t>(s.in.U8() % 3), s.Path(),
                                        static_cast<int16_t>(s.in.U8() % 3), static_cast<int16_t>(s.in.U8() % 8),
                                        s.Name()));
       }},
      {"VazSessDeleteDatabase",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessDeleteDatabase(sess, s.Path(), s.Name()));
       }},
      {"VazSessGetDbInfo",
       [](TSequence& s) {
         TVazDatabaseInfo info;
         s.Result(VazSessGetDbInfo(s.Sess(), info));
       }},
      {"VazSessIsSingleFile", [](TSequence& s) { s.Result(VazSessIsSingleFile(s.Sess())); }},
      {"VazSessSetSystemSettings",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessSetSystemSettings(sess, s.Int(), s.Int()));
       }},
      {"VazSessSetSettings",
       [](TSequence& s) {
         // The wait is picked from a short list and not from Int(), which could give thousands of
         // millions and stall the sequence on a held lock.
         static constexpr std::array<int32_t, 4> timeouts = {0, 10, 100, -1};
         const int16_t sess = s.Sess();
         s.Result(VazSessSetSettings(sess, s.Bool(), s.Bool(), s.Bool(), timeouts[s.in.Pick(timeouts.size())]));
       }},
      {"VazSessSetLogLevel",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessSetLogLevel(sess, s.Short()));
       }},
      {"VazSessSetPasswordCallback",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const uint8_t which = s.in.U8() % 3;
         s.Result(VazSessSetPasswordCallback(sess, which == 0 ? nullptr : which == 1 ? PasswordGiveUp : PasswordEmpty));
       }},
      {"VazSessGetDefaultNetParams",
       [](TSequence& s) {
         TVazNetParams params;
         s.Result(VazSessGetDefaultNetParams(s.Sess(), params));
       }},
      {"VazSessSetNetParams",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         TVazNetParams params;
         s.Put(params.NetDirs, s.in.Bool() ? std::u16string(u"AUTO") : s.Path());
         s.Put(params.PrivateDir, s.Path());
         params.StationNo = s.in.U32();
         s.Put(params.StationName, s.Name());
         s.Put(params.ReadOnlyDirs, s.Path());
         params.ServerTimeout = s.Int();
         s.Result(VazSessSetNetParams(sess, params));
       }},
      {"VazSessGetIsolationLevel", [](TSequence& s) { s.Result(VazSessGetIsolationLevel(s.Sess())); }},
      {"VazSessAddTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const int16_t rltn = VazSessAddTable(sess, s.in.Bool() ? s.Name() : s.Path());
         s.Result(rltn);
         TSequence::Keep(s.relations, rltn);
       }},
      {"VazSessOpenTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::u16string name = s.in.U8() % 4 != 0 ? s.FromList(Names()) : s.Path();
         // Half of the opens ask for the same rights, 15, as the set-up does, so that the table
         // can be used afterwards. The others take any 16 bits, for handles that later calls must
         // partly refuse.
         const uint16_t rights = s.in.Bool() ? 15 : static_cast<uint16_t>(s.in.U16());
         const int16_t rltn = VazSessOpenTable(sess, name, s.Name(), rights, s.Bool(), s.Bool());
         s.Result(rltn);
         TSequence::Keep(s.relations, rltn);
       }},
      {"VazSessFindRltnHdl",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const int16_t rltn = VazSessFindRltnHdl(sess, s.Name());
         s.Result(rltn);
         TSequence::Keep(s.relations, rltn);
       }},
      {"VazSessExistsTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessExistsTable(sess, s.Name()));
       }},
      {"VazSessGetTableNames",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         std::u16string names;
         s.Result(VazSessGetTableNames(sess, names, s.MaxLen()));
       }},
      {"VazSessCreateTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         // Tested before the description is drawn, so a skipped creation leaves those bytes to be
         // read as further operations.
         if (WithoutDatabase(sess) && Skipped("create_table_without_database")) return;
         const TVazTableInfo info = s.TableInfo();
         const std::vector<TVazFieldSpec> fields = s.FieldSpecs();
         const std::vector<TVazKeySpec> keys = s.KeySpecs();
         const std::vector<TVazCheckSpec> checks = s.CheckSpecs();
         const std::vector<TVazIntegrityRuleSpec> rules = s.RuleSpecs();
         s.Result(VazSessCreateTable(sess, info, s.Name(), fields, keys, checks, rules));
       }},
      {"VazSessDeleteTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessDeleteTable(sess, s.in.Bool() ? s.Name() : s.Path(), s.Name()));
       }},
      {"VazSessRemoveTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessRemoveTable(sess, s.Name()));
       }},
      {"VazSessRenameTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessRenameTable(sess, s.Name(), s.in.Bool() ? s.Name() : s.Path(), s.Name()));
       }},
      {"VazSessCloseUnneededTables", [](TSequence& s) { s.Result(VazSessCloseUnneededTables(s.Sess())); }},
      {"VazSessRegisterModifications", [](TSequence& s) { s.Result(VazSessRegisterModifications(s.Sess())); }},
      {"VazSessBeginTransaction", [](TSequence& s) { s.Result(VazSessBeginTransaction(s.Sess())); }},
      {"VazSessEndTransaction", [](TSequence& s) { s.Result(VazSessEndTransaction(s.Sess())); }},
      {"VazSessCancelTransaction", [](TSequence& s) { s.Result(VazSessCancelTransaction(s.Sess())); }},
      {"VazSessBackupDatabase",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         s.Result(VazSessBackupDatabase(sess, static_cast<int16_t>(s.in.U8() % 3), s.Path()));
       }},
      {"VazSessCompressDatabase", [](TSequence& s) { s.Result(VazSessCompressDatabase(s.Sess())); }},
      {"VazSessCheckTable",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const int16_t table = VazSessCheckTable(sess, s.AnyRltn(), s.Progress());
         s.Result(table);
         TSequence::Keep(s.tables, table);
       }},
      {"VazSessGetLastError",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         int16_t code = 0;
         std::u16string text;
         s.Result(VazSessGetLastError(sess, code, text, s.MaxLen()));
       }},
      {"VazSessGetLastErrorPos",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         std::u16string text;
         s.Result(VazSessGetLastErrorPos(sess, text, s.MaxLen()));
       }},
      {"VazSessTokenize",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::vector<int16_t> tables = s.TableList();
         int32_t size = 0;
         std::vector<uint8_t> tokens = s.Buffer(size);
         // Buffer() is drawn for its size and its bytes are then overwritten. What the call does
         // not write stays zero, and since the whole buffer is stored as tokens, the evaluating
         // calls never see leftover fill bytes behind the real content.
         std::fill(tokens.begin(), tokens.end(), uint8_t{0});
         const int16_t r = VazSessTokenize(sess, s.Short(), tables, TSequence::DataOrNil(tokens), s.Raz(), size);
         s.Result(r);
         // Only the output of a successful call is kept, so the evaluating operations get no
         // invented tokens. Buffers of 0 and 1 bytes, the sizes below four, are left out even
         // then. The whole buffer is copied, not just the part written.
         if (r >= 0 && tokens.size() >= 4) s.tokens.emplace_back(tokens.begin(), tokens.end());
       }},
      {"VazSessTokenizeSelection",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::vector<int16_t> tables = s.TableList();
         int32_t size = 0;
         std::vector<uint8_t> tokens = s.Buffer(size);
         // An empty source writes one zero byte and no length: the rest of
         // a fresh buffer is zero, as a caller's would be.
         std::fill(tokens.begin(), tokens.end(), uint8_t{0});
         const int16_t r =
             VazSessTokenizeSelection(sess, tables, s.Short(), TSequence::DataOrNil(tokens), s.Raz(), size);
         s.Result(r);
         if (r >= 0 && tokens.size() >= 4) s.tokens.emplace_back(tokens.begin(), tokens.end());
       }},
      {"VazSessCreateStatement",
       [](TSequence& s) {
         const int16_t stmt = VazSessCreateStatement(s.Sess());
         s.Result(stmt);
         TSequence::Keep(s.statements, stmt);
       }},
      // ---- relation ----
      {"VazRltnGetName",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string name;
         s.Result(VazRltnGetName(rltn, name, s.MaxLen(), s.Bool()));
       }},
      {"VazRltnGetTableInfo",
       [](TSequence& s) {
         TVazTableInfo info;
         s.Result(VazRltnGetTableInfo(s.Rltn(), info));
       }},
      {"VazRltnRecordCount", [](TSequence& s) { s.Result(VazRltnRecordCount(s.Rltn())); }},
      {"VazRltnActivateEditLocks",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         s.Result(VazRltnActivateEditLocks(rltn, s.Bool()));
       }},
      {"VazRltnClose", [](TSequence& s) { s.Result(VazRltnClose(s.Rltn())); }},
      {"VazRltnRecalcAutoInc", [](TSequence& s) { s.Result(VazRltnRecalcAutoInc(s.Rltn())); }},
      {"VazRltnGetRelationTableName",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string name;
         const std::u16string field = s.Name();
         s.Result(VazRltnGetRelationTableName(rltn, field, name, s.MaxLen()));
       }},
      {"VazRltnGetIndexNames",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string names;
         s.Result(VazRltnGetIndexNames(rltn, names, s.MaxLen()));
       }},
      {"VazRltnGetIndexDesc",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string desc;
         const std::u16string name = s.Name();
         const int32_t max_len = s.MaxLen();
         s.Result(VazRltnGetIndexDesc(rltn, name, desc, max_len, s.Bool(), s.Bool()));
       }},
      {"VazRltnGetRealIndexName",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string real;
         const std::u16string name = s.Name();
         s.Result(VazRltnGetRealIndexName(rltn, name, real, s.MaxLen()));
       }},
      {"VazRltnCreateIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const std::u16string name = s.Name();
         // Through Name() the description is often a single field of T, which gives an index that
         // can be built; Text() brings in expressions and nonsense.
         const std::u16string desc = s.in.Bool() ? s.Name() : s.Text();
         const bool unique = s.Bool();
         const int32_t capacity = s.in.U8() % 4 == 0 ? s.Int() : 0;
         s.Result(VazRltnCreateIndex(rltn, name, desc, unique, capacity, s.Progress()));
       }},
      {"VazRltnDeleteIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         s.Result(VazRltnDeleteIndex(rltn, s.Name()));
       }},
      {"VazRltnRefreshIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const std::u16string name = s.in.Bool() ? std::u16string() : s.Name();
         s.Result(VazRltnRefreshIndex(rltn, name, s.Progress()));
       }},
      {"VazRltnRestructure",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const TVazTableInfo info = s.TableInfo();
         const std::u16string key = s.Name();
         const std::vector<TVazFieldSpec> fields = s.FieldSpecs();
         const std::vector<TVazKeySpec> keys = s.KeySpecs();
         const std::vector<TVazCheckSpec> checks = s.CheckSpecs();
         const std::vector<TVazIntegrityRuleSpec> rules = s.RuleSpecs();
         s.Result(VazRltnRestructure(rltn, info, key, fields, keys, checks, rules, s.Progress()));
       }},
      {"VazRltnGetCheckCount", [](TSequence& s) { s.Result(VazRltnGetCheckCount(s.Rltn())); }},
      {"VazRltnGetCheckSpec",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         TVazCheckSpec spec;
         s.Result(VazRltnGetCheckSpec(rltn, s.Short(), spec));
       }},
      {"VazRltnGetIntegrityRuleCount", [](TSequence& s) { s.Result(VazRltnGetIntegrityRuleCount(s.Rltn())); }},
      {"VazRltnGetIntegrityRuleSpec",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         TVazIntegrityRuleSpec spec;
         s.Result(VazRltnGetIntegrityRuleSpec(rltn, s.Short(), spec));
       }},
      {"VazRltnGetParentRltn",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string parent;
         std::u16string child;
         const int32_t parent_len = s.MaxLen();
         s.Result(VazRltnGetParentRltn(rltn, parent, child, parent_len, s.MaxLen()));
       }},
      {"VazRltnGetMasterLink",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string parent;
         std::u16string child;
         const int16_t master = s.AnyRltn();
         const int32_t parent_len = s.MaxLen();
         s.Result(VazRltnGetMasterLink(rltn, master, parent, child, parent_len, s.MaxLen()));
       }},
      {"VazRltnGetFullTextIndexCount", [](TSequence& s) { s.Result(VazRltnGetFullTextIndexCount(s.Rltn())); }},
      {"VazRltnGetFulltextIndexSpec",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         TVazFullTextIndexSpec spec;
         s.Result(VazRltnGetFulltextIndexSpec(rltn, s.Short(), spec));
       }},
      {"VazRltnCreateFullTextIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         TVazFullTextDefinition definition;
         s.Put(definition.IndexTable, s.Name());
         s.Put(definition.Relation, s.Name());
         s.Put(definition.FieldList, s.Name());
         s.Put(definition.ExtendedCharSet, s.Hostile());
         s.Put(definition.ContraIndex, s.Name());
         definition.ContraIndexIsAnsi = s.Bool();
         s.Put(definition.MaskField, s.Name());
         definition.MaxReference = s.Int();
         definition.WorkStep = s.Int();
         definition.UseExistingIndexTable = s.Bool();
         definition.IncludeNewWords = s.Bool();
         definition.ScanHtml = s.Bool();
         definition.ScanRTF = s.Bool();
         definition.MinimalMode = s.Bool();
         s.Result(VazRltnCreateFullTextIndex(rltn, definition, s.Progress()));
       }},
      {"VazRltnCreateFullTextIndex2",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const std::u16string name = s.Name();
         const std::u16string fields = s.in.Bool() ? std::u16string(u"MEGNEV") : s.Name();
         std::u16string dictionary = s.in.Bool() ? std::u16string(u"Dict") : s.Name();
         // The table's own name as its dictionary.
         if (Skipped("fulltext_own_dictionary") && (dictionary == u"T" || dictionary == u"U" || dictionary == u"t" ||
                                                    dictionary == u"T.vazt" || dictionary.find(u'T') == 0 ||
                                                    dictionary.find(u'U') == 0 || dictionary.find(u't') == 0))
           dictionary = u"Dict";
         const std::u16string separators = s.in.Bool() ? std::u16string(u" ,.") : s.Hostile();
         // Its address serves as the pointer argument of the call and lives only as long as the
         // call does. The Progress2 callbacks of this file do not read it.
         int token = 0;
         s.Result(VazRltnCreateFullTextIndex2(rltn, name, fields, dictionary, separators, s.Progress2(), &token));
       }},
      {"VazRltnRefreshFullTextIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const std::u16string name = s.Name();
         int token = 0;
         s.Result(VazRltnRefreshFullTextIndex(rltn, name, s.Progress2(), &token));
       }},
      {"VazRltnDeleteFulltextIndex",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         s.Result(VazRltnDeleteFulltextIndex(rltn, s.Name()));
       }},
      {"VazRltnFullTextIndexGetIndexNames",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string names;
         s.Result(VazRltnFullTextIndexGetIndexNames(rltn, names, s.MaxLen()));
       }},
      {"VazRltnFullTextIndexGetRelationNames",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         std::u16string names;
         const int16_t index = s.AnyRltn();
         s.Result(VazRltnFullTextIndexGetRelationNames(rltn, index, names, s.MaxLen()));
       }},
      // ---- table: handles and columns ----
      {"VazTableCreate",
       [](TSequence& s) {
         const int16_t rltn = s.Rltn();
         const int16_t table = VazTableCreate(rltn, s.Name());
         s.Result(table);
         TSequence::Keep(s.tables, table);
       }},
      {"VazTableDelete", [](TSequence& s) { s.Result(VazTableDelete(s.Table())); }},
      {"VazTableGetRltnHdl",
       [](TSequence& s) {
         const int16_t rltn = VazTableGetRltnHdl(s.Table());
         s.Result(rltn);
         TSequence::Keep(s.relations, rltn);
       }},
      {"VazTableGetRltnName",
       [](TSequence& s) {
         const int16_t table = s.Table();
         std::u16string name;
         const int32_t max_len = s.MaxLen();
         s.Result(VazTableGetRltnName(table, name, max_len, s.Bool()));
       }},
      {"VazTableGetRltnVersion", [](TSequence& s) { s.Result(VazTableGetRltnVersion(s.Table())); }},
      {"VazTableSetOnChange",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableSetOnChange(table, s.in.Bool() ? nullptr : TableChanged));
       }},
      {"VazTableCreateRelTable",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         const std::vector<uint8_t> record = s.Buffer(size);
         // The record is read up to the relation's record size: only a
         // buffer of that room, or none, is a fair argument.
         const bool own = s.in.Bool() || record.size() < 8192;
         // In spite of its name, own is true when no record is passed. A pointer goes in only when
         // the 8192-byte size was drawn and the preceding bit was 0; otherwise the call gets null.
         const int16_t rel = VazTableCreateRelTable(table, own ? nullptr : record.data(), s.Name());
         s.Result(rel);
         TSequence::Keep(s.tables, rel);
       }},
      {"VazTableLink",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t master = s.AnyTable();
         const int32_t rec_no = s.Int();
         // Half of the links join U's TID to T's ID, the pair that the template's rows are laid
         // out for. The rest are arbitrary texts for the link parser.
         const std::u16string link = s.in.Bool() ? std::u16string(u"$TID[TID]=$ID[ID]") : s.Text();
         s.Result(VazTableLink(table, master, rec_no, link, s.in.Bool() ? std::u16string() : s.Name()));
       }},
      {"VazTableGetNumFields", [](TSequence& s) { s.Result(VazTableGetNumFields(s.Table())); }},
      {"VazTableGetFieldSpec",
       [](TSequence& s) {
         const int16_t table = s.Table();
         TVazFieldSpec spec;
         s.Result(VazTableGetFieldSpec(table, s.Short(), spec));
       }},
      {"VazTableGetFieldNo",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableGetFieldNo(table, s.Name()));
       }},
      {"VazTableGetDataType",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableGetDataType(table, s.Short()));
       }},
      {"VazTableGetEnumValue",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         s.Result(VazTableGetEnumValue(table, field, s.Name()));
       }},
      {"VazTableGetRecordSize", [](TSequence& s) { s.Result(VazTableGetRecordSize(s.Table())); }},
      {"VazTableCanModify", [](TSequence& s) { s.Result(VazTableCanModify(s.Table())); }},
      {"VazTableGetAccess",
       [](TSequence& s) {
         const int16_t table = s.Table();
         std::u16string access;
         s.Result(VazTableGetAccess(table, access, s.MaxLen()));
       }},
      {"VazTableGetUsage",
       [](TSequence& s) {
         auto usage = std::make_unique<TVazTableUsage>();
         s.Result(VazTableGetUsage(s.Table(), *usage));
       }},
      // ---- table: navigation ----
      {"VazTableFirst", [](TSequence& s) { s.Result(VazTableFirst(s.Table())); }},
      {"VazTableLast", [](TSequence& s) { s.Result(VazTableLast(s.Table())); }},
      {"VazTableMoveBy",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableMoveBy(table, s.Int()));
       }},
      {"VazTableGetRecNo", [](TSequence& s) { s.Result(VazTableGetRecNo(s.Table())); }},
      {"VazTableSetRecNo",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableSetRecNo(table, s.Int()));
       }},
      {"VazTableGetSequenceNo", [](TSequence& s) { s.Result(VazTableGetSequenceNo(s.Table())); }},
      {"VazTableSetSequenceNo",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableSetSequenceNo(table, s.Int()));
       }},
      {"VazTableIsSequenced", [](TSequence& s) { s.Result(VazTableIsSequenced(s.Table())); }},
      {"VazTableGetRowCount", [](TSequence& s) { s.Result(VazTableGetRowCount(s.Table())); }},
      {"VazTableRefresh",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableRefresh(table, s.Bool()));
       }},
      {"VazTableCompareBookmarks",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string index = s.in.Bool() ? std::u16string() : s.Name();
         const int32_t first = s.Int();
         s.Result(VazTableCompareBookmarks(table, index, first, s.Int()));
       }},
      {"VazTableStepAndGetRecord",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const auto step = static_cast<TVazStep>(s.in.U8() % 3);
         const int32_t delta = s.Int();
         int32_t size = 0;
         std::vector<uint8_t> buffer = s.Buffer(size);
         int16_t fetch = 0;
         int32_t rec_no = 0;
         s.Result(VazTableStepAndGetRecord(table, step, delta, TSequence::DataOrNil(buffer), size, fetch, rec_no));
       }},
      // ---- table: order, range, filter ----
      {"VazTableSetIndex",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string index = s.Name();
         s.Result(VazTableSetIndex(table, index, s.Bool()));
       }},
      {"VazTableSetSortOrder",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableSetSortOrder(table, s.in.Bool() ? s.Name() : s.Text()));
       }},
      {"VazTableSetRange",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         const std::vector<uint8_t> lower = s.Buffer(size);
         // Both bounds have the room the call is told of.
         const std::vector<uint8_t> upper(lower.size(), s.in.U8());
         const int32_t start = s.Int();
         s.Result(VazTableSetRange(table, TSequence::DataOrNil(lower), s.in.Bool() ? nullptr : TSequence::DataOrNil(upper),
                                   size, start, s.Int()));
       }},
      {"VazTableClearRange", [](TSequence& s) { s.Result(VazTableClearRange(s.Table())); }},
      {"VazTableSetSQLFilter",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string filter = s.Filter();
         // Half of the modes are one of 65, 81, 97 and 113: a byte of 6 gives 6 % 4 = 2 and so 65
         // + 32 = 97. The others may be any 16-bit number.
         const int16_t mode = s.in.Bool() ? static_cast<int16_t>(65 + 16 * (s.in.U8() % 4)) : s.Short();
         s.Result(VazTableSetSQLFilter(table, filter, mode, s.Bool()));
       }},
      {"VazTableActivateFilter",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableActivateFilter(table, s.Bool()));
       }},
      {"VazTableSetWordFilter",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string index = s.Name();
         // N00001 stands in the template's row with i = 8, so a word search can find something as
         // long as that row is there.
         const std::u16string words = s.in.Bool() ? std::u16string(u"N00001") : s.Text();
         s.Result(VazTableSetWordFilter(table, index, words, s.Short()));
       }},
      {"VazTableMarkFullText",
       [](TSequence& s) {
         const int16_t table = s.Table();
         TVazFullTextSearch search;
         s.Put(search.IndexTable, s.Name());
         s.Put(search.RelationList, s.Name());
         s.Put(search.Expression, s.Text());
         s.Put(search.ExtendedCharSet, s.Hostile());
         // Runs over the array as the record declares it, one byte for each entry, so a change of
         // its length also changes how much input this operation takes.
         for (uint8_t& op : search.Operators) op = s.in.U8();
         search.Mask = s.Short();
         const bool and_marks = s.Bool();
         s.Result(VazTableMarkFullText(table, search, and_marks, s.Progress()));
       }},
      // ---- table: records ----
      {"VazTableGetRecord",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         std::vector<uint8_t> buffer = s.Buffer(size);
         s.Result(VazTableGetRecord(table, TSequence::DataOrNil(buffer), size));
       }},
      {"VazTableSetRecord",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         const std::vector<uint8_t> buffer = s.Buffer(size);
         s.Result(VazTableSetRecord(table, TSequence::DataOrNil(buffer), size));
       }},
      {"VazTableAppend", [](TSequence& s) { s.Result(VazTableAppend(s.Table())); }},
      {"VazTableAppendDuplicate", [](TSequence& s) { s.Result(VazTableAppendDuplicate(s.Table())); }},
      {"VazTableAppendLinked",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableAppendLinked(table, s.AnyTable()));
       }},
      {"VazTableAppendConfirm", [](TSequence& s) { s.Result(VazTableAppendConfirm(s.Table())); }},
      {"VazTableAppendCancel", [](TSequence& s) { s.Result(VazTableAppendCancel(s.Table())); }},
      {"VazTableEdit", [](TSequence& s) { s.Result(VazTableEdit(s.Table())); }},
      {"VazTableEditHeld",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         const std::vector<uint8_t> held = s.Buffer(size);
         bool current = false;
         s.Result(VazTableEditHeld(table, TSequence::DataOrNil(held), size, current));
       }},
      {"VazTableEditConfirm", [](TSequence& s) { s.Result(VazTableEditConfirm(s.Table())); }},
      {"VazTableEditCancel", [](TSequence& s) { s.Result(VazTableEditCancel(s.Table())); }},
      {"VazTableDeleteRecord", [](TSequence& s) { s.Result(VazTableDeleteRecord(s.Table())); }},
      {"VazTableEmpty", [](TSequence& s) { s.Result(VazTableEmpty(s.Table())); }},
      {"VazTableGetAutoNo", [](TSequence& s) { s.Result(VazTableGetAutoNo(s.Table())); }},
      {"VazTableSetAutoNo",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableSetAutoNo(table, s.Int()));
       }},
      {"VazTableSetNextRecordId",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         s.Result(VazTableSetNextRecordId(table, field, s.Int()));
       }},
      {"VazTableGetLinkInfo1",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         const int32_t id = s.Int();
         std::u16string info;
         s.Result(VazTableGetLinkInfo1(table, field, id, info, s.MaxLen()));
       }},
      {"VazTableFindLinkedRecordId",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         int16_t kind = 0;
         s.Result(VazTableFindLinkedRecordId(table, field, s.Text(), kind));
       }},
      {"VazTableChangeRelEntry",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int32_t prim = s.Int();
         const int32_t old_no = s.Int();
         s.Result(VazTableChangeRelEntry(table, prim, old_no, s.Int()));
       }},
      // ---- table: marks ----
      {"VazTableAddMark",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableAddMark(table, s.Int()));
       }},
      {"VazTableRemoveMark",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableRemoveMark(table, s.Int()));
       }},
      {"VazTableIsMarked",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableIsMarked(table, s.Int()));
       }},
      {"VazTableUnmark", [](TSequence& s) { s.Result(VazTableUnmark(s.Table())); }},
      {"VazTableGotoMark",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int32_t delta = s.Int();
         s.Result(VazTableGotoMark(table, delta, s.Bool()));
       }},
      {"VazTableDeleteMarkedRecs",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const components::TVazProgressFunc progress = s.Progress();
         s.Result(VazTableDeleteMarkedRecs(table, progress, s.Bool()));
       }},
      // ---- table: search, locks, blobs, replacement ----
      {"VazTableLocateRec2",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string index = s.Name();
         int32_t size = 0;
         const std::vector<uint8_t> record = s.Buffer(size);
         // The key is computed from a whole record: a buffer smaller than
         // the record is no fair argument.
         if (record.size() < 8192) return;
         // Reached only with a buffer of 8192 bytes, one of the ten sizes, so most draws of this
         // operation end without a call. Such a draw has noted a table handle, but Result() never
         // sees it.
         bool exact = false;
         s.Result(VazTableLocateRec2(table, index, record.data(), s.Int(), exact));
       }},
      {"VazTableLocateRec3",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string condition = s.Filter();
         s.Result(VazTableLocateRec3(table, condition, s.Short()));
       }},
      {"VazTableLock",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const auto type = static_cast<int16_t>(s.in.U8() % 4);
         // A wait is bounded by the lock-wait tries, which the sequence
         // keeps short.
         s.Result(VazTableLock(table, type, s.in.U8() % 4 == 0 ? 1 : 0));
       }},
      {"VazTableUnlock",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableUnlock(table, static_cast<int16_t>(s.in.U8() % 4)));
       }},
      {"VazTableSetBlob",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         int32_t size = 0;
         const std::vector<uint8_t> blob = s.Buffer(size);
         s.Result(VazTableSetBlob(table, field, TSequence::DataOrNil(blob), size));
       }},
      {"VazTableInitGetBlob",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const int16_t field = s.Short();
         int16_t type = 0;
         s.Result(VazTableInitGetBlob(table, field, s.Int(), type));
       }},
      {"VazTablePerformGetBlob",
       [](TSequence& s) {
         const int16_t table = s.Table();
         int32_t size = 0;
         std::vector<uint8_t> blob = s.Buffer(size);
         s.Result(VazTablePerformGetBlob(table, TSequence::DataOrNil(blob), size));
       }},
      {"VazTableReplace",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string selection = s.Filter();
         const std::u16string replacement = s.in.Bool() ? std::u16string(u"ARA = ARA * 2") : s.Text();
         const components::TVazProgressFunc progress = s.Progress();
         s.Result(VazTableReplace(table, selection, replacement, progress, s.Bool()));
       }},
      {"VazTableCheckReplacement",
       [](TSequence& s) {
         const int16_t table = s.Table();
         s.Result(VazTableCheckReplacement(table, s.Text()));
       }},
      // ---- table: import and export ----
      {"VazTableExportToVaz",
       [](TSequence& s) {
         const int16_t table = s.Table();
         // "Exp" is also the favoured source of VazTableImportFromVaz, so an export here can feed
         // an import later in the same sequence.
         const std::u16string path = s.in.Bool() ? std::u16string(u"Exp") : s.Name();
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         s.Result(VazTableExportToVaz(table, path, columns, condition, s.Progress()));
       }},
      {"VazTableExportToText",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string path = s.Path();
         // Any byte may be the quote or the separator: zero, a digit or a line end as well, and
         // both may be the same. The import from text draws them the same way, but by itself, so a
         // file may be read with other signs than it was written with.
         const char quote = static_cast<char>(s.in.U8());
         const char separator = static_cast<char>(s.in.U8());
         const bool column_row = s.Bool();
         const auto char_set = static_cast<TVazCharSet>(s.in.U8() % 3);
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         s.Result(VazTableExportToText(table, path, quote, separator, column_row, char_set, columns, condition,
                                       s.Progress()));
       }},
      {"VazTableExportToDBase",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string path = s.Path();
         const auto char_set = static_cast<TVazCharSet>(s.in.U8() % 3);
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         s.Result(VazTableExportToDBase(table, path, char_set, columns, condition, s.Progress()));
       }},
      {"VazTableExportToXml",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string path = s.Path();
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         s.Result(VazTableExportToXml(table, path, columns, condition, s.Progress()));
       }},
      {"VazTableImportFromVaz",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string source = s.in.Bool() ? std::u16string(u"Exp") : s.Name();
         const std::u16string key = s.Name();
         // Gives -1 to 4, as in the two imports below.
         const int16_t mode = static_cast<int16_t>(s.in.U8() % 6 - 1);
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         const bool keep_ids = s.Bool();
         int32_t problems = 0;
         s.Result(VazTableImportFromVaz(table, source, key, 0, mode, columns, condition, false, keep_ids, s.Progress(),
                                        problems));
       }},
      {"VazTableImportFromText",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string path = s.Path();
         const int16_t mode = static_cast<int16_t>(s.in.U8() % 6 - 1);
         const char quote = static_cast<char>(s.in.U8());
         const char separator = static_cast<char>(s.in.U8());
         const bool column_row = s.Bool();
         const auto char_set = static_cast<TVazCharSet>(s.in.U8() % 3);
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         const bool keep_ids = s.Bool();
         int32_t problems = 0;
         s.Result(VazTableImportFromText(table, path, mode, quote, separator, column_row, char_set, columns, condition,
                                         false, keep_ids, s.Progress(), problems));
       }},
      {"VazTableImportFromDBase",
       [](TSequence& s) {
         const int16_t table = s.Table();
         const std::u16string path = s.Path();
         const int16_t mode = static_cast<int16_t>(s.in.U8() % 6 - 1);
         const auto char_set = static_cast<TVazCharSet>(s.in.U8() % 3);
         const std::vector<int16_t> columns = s.Columns();
         const std::u16string condition = s.in.Bool() ? std::u16string() : s.Filter();
         const bool keep_ids = s.Bool();
         int32_t problems = 0;
         s.Result(VazTableImportFromDBase(table, path, mode, char_set, columns, condition, false, keep_ids,
                                          s.Progress(), problems));
       }},
      // ---- statement ----
      {"VazStmtSetSqlText",
       [](TSequence& s) {
         const int16_t stmt = s.Stmt();
         s.Result(VazStmtSetSqlText(stmt, s.Sql()));
       }},
      {"VazStmtAddParam",
       [](TSequence& s) {
         const int16_t stmt = s.Stmt();
         // Half of the names are P or N, the parameters that occur in SqlTexts(). Without this
         // bias a statement with a parameter would hardly ever be run with its value set.
         const std::u16string name = s.in.Bool() ? std::u16string(s.in.Bool() ? u"P" : u"N") : s.Name();
         const int16_t type = s.in.Bool() ? static_cast<int16_t>(s.in.U8() % 24 - 1) : s.Short();
         s.Result(VazStmtAddParam(stmt, name, type, s.Int()));
       }},
      {"VazStmtClearParams", [](TSequence& s) { s.Result(VazStmtClearParams(s.Stmt())); }},
      {"VazStmtSetParam",
       [](TSequence& s) {
         const int16_t stmt = s.Stmt();
         const std::u16string name = s.in.Bool() ? std::u16string(s.in.Bool() ? u"P" : u"N") : s.Name();
         // C00002 is the CIKKSZ of the template's second row, so "CIKKSZ = :P" finds a row while
         // that one is unchanged.
         const std::u16string value = s.in.Bool() ? std::u16string(u"C00002") : s.Text();
         s.Result(VazStmtSetParam(stmt, name, value, s.in.Bool() ? -1 : s.Int()));
       }},
      {"VazStmtPrepare",
       [](TSequence& s) {
         const int16_t stmt = s.Stmt();
         s.Result(VazStmtPrepare(stmt, s.in.Bool() ? static_cast<int16_t>(s.in.U8() % 4) : s.Short()));
       }},
      {"VazStmtExecute",
       [](TSequence& s) {
         const int16_t stmt = s.Stmt();
         // A statement can create a table too, so the shape that guards VazSessCreateTable is
         // honoured here as well. The session is looked up through the statement, since no session
         // handle is drawn. StatementList() is tested for null first.
         if (StatementList() != nullptr && WithoutDatabase(StatementList()->SessionHdl(stmt)) &&
             Skipped("create_table_without_database"))
           return;
         s.Result(VazStmtExecute(stmt));
       }},
      {"VazStmtCreateResultTableHdl",
       [](TSequence& s) {
         const int16_t table = VazStmtCreateResultTableHdl(s.Stmt());
         s.Result(table);
         TSequence::Keep(s.tables, table);
       }},
      {"VazStmtGetErrorPos",
       [](TSequence& s) {
         int32_t row = 0;
         int32_t col = 0;
         s.Result(VazStmtGetErrorPos(s.Stmt(), row, col));
       }},
      {"VazStmtUnprepare", [](TSequence& s) { s.Result(VazStmtUnprepare(s.Stmt())); }},
      {"VazStmtDelete", [](TSequence& s) { s.Result(VazStmtDelete(s.Stmt())); }},
      // ---- jobs ----
      {"RunProcedure",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::vector<int16_t> tables = s.TableList();
         const int32_t object = s.Int();
         const std::u16string units = s.Name();
         const std::u16string procedure = s.Name();
         s.Result(RunProcedure(sess, object, tables, units, procedure, static_cast<int16_t>(s.in.U8() % 4)));
       }},
      {"ProgramModuleNames", [](TSequence& s) { (void)ProgramModuleNames(s.Sess()); }},
      {"EvaluateExpression",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::vector<int16_t> tables = s.TableList();
         const int32_t object = s.Int();
         const auto type = static_cast<int16_t>(s.in.U8() % 24);
         // Tokens are what VazSessTokenize wrote, or none at all.
         const std::string* tokens = s.tokens.empty() || s.in.U8() % 5 == 0 ? nullptr : &s.tokens[s.in.Pick(s.tokens.size())];
         // A zeroed block of fixed size, whose length is passed along with it, so that the engine
         // knows how much room there is for the value.
         std::vector<uint8_t> result(64, 0);
         s.Result(EvaluateExpression(sess, object, tables, type, tokens != nullptr ? tokens->data() : nullptr,
                                     result.data(), static_cast<int32_t>(result.size())));
       }},
      {"EvaluateCondition",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         const std::vector<int16_t> tables = s.TableList();
         const int32_t object = s.Int();
         // With no stored tokens the test stops at empty() and takes no byte; otherwise one draw
         // in five passes null. The pointer into the vector holds for the call, as nothing is
         // added to it meanwhile.
         const std::string* tokens = s.tokens.empty() || s.in.U8() % 5 == 0 ? nullptr : &s.tokens[s.in.Pick(s.tokens.size())];
         s.Result(EvaluateCondition(sess, object, tables, tokens != nullptr ? tokens->data() : nullptr));
       }},
      {"LoadProgramFile", [](TSequence& s) { (void)LoadProgramFile(s.Sess(), s.Path()); }},
      {"LoadProgramUnit", [](TSequence& s) { (void)LoadProgramUnit(s.Sess(), s.Name()); }},
      {"GetContextClassId", [](TSequence& s) { (void)GetContextClassId(s.Sess(), s.Short()); }},
      {"ReleaseTableHdlList",
       [](TSequence& s) {
         const int16_t sess = s.Sess();
         (void)ReleaseTableHdlList(sess, s.TableList());
       }},
      {"SetPrintCtlProcs",
       [](TSequence& s) {
         // No session is named here, so what is installed is not tied to one. The lambdas capture
         // nothing and become plain functions, so they stay valid after this operation has
         // returned.
         if (s.in.Bool())
           SetPrintCtlProcs(nullptr, nullptr, nullptr, nullptr);
         else
           SetPrintCtlProcs([] { return int16_t{0}; }, [] { return int16_t{0}; }, [](int16_t) { return int16_t{0}; },
                            [] {});
       }},
      {"SetPrintProcs",
       [](TSequence& s) {
         if (s.in.Bool()) {
           SetPrintProcs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
           return;
         }
         // Stubs that answer at once. Those with reference parameters fill both, so that code
         // asking for a size gets a definite, positive number and not whatever was in the
         // variable.
         SetPrintProcs([](int32_t& a, int32_t& b) { a = b = 300; }, [](int32_t& a, int32_t& b) { a = b = 1000; },
                       [](int32_t, int32_t, std::u16string_view) {}, [](int32_t& a, int32_t& b) { a = b = 10; },
                       [](std::u16string_view, int32_t, int32_t& a, int32_t& b) { a = b = 10; },
                       [](int16_t, int16_t) { return int16_t{0}; }, [](int16_t, int16_t) { return int16_t{0}; },
                       [](const void*, int32_t, TVazBlobFormat, int16_t, int16_t, int16_t, int16_t) {
                         return int16_t{0};
                       });
       }},
  };
  return operations;
}

// ---- the database every sequence starts from -------------------------------------------------

std::filesystem::path g_root;
// Written only by MakeTemplate and copied from by each sequence. No sequence opens it, so a
// damaged copy cannot spoil the next start.
std::filesystem::path g_template;

// Runs at process exit, where an exception from the handler would end in std::terminate; the
// overload with an error code does not throw for a file that cannot be removed.
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

void MakeTemplate() {
  // Must be a writable array ending in six X signs, because mkdtemp puts the real name into it in
  // place.
  char pattern[] = "/tmp/quendaril-interface-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) FuzzFinding("cannot make a temporary directory");
  // Copied into the global path, as the array is gone when the function returns. g_root was
  // constructed before the exit handler is registered, so the handler runs before g_root is
  // destroyed.
  g_root = made;
  // A child forked per sequence ends with _exit and leaves it to the parent.
  std::atexit(RemoveRoot);
  g_template = g_root / "template";
  std::filesystem::create_directories(g_template);
  // The interface is brought up just for building the template and taken down at the end of this
  // function. RunInterfaceSequence has a matching pair of its own for each sequence.
  VazInterfaceInitialize();
  const int16_t sess = VazCreateSession(u"");
  if (VazSessOpenDb(sess, Utf8ToUtf16(g_template.string()), u"", u"", 0, 0) != 0)
    FuzzFinding("cannot open the template database");
  // Builds the description of one field. The copies write no closing zero and rely on the record's
  // arrays being zero from the start. A field of type 9 also gets "ID" as its SelectOrLink, which
  // spares the two tables below from stating it.
  auto field = [](const char16_t* name, int16_t type, int32_t param, uint16_t options = 0x20) {
    TVazFieldSpec spec;
    std::u16string_view text(name);
    std::copy(text.begin(), text.end(), spec.Name);
    spec.FldType = type;
    spec.Param = param;
    spec.Options = static_cast<uint8_t>(options);
    if (type == 9) std::copy_n(u"ID", 2, spec.SelectOrLink);
    return spec;
  };
  TVazTableInfo info;
  std::copy_n(u"T", 1, info.FileName);
  info.Level = 6;
  info.Capacity = 20;
  // The queries, filters, names and link texts above use these field names, so they have to change
  // together. The several types are there so that different record operations find something to
  // work on.
  const TVazFieldSpec t_fields[] = {field(u"CIKKSZ", 18, 20, 0), field(u"MEGNEV", 18, 40), field(u"ARA", 3, 2),
                                    field(u"LEIR", 19, 0),       field(u"ID", 9, 0, 0),    field(u"KEP", 11, 0),
                                    field(u"DB", 16, 0)};
  TVazKeySpec key;
  key.IsPrimaryKey = true;
  std::copy_n(u"CIKKSZ", 6, key.Name);
  std::copy_n(u"CIKKSZ", 6, key.Fields);
  if (VazSessCreateTable(sess, info, u"", t_fields, std::span(&key, 1), {}, {}) != 0)
    FuzzFinding("cannot create the template table T");
  TVazTableInfo u_info;
  std::copy_n(u"U", 1, u_info.FileName);
  u_info.Level = 6;
  u_info.Capacity = 20;
  const TVazFieldSpec u_fields[] = {field(u"ID", 9, 0, 0), field(u"TID", 16, 0), field(u"NEV", 18, 30)};
  if (VazSessCreateTable(sess, u_info, u"", u_fields, {}, {}, {}) != 0)
    FuzzFinding("cannot create the template table U");
  // Opened with the same rights as in RunInterfaceSequence. The result is not tested here: a
  // failed open gives an error code, and creating the index with that as its handle is then
  // expected to fail and be reported.
  const int16_t t = VazSessOpenTable(sess, u"T", u"", 15, false, false);
  if (VazRltnCreateIndex(t, u"MEGNEV", u"MEGNEV", false, 0, nullptr) != 0) FuzzFinding("cannot index T");
  const int16_t stmt = VazSessCreateStatement(sess);
  // Makes eight rows in which the text columns run against each other: i = 1 gives C00001, N00008,
  // ARA 10 and DB 1, and i = 8 gives C00008, N00001, ARA 80 and DB 8. Order by MEGNEV is therefore
  // the reverse of order by CIKKSZ, so a mix-up of the two indexes shows.
  for (int i = 1; i <= 8; ++i) {
    std::u16string insert = u"INSERT INTO T (CIKKSZ, MEGNEV, ARA, DB) VALUES ('C0000" + Utf8ToUtf16(std::to_string(i)) +
                            u"', 'N0000" + Utf8ToUtf16(std::to_string(9 - i)) + u"', " +
                            Utf8ToUtf16(std::to_string(i * 10)) + u", " + Utf8ToUtf16(std::to_string(i)) + u")";
    // Setting the text and preparing it answer 0 when they work, but executing an insert must
    // answer 1. The || stops at the first step that fails, so a statement that was not prepared is
    // not executed.
    if (VazStmtSetSqlText(stmt, insert) != 0 || VazStmtPrepare(stmt, 2) != 0 || VazStmtExecute(stmt) != 1)
      FuzzFinding("cannot fill the template table T");
  }
  // TID becomes i % 3 + 1, that is 2, 3, 1, 2 for the rows n1 to n4. The value 2 occurs twice, so
  // a link or join can meet more than one row of U for one row of T.
  for (int i = 1; i <= 4; ++i) {
    std::u16string insert = u"INSERT INTO U (TID, NEV) VALUES (" + Utf8ToUtf16(std::to_string(i % 3 + 1)) + u", 'n" +
                            Utf8ToUtf16(std::to_string(i)) + u"')";
    if (VazStmtSetSqlText(stmt, insert) != 0 || VazStmtPrepare(stmt, 2) != 0 || VazStmtExecute(stmt) != 1)
      FuzzFinding("cannot fill the template table U");
  }
  // The session goes before the interface does, and both before the first copy is taken, so that
  // the files are not copied while the template is in use.
  VazSessDelete(sess);
  VazInterfaceFinalize();
}

// Adds up over the sequences of this process. A forked child counts in its own memory, so its
// numbers do not come back to the parent by this variable.
TInterfaceStats g_stats;

}  // namespace

// The order is that of Operations(), which makes the names line up with the two vectors in
// InterfaceStats().
std::vector<std::string> InterfaceOperationNames() {
  std::vector<std::string> names;
  for (const TOperation& op : Operations()) names.emplace_back(op.Name);
  return names;
}

std::vector<std::string> InterfaceShapeNames() { return ShapeNames(); }

// Returns the live counters, not a copy, so a caller that holds the reference sees them change
// with the next sequence. The vectors are empty until the first sequence has run.
const TInterfaceStats& InterfaceStats() { return g_stats; }

// Safe to call repeatedly: the static is initialised once, and later calls do nothing. A process
// that forks a child per sequence should call it beforehand, as the children then inherit the
// finished template; otherwise each child would have to build one of its own.
void PrepareInterfaceSequences() {
  static const bool made = [] {
    // Comes first so that the external tables are installed by the time MakeTemplate brings up the
    // interface and opens a session.
    InstallExternalTables();
    MakeTemplate();
    return true;
  }();
  (void)made;
}

// Runs one input from a fresh database to clean-up. What a sequence does depends on its bytes and
// on the skip list; the database, the handles and the working directory all start anew. The
// directory name is fixed, so processes that share one g_root must not run this at the same time.
void RunInterfaceSequence(const uint8_t* data, size_t size) {
  PrepareInterfaceSequences();
  const std::vector<TOperation>& operations = Operations();
  // Sized here and not in a constructor, because the length comes from the list of operations.
  // Later sequences find the vectors filled and go on counting.
  if (g_stats.CallsPerOperation.empty()) {
    g_stats.CallsPerOperation.assign(operations.size(), 0);
    g_stats.ReachedPerOperation.assign(operations.size(), 0);
  }
  // A fresh copy of the database, two levels below the sequence's own
  // directory, which is the working directory while the sequence runs.
  const std::filesystem::path sequence = g_root / "sequence";
  // Clears what a run that ended before its own clean-up may have left. This overload throws on
  // failure, and rightly so: going on over old files would make the result depend on an earlier
  // input.
  std::filesystem::remove_all(sequence);
  const std::filesystem::path work = sequence / "a" / "b";
  std::filesystem::create_directories(work / "db");
  // The target directory exists already, so the template's contents go into it and no further
  // level is made. "recursive" brings subdirectories along.
  std::filesystem::copy(g_template, work / "db", std::filesystem::copy_options::recursive);
  const std::filesystem::path kept_cwd = std::filesystem::current_path();
  // The relative names in Paths() are resolved from here, so this must come before any operation.
  // It holds for the whole process.
  std::filesystem::current_path(work);

  VazInterfaceInitialize();
  // A global of the engine, lowered so that a lock held by another session of the same sequence
  // costs little time. It is put back after the interface has been finalized.
  const int32_t kept_tries = LockWaitTries;
  LockWaitTries = 10;
  TSequence s(data, size);
  // Absolute, since g_root lies under /tmp, and so still right if something is resolved from
  // another directory.
  s.db = Utf8ToUtf16((work / "db").string());
  s.main_session = VazCreateSession(u"");
  VazSessSetSettings(s.main_session, false, false, false, 10);
  TSequence::Keep(s.sessions, s.main_session);
  if (VazSessOpenDb(s.main_session, s.db, u"", u"", 0, 0) != 0) FuzzFinding("cannot open the sequence's database");
  // Gives the pools a relation and a table handle for both T and U before the first byte is read,
  // so even a very short input can work on real records. If an open failed, Keep() would drop the
  // error code and the pools would just hold less.
  for (const char16_t* name : {u"T", u"U"}) {
    const int16_t rltn = VazSessOpenTable(s.main_session, name, u"", 15, false, false);
    TSequence::Keep(s.relations, rltn);
    TSequence::Keep(s.tables, VazTableCreate(rltn, name));
  }
  TSequence::Keep(s.statements, VazSessCreateStatement(s.main_session));

  int calls = 0;
  while (s.in.More() && calls < kMaxCalls) {
    // Takes one byte while the list has no more than 256 entries; InterfaceSeeds() relies on that.
    const size_t which = s.in.Pick(operations.size());
    const TOperation& op = operations[which];
    // The skipped pick does not count as a call, but its byte is used up, so the loop still comes
    // to an end. Its argument bytes are not, and are read as further picks.
    if (Skipped(op.Name)) continue;
    s.StartCall();
    try {
      // Operations are expected to answer with result codes, so an exception that gets this far is
      // a finding. An operation whose contract is to throw has to catch that inside its own
      // lambda.
      op.Call(s);
    } catch (const std::exception& e) {
      FuzzFinding(std::string(op.Name) + " raised: " + e.what());
    } catch (...) {
      FuzzFinding(std::string(op.Name) + " raised something");
    }
    ++calls;
    ++g_stats.CallsPerOperation[which];
    // Compared with the count of calls, this shows how often an operation got past the handle
    // check. An operation with many calls and hardly any reached has poor odds of drawing a
    // fitting handle.
    if (s.Reached()) ++g_stats.ReachedPerOperation[which];
  }
  g_stats.Calls += calls;
  ++g_stats.Sequences;

  // Finalized while the working directory is still the sequence's own, because files may be open
  // there under relative names. Only after that are the settings put back and the files removed.
  VazInterfaceFinalize();
  LockWaitTries = kept_tries;
  // Has to come before the removal below, or the process would be left in a directory that no
  // longer exists and the next current_path() would fail.
  std::filesystem::current_path(kept_cwd);
  std::error_code ignored;
  std::filesystem::remove_all(sequence, ignored);
}

std::vector<std::vector<uint8_t>> InterfaceSeeds() {
  // A seed names operations by their place in the list: the bytes after
  // each operation's byte are its arguments (zeros pick the first choice).
  const std::vector<std::string> names = InterfaceOperationNames();
  // Finds the place by name, so the seeds keep their meaning when the list is reordered. A name
  // that is gone from the list is reported and not silently replaced. The place must fit in one
  // byte, which holds as long as Pick() reads one byte for the list.
  auto index = [&](const char* name) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) FuzzFinding(std::string("no operation ") + name);
    return static_cast<uint8_t>(at - names.begin());
  };
  auto seed = [&](std::initializer_list<const char*> ops) {
    std::vector<uint8_t> bytes;
    for (const char* op : ops) {
      bytes.push_back(index(op));
      // The twelve bytes are 0, 2, 4, 1, 3, 0, 2, 4, 1, 3, 0, 2. An operation that needs fewer
      // leaves the rest as picks: after VazTableFirst has taken 0 and 2 for its handle, the 4
      // picks the fifth entry, VazCreateSession. A seed is thus a starting point for mutation and
      // no exact script.
      for (int i = 0; i < 12; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 % 5));
    }
    return bytes;
  };
  return {
      seed({"VazTableFirst", "VazTableMoveBy", "VazTableGetRecord", "VazTableEdit", "VazTableEditConfirm",
            "VazTableDelete", "VazTableFirst"}),
      seed({"VazStmtSetSqlText", "VazStmtPrepare", "VazStmtExecute", "VazStmtCreateResultTableHdl",
            "VazTableFirst", "VazStmtSetSqlText", "VazTableMoveBy", "VazStmtDelete", "VazTableRefresh"}),
      seed({"VazTableSetSQLFilter", "VazTableActivateFilter", "VazTableLast", "VazRltnRestructure",
            "VazTableRefresh", "VazSessCloseUnneededTables", "VazTableExportToDBase"}),
      seed({"VazTableAppend", "VazTableSetRecord", "VazSessCloseDb", "VazTableAppendConfirm", "VazSessDelete",
            "VazTableGetRowCount"}),
  };
}

// Hands over the runner together with its seeds. The runner answers true for any input, even an
// empty one, which just sets the database up and takes it down again.
std::vector<TFuzzTarget> InterfaceFuzzTargets() {
  return {{"interface",
           [](const uint8_t* data, size_t size) {
             RunInterfaceSequence(data, size);
             return true;
           },
           InterfaceSeeds}};
}

}  // namespace quendaril::fuzz
