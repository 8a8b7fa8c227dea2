#include "engine/languages/raz_printout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
namespace {

// A host that records what the printout asks of it. Every character is
// kCharWidth wide and every piece line_height high.
struct RecordingHost {
  static constexpr int32_t kCharWidth = 10;
  int32_t line_height = 10;

  int32_t sheet_width = 200;
  int32_t sheet_height = 100;
  int sheet_size_calls = 0;
  std::vector<std::string> events;  // "x,y text", "new page", "font ..."

  void Attach(TRazPrintout& p) {
    p.SetOnPrintString([this](int32_t x, int32_t y, std::u16string_view str) {
      events.push_back(std::to_string(x) + "," + std::to_string(y) + " " + Utf16ToUtf8(str));
    });
    p.SetOnMeasureString([this](std::u16string_view str, int32_t start, int32_t count, int32_t& w, int32_t& h) {
      EXPECT_GE(start, 1);
      EXPECT_LE(start - 1 + count, static_cast<int32_t>(str.size()));
      w = count * kCharWidth;
      h = line_height;
    });
    p.SetOnNewPage([this] { events.emplace_back("new page"); });
    p.SetOnGetSheetSize([this](int32_t& w, int32_t& h) {
      ++sheet_size_calls;
      w = sheet_width;
      h = sheet_height;
    });
    p.SetOnSetFont([this](std::u16string_view face, int16_t size, bool bold, bool italic, bool underline) {
      events.push_back("font " + Utf16ToUtf8(face) + " " + std::to_string(size) + (bold ? " b" : "") +
                       (italic ? " i" : "") + (underline ? " u" : ""));
    });
  }
};

using Events = std::vector<std::string>;

// A printout on a recording host with its document started.
struct StartedDocument {
  StartedDocument() {
    host.Attach(printout);
    printout.StartDocument();
  }
  StartedDocument(const StartedDocument&) = delete;
  StartedDocument& operator=(const StartedDocument&) = delete;

  RecordingHost host;
  TRazPrintout printout;
};

class RazPrintoutTest : public ::testing::Test {
 protected:
  void Start(int32_t sheet_width = 200, int32_t sheet_height = 100) {
    host.sheet_width = sheet_width;
    host.sheet_height = sheet_height;
    host.Attach(p);
    p.StartDocument();
  }
  void Text(std::u16string text, int32_t width = 0, TRazJustification justification = tjuLeft) {
    p.AddTextComponent(std::move(text), justification, width, 0, 0);
  }
  // Takes the recorded events, leaving none.
  Events Take() { return std::exchange(host.events, {}); }

