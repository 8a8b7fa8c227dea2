#include "engine/foundation/mask_match.h"

#include <gtest/gtest.h>

#include <string>

namespace vaz {
namespace {

TEST(MaskMatch, MaskTable) {
  struct Case { std::u16string text, mask; bool match; } cases[] = {
      {u"Kunden.vazt", u"k*.VAZ?", true},
      {u"abc", u"a*c*", true},
      {u"abc", u"a?", false},
      {u"abc", u"", true},
      {u"", u"", true},
      {u"", u"*", true},
      {u"", u"**", false},  // only one trailing joker is allowed at the end
      {u"abc", u"abc*", true},
      {u"abc", u"abc**", false},
      {u"abc", u"*", true},
      {u"abc", u"???", true},
      {u"abc", u"????", false},
      {u"Größe", u"GRÖSSE", false},
      {u"größe", u"GRÖ?E", true},  // engine upper-casing of ö; ß stays
      {u"a.b.c", u"*.c", true},
      {u"a.b.c", u"*.b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << int(&c - cases);
}

TEST(MaskMatch, CaseAndEscape) {
  EXPECT_FALSE(MatchesMaskEx(u"ABC", u"a*", true, 0, u'*', u'?'));
  EXPECT_TRUE(MatchesMaskEx(u"abc", u"a*", true, 0, u'*', u'?'));
  EXPECT_TRUE(MatchesMaskEx(u"a*b", u"a\\*b", false, u'\\', u'*', u'?'));
  EXPECT_FALSE(MatchesMaskEx(u"axb", u"a\\*b", false, u'\\', u'*', u'?'));
  EXPECT_TRUE(MatchesMaskEx(u"A?", u"a\\?", false, u'\\', u'*', u'?'));
  EXPECT_FALSE(MatchesMaskEx(u"a", u"a\\", false, u'\\', u'*', u'?'));  // a lone escape at the end
  EXPECT_TRUE(MatchesMaskEx(u"50%", u"%!%", false, u'!', u'%', u'_'));
}

TEST(MaskMatch, ManyJokersOnALongTextAnswer) {
  // Naive backtracking would try on the order of 10000^30 ways here.
  std::u16string text(10000, u'a');
  std::u16string mask;
  for (int i = 0; i < 30; ++i) mask += u"*a";
  EXPECT_FALSE(MatchesMask(text, mask + u"b"));
  EXPECT_TRUE(MatchesMask(text, mask));
  EXPECT_TRUE(MatchesMask(text + u"b", mask + u"?"));
}

}  // namespace
}  // namespace vaz
