/*
 * Runs templates with percent placeholders against argument lists and checks both forms of the
 * formatter. One reports success and fills an output string; the other returns the result, or the
 * unchanged template if the arguments don't fit. The wide and UTF-8 versions are covered.
 */
#include "engine/foundation/format_text.h"

#include <gtest/gtest.h>

namespace vaz {
namespace {

struct FormatCase {
  const char16_t* templ;
  FormatArgs args;
  bool ok;
  const char16_t* expected;  // the result when ok
};

TEST(FormatText, TemplatesAndMismatches) {
  // An index also moves the position for what follows: after %0:s the next plain %s takes argument
  // 1, which gives b a b. A star takes its width from the arguments, so 4 and 7 give a 7 padded to
  // four places.
  const FormatCase cases[] = {
      {u"Cannot open file \"%s\"", {u"a.vazt"}, true, u"Cannot open file \"a.vazt\""},
      {u"no placeholders", {}, true, u"no placeholders"},
      {u"extra ignored: %s", {u"x", 5, u"y"}, true, u"extra ignored: x"},
      {u"%d to %d", {-5, 12}, true, u"-5 to 12"},
      {u"\"%s\" expected but \"%s\" found", {u"a", u"b"}, true, u"\"a\" expected but \"b\" found"},
      {u"100%% sure", {}, true, u"100% sure"},
      {u"[%5d|%-5d|%.3d]", {42, 42, 7}, true, u"[   42|42   |007]"},
      {u"[%6s|%-6s|%.2s]", {u"ab", u"ab", u"abcd"}, true, u"[    ab|ab    |ab]"},
      {u"%1:s %0:s %s", {u"a", u"b"}, true, u"b a b"},
      {u"%*d", {4, 7}, true, u"   7"},
      {u"%x %u", {255, -1}, true, u"FF 4294967295"},
      {u"%d", {int64_t{-9000000000}}, true, u"-9000000000"},
      {u"%d", {int16_t{-32768}}, true, u"-32768"},
      // Mismatches are reported, never half-formatted.
      {u"\"%s\" expected but \"%s\" found", {u"a"}, false, nullptr},
      {u"Value %d", {u"text"}, false, nullptr},
      {u"Name %s", {12}, false, nullptr},
      {u"%s", {}, false, nullptr},
      {u"trailing %", {}, false, nullptr},
      {u"%q", {1}, false, nullptr},
      {u"%5:s", {u"a"}, false, nullptr},
      {u"%*d", {u"w", 7}, false, nullptr},
  };
  for (const auto& c : cases) {
    std::u16string out;
    SCOPED_TRACE(std::string(c.templ, c.templ + std::char_traits<char16_t>::length(c.templ)));
    EXPECT_EQ(FormatText(c.templ, c.args, out), c.ok);
    // After a failure the content of out is left unchecked, so callers shouldn't count on it.
    if (c.ok) {
      EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(FormatTextOrTemplate(c.templ, c.args), c.ok ? c.expected : c.templ);
  }
}

TEST(FormatText, Utf8FormOfTemplateAndArguments) {
  std::string out;
  ASSERT_TRUE(FormatText("Cannot delete file \"%s\".", {std::string("\xC5\x91r.txt")}, out));
  EXPECT_EQ(out, "Cannot delete file \"\xC5\x91r.txt\".");
  // A text for %d doesn't fit, so the template comes back with its placeholder still in it.
  EXPECT_EQ(FormatTextOrTemplate("size (%d).", {"x"}), "size (%d).");
}

}  // namespace
}  // namespace vaz