  RecordingHost host;
  TRazPrintout p;
};

TEST_F(RazPrintoutTest, StartDocumentResetsMarginsAndBeginsTheFirstPage) {
  p.SetLeftMargin(30);
  p.SetTopMargin(40);
  p.SetFooterHeight(5);
  Start();
  EXPECT_EQ(p.CurrentPageNo(), 1);
  EXPECT_EQ(p.CurrentLineNo(), 1);
  EXPECT_EQ(p.CurrentPageHeight(), 0);
  EXPECT_EQ(host.sheet_size_calls, 1);
  EXPECT_EQ(p.FooterHeight(), 5);
  p.StartBand();
  Text(u"ab");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 ab"}));

  // A second document starts over on page 1 with the margins at 0 again.
  p.SetLeftMargin(30);
  p.StartDocument();
  EXPECT_EQ(p.CurrentPageNo(), 1);
  p.StartBand();
  Text(u"cd");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 cd"}));
}

TEST_F(RazPrintoutTest, BandPlacesTextsSideBySideAndLineBreaksBelowTheHighestColumn) {
  Start();
  p.StartBand();
  Text(u"Hello");
  Text(u"World");
  p.AddLineBreakComponent();
  Text(u"aaaa bbbb", 50);  // two lines in its column
  Text(u"x");
  p.AddLineBreakComponent();
  Text(u"Next");
  p.AddLineBreakComponent();
  EXPECT_EQ(p.ComponentCount(), 8);
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 Hello", "50,0 World", "0,10 aaaa", "0,20 bbbb", "50,10 x", "0,30 Next"}));
  EXPECT_EQ(p.CurrentLineNo(), 4);
  EXPECT_EQ(p.CurrentPageHeight(), 40);
  // Completed lines are dropped; the next band starts with an empty list.
  EXPECT_EQ(p.ComponentCount(), 0);

  // A text that reaches the right edge sends the next one to a new line.
  p.StartBand();
  Text(u"01234567890123456789");  // 200 of 200
  Text(u"ab");
  Text(u"cd");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,40 01234567890123456789", "0,50 ab", "20,50 cd"}));
}

TEST_F(RazPrintoutTest, JustificationPlacesTheLineInItsColumn) {
  struct Case {
    TRazJustification justification;
    std::u16string text;
    int32_t width;
    Events expected;
  };
  const Case cases[] = {
      {tjuDefault, u"abc", 55, {"0,0 abc", "55,0 |"}},
      {tjuLeft, u"abc", 55, {"0,0 abc", "55,0 |"}},
      // Spare 25: the offset is 12, truncated.
      {tjuCenter, u"abc", 55, {"12,0 abc", "55,0 |"}},
      // Wider than the column: -5 / 2 truncates toward zero.
      {tjuCenter, u"a", 5, {"-2,0 a", "5,0 |"}},
      {tjuRight, u"abc", 55, {"25,0 abc", "55,0 |"}},
      // Without a width the column reaches the right edge.
      {tjuRight, u"abc", 0, {"170,0 abc", "0,10 |"}},
      // A tab uses its column up and draws nothing.
      {tjuTab, u"abc", 55, {"55,0 |"}},
      // A width beyond the right edge is cut to the room that is left.
      {tjuRight, u"abc", 500, {"170,0 abc", "0,10 |"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " justification " + std::to_string(c.justification) + " width " +
                 std::to_string(c.width));
    StartedDocument doc;
    TRazPrintout& printout = doc.printout;
    printout.StartBand();
    printout.AddTextComponent(c.text, c.justification, c.width, 0, 0);
    printout.AddTextComponent(u"|", tjuDefault, 0, 0, 0);
    EXPECT_EQ(static_cast<TRazTextComponent*>(printout.GetComponent(0))->Justification(),
              c.justification == tjuDefault ? tjuLeft : c.justification);
    EXPECT_TRUE(printout.EndBand());
    EXPECT_EQ(doc.host.events, c.expected);
  }
}

TEST_F(RazPrintoutTest, LongTextsBreakAtBlanksAndHyphens) {
  struct Case {
    std::u16string text;
    int32_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The digits stay with their line; the blank before "def" is dropped.
      {u"abc 123 def", 70, {"abc 123", "def"}},
      // A hyphen stays at the end of its line.
      {u"well-known fact", 60, {"well-", "known", "fact"}},
      // No break character: the longest prefix that fits.
      {u"abcdefghij", 35, {"abc", "def", "ghi", "j"}},
      // At least one character per line, even where it does not fit.
      {u"ab", 5, {"a", "b"}},
      // A line feed is a place to break, not a forced new line.
      {u"ab\ncd ef", 40, {"ab", "cd", "ef"}},
      {u"ab\ncd", 50, {"ab\ncd"}},
      // Several blanks are dropped together; a trailing one too.
      {u"a  b", 10, {"a", "b"}},
      {u"abcd ", 40, {"abcd"}},
      // A word too long for the column after a break.
      {u"ab cdefgh", 40, {"ab", "cdef", "gh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    StartedDocument doc;
    TRazPrintout& printout = doc.printout;
    printout.StartBand();
    printout.AddTextComponent(c.text, tjuLeft, c.width, 0, 0);
    EXPECT_TRUE(printout.EndBand());
    Events expected;
    for (size_t i = 0; i < c.lines.size(); ++i) expected.push_back("0," + std::to_string(10 * i) + " " + c.lines[i]);
    EXPECT_EQ(doc.host.events, expected);
  }
}

TEST_F(RazPrintoutTest, FullPageStopsTheBandAndTheRestFollowsOnTheNextPage) {
  Start(200, 50);
  p.SetFooterHeight(10);  // the body ends at y 40
  p.StartBand();
  Text(u"l1 l2 l3 l4 l5", 20);
  p.AddLineBreakComponent();
  Text(u"end");
  p.AddLineBreakComponent();
  EXPECT_FALSE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 l1", "0,10 l2", "0,20 l3", "0,30 l4"}));

  // What a job does then: the footer at the foot of the page, a new page,
  // its header, and the pending components again.
  p.StartFooter();
  p.StartBand();
  Text(u"foot");
  EXPECT_TRUE(p.EndBand());
  p.EndFooter();
  EXPECT_EQ(p.FooterHeight(), 10);
  p.NewPage();
  EXPECT_EQ(p.CurrentPageNo(), 2);
  EXPECT_EQ(p.CurrentLineNo(), 1);
  EXPECT_EQ(host.sheet_size_calls, 2);
  p.StartBand();
  Text(u"head");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,40 foot", "new page", "0,0 head", "0,10 l5", "0,20 end"}));
  EXPECT_EQ(p.ComponentCount(), 0);

  // The next band begins with its own components only.
  p.StartBand();
  Text(u"next");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,30 next"}));
}

TEST_F(RazPrintoutTest, ColumnsOfARowKeepTheirPlaceAcrossAPageBreak) {
  Start(200, 30);
  p.StartBand();
  Text(u"aaaa bbbb cccc dddd", 50);  // four lines, three fit
  Text(u"x", 50);
  p.AddLineBreakComponent();
  Text(u"z");
  EXPECT_FALSE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 aaaa", "0,10 bbbb", "0,20 cccc", "50,0 x"}));
  EXPECT_EQ(p.GetComponent(0)->State(), ocsStarted);
  EXPECT_EQ(p.GetComponent(1)->State(), ocsFinished);
  EXPECT_EQ(p.GetComponent(3)->State(), ocsNew);

  p.NewPage();
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"new page", "0,0 dddd", "0,10 z"}));
}

TEST_F(RazPrintoutTest, FooterPrintsAtTheFootOfThePage) {
  Start(200, 100);
  p.SetBottomMargin(10);
  p.SetFooterHeight(30);
  p.StartBand();
  Text(u"body");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  p.StartFooter();
  EXPECT_EQ(p.FooterHeight(), 0);
  p.StartBand();
  Text(u"f1");
  // A line break in the footer goes down from the foot, never back up to
  // the body.
  p.AddLineBreakComponent();
  p.AddLineBreakComponent();
  Text(u"f2");
  EXPECT_TRUE(p.EndBand());
  p.EndFooter();
  EXPECT_EQ(p.FooterHeight(), 30);
  EXPECT_EQ(Take(), (Events{"0,0 body", "0,60 f1", "0,71 f2"}));

  p.StartFooter();
  p.StartBand();
  p.AddLineBreakComponent();
  Text(u"f3");
  EXPECT_TRUE(p.EndBand());
  p.EndFooter();
  EXPECT_EQ(Take(), (Events{"0,61 f3"}));
}

TEST_F(RazPrintoutTest, FontsAreFoundByNameAndSelectedAtTheHost) {
  Start();
  p.AddFont(new TRazFont(u"Title", u"Serif", 14, true, false, false));
  p.AddFont(new TRazFont(u"Body", u"Sans", 10, false, true, true));
  // The same name under the engine's comparison replaces the font.
  p.AddFont(new TRazFont(u"TÍTLE", u"Mono", 12, false, false, true));
  ASSERT_EQ(p.FontCount(), 2);
  // No font, or a font the list holds already, changes nothing.
  p.AddFont(nullptr);
  p.AddFont(p.GetFont(1));
  ASSERT_EQ(p.FontCount(), 2);
  EXPECT_EQ(p.GetFont(0)->Name(), u"Body");
  EXPECT_EQ(p.GetFont(1)->FaceName(), u"Mono");
  EXPECT_EQ(p.FindFont(u"title"), p.GetFont(1));
  EXPECT_EQ(p.FindFont(u"Tit"), nullptr);
  EXPECT_THROW(p.GetFont(2), EListError);

  p.SetFont(u"body");
  p.SetFont(u"Title");
  EXPECT_EQ(Take(), (Events{"font Sans 10 i u", "font Mono 12 u"}));

  try {
    p.SetFont(u"Nope");
    FAIL() << "an unknown font was accepted";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 50);
    EXPECT_EQ(e.MessageW(), u"Unknown identifier \"Nope\"");
  }
  EXPECT_TRUE(Take().empty());
}

TEST_F(RazPrintoutTest, LeftAndTopMarginsMoveThePositionOnlyAtTheStartOfALine) {
  Start();
  p.StartBand();
  Text(u"abcde");
  EXPECT_TRUE(p.EndBand());
  // In the middle of a line at x = 50 the position stays.
  p.SetLeftMargin(20);
  p.StartBand();
  Text(u"f");
  p.AddLineBreakComponent();
  Text(u"g");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  // Right after a new line (x at the old margin) x moves with the margin.
  p.SetLeftMargin(40);
  p.StartBand();
  Text(u"h");
  EXPECT_TRUE(p.EndBand());
  p.SetRightMargin(100);
  p.StartBand();
  Text(u"i j k l m n");  // room of 60 from x = 50 to the edge at 100
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 abcde", "50,0 f", "20,10 g", "40,20 h", "50,20 i j k", "50,30 l m n"}));

  // A top margin set at the start of the page moves the position down; an
  // empty line then goes on below it.
  p.NewPage();
  p.SetTopMargin(30);
  p.StartBand();
  p.AddLineBreakComponent();
  Text(u"t");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"new page", "40,31 t"}));
}

TEST_F(RazPrintoutTest, MeasuringDrawsNothingAndRestoresThePosition) {
  Start();
  p.StartBand();
  Text(u"ab");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());

  p.StartMeasuring();
  p.StartMeasuring();  // nested: no effect
  p.StartBand();
  Text(u"f1");
  p.AddLineBreakComponent();
  Text(u"f2 is longer than one line of the page");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(p.CurrentPageHeight(), 40);
  EXPECT_EQ(p.CurrentLineNo(), 4);
  p.EndMeasuring();
  EXPECT_EQ(p.CurrentPageNo(), 1);
  EXPECT_EQ(p.CurrentLineNo(), 2);
  EXPECT_EQ(p.CurrentPageHeight(), 10);
  p.EndMeasuring();  // without a start: no effect
  EXPECT_EQ(p.CurrentLineNo(), 2);

  p.StartBand();
  Text(u"cd");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 ab", "0,10 cd"}));
}

TEST_F(RazPrintoutTest, EmptyTextsAndTabsNeverStallABand) {
  Start();
  p.StartBand();
  Text(u"");
  Text(u"", 30, tjuTab);
  Text(u"x");
  Text(u"", 0, tjuRight);  // its column reaches the edge
  Text(u"y");
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"30,0 x", "0,10 y"}));
  EXPECT_EQ(p.ComponentCount(), 0);
}

TEST_F(RazPrintoutTest, ALastLineWithoutLineBreakIsPrintedOnce) {
  Start();
  p.StartBand();
  Text(u"ab", 50);
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(p.ComponentCount(), 0);
  p.StartBand();
  Text(u"c");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 ab", "50,0 c"}));
}

TEST_F(RazPrintoutTest, AWrappedTextWithoutWidthFillsItsColumn) {
  Start(100, 100);
  p.StartBand();
  Text(u"aaaa bbbb cc");
  Text(u"X");
  EXPECT_TRUE(p.EndBand());
  // X goes below the wrapped text instead of over its first line.
  EXPECT_EQ(Take(), (Events{"0,0 aaaa bbbb", "0,10 cc", "0,20 X"}));
}

TEST_F(RazPrintoutTest, FixedHeightsLimitTheColumn) {
  Start(200, 20);
  p.StartBand();
  // Holds one line: the rest waits for the next pass.
  p.AddTextComponent(u"aa bb", tjuLeft, 20, 15, 0);
  // Within its height the text is finished like any other.
  p.AddTextComponent(u"cc", tjuLeft, 20, 15, 0);
  // Below 0: what fits on the page, the rest is dropped.
  p.AddTextComponent(u"dd ee ff", tjuLeft, 20, -1, 0);
  EXPECT_FALSE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 aa", "20,0 cc", "40,0 dd", "40,10 ee"}));
  EXPECT_EQ(p.GetComponent(0)->State(), ocsStarted);
  EXPECT_EQ(p.GetComponent(1)->State(), ocsFinished);
  EXPECT_EQ(p.GetComponent(2)->State(), ocsFinished);
  p.NewPage();
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"new page", "0,0 bb"}));
}

TEST_F(RazPrintoutTest, TextThatFitsOnNoPageIsAnErrorNotEndlessPages) {
  Start(200, 20);
  // A band that fills the page exactly leaves no room for the next one,
  // which then goes on the next page: no error.
  p.StartBand();
  Text(u"a");
  p.AddLineBreakComponent();
  Text(u"b");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  p.StartBand();
  Text(u"c");
  EXPECT_FALSE(p.EndBand());
  p.NewPage();
  p.StartBand();
  Text(u"head");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  EXPECT_TRUE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 a", "0,10 b", "new page", "0,0 head", "0,10 c"}));

  // A line taller than the room below the header fits on no page.
  host.line_height = 15;
  p.StartBand();
  p.AddLineBreakComponent();
  Text(u"tall");
  EXPECT_FALSE(p.EndBand());
  p.NewPage();
  p.StartBand();
  Text(u"head");
  p.AddLineBreakComponent();
  EXPECT_TRUE(p.EndBand());
  try {
    p.EndBand();
    FAIL() << "the page was reported full again";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The report text does not fit on a page");
  }
}

TEST_F(RazPrintoutTest, ARepeatedLineBreakDoesNotCountAsRoomFound) {
  Start(200, 20);
  p.StartBand();
  Text(u"aa bb cc", 20);
  p.AddLineBreakComponent();
  Text(u"d");
  EXPECT_FALSE(p.EndBand());
  EXPECT_EQ(Take(), (Events{"0,0 aa", "0,10 bb"}));
  // From here on every line is taller than a page.
  host.line_height = 25;
  p.NewPage();
  EXPECT_THROW(p.EndBand(), Exception);
}

TEST_F(RazPrintoutTest, MissingCallbacksAreReportedByName) {
  struct Case {
    void (*unset)(TRazPrintout&);
    const char* message;
  };
  const Case cases[] = {
      {[](TRazPrintout& p) { p.SetOnGetSheetSize(nullptr); }, "The printing callback OnGetSheetSize is not set"},
      {[](TRazPrintout& p) { p.SetOnMeasureString(nullptr); }, "The printing callback OnMeasureString is not set"},
      {[](TRazPrintout& p) { p.SetOnPrintString(nullptr); }, "The printing callback OnPrintString is not set"},
      {[](TRazPrintout& p) { p.SetOnNewPage(nullptr); }, "The printing callback OnNewPage is not set"},
      {[](TRazPrintout& p) { p.SetOnSetFont(nullptr); }, "The printing callback OnSetFont is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TRazPrintout printout;
    RecordingHost h;
    h.Attach(printout);
    c.unset(printout);
    printout.AddFont(new TRazFont(u"F", u"Sans", 10, false, false, false));
    try {
      printout.StartDocument();
      printout.SetFont(u"F");
      printout.StartBand();
      printout.AddTextComponent(u"text", tjuLeft, 0, 0, 0);
      printout.EndBand();
      printout.NewPage();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vaz
