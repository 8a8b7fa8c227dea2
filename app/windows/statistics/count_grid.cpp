// The build of the statistics windows that list counted values.
#include "app/windows/statistics/count_grid.h"

#include <algorithm>

#include "app/windows/statistics/statistics_texts.h"

namespace app {

namespace tx = statistics_texts;
using namespace plat::ui;

namespace {

constexpr int kMargin = 8;
constexpr int kButtonWidth = 100;
constexpr int kCountColumnWidth = 130;
// The width the window was laid out for; wider captions widen it.
constexpr int kBaseWidth = 480;

}  // namespace

// Places the controls and binds the columns, but attaches no handlers and counts nothing: the
// caller hooks up BitBtn1 and writes Label2. The returned struct holds plain pointers to controls
// made with the form as their owner, so the caller must not free them.
TCountGrid BuildCountGrid(TForm& form, std::u16string_view count_caption, plat::dataset::TDataSource* source,
                          const std::string& value_field, std::u16string_view value_title,
                          const std::string& count_field) {
  TCountGrid g{};
  g.Label1 = new TLabel(&form);
  g.Label1->SetName(u"Label1");
  g.Label1->SetCaption(std::u16string(count_caption));
  g.Label1->SetLeft(kMargin);
  g.Label1->SetTop(14);
  g.Label2 = new TLabel(&form);
  g.Label2->SetName(u"Label2");
  // Stands until the caller writes the real count.
  g.Label2->SetCaption(u"0");
  g.Label2->SetLeft(kMargin);
  g.Label2->SetTop(34);
  g.Label2->Font().SetStyle(fsBold, true);

  // Label1 must have its caption by now, since its width is measured here. The third term is the
  // label plus 132 for margins and button, so a label of 400 gives 532, while one up to 348 leaves
  // the base width.
  const int width = std::max({kBaseWidth, CaptionFitWidth(form.Caption()),
                              kMargin + g.Label1->Width() + 2 * kMargin + kButtonWidth + kMargin});
  g.BitBtn1 = new TBitBtn(&form);
  g.BitBtn1->SetName(u"BitBtn1");
  g.BitBtn1->SetCaption(std::u16string(tx::kFinish));
  g.BitBtn1->SetHint(std::u16string(tx::kFinishHint));
  g.BitBtn1->SetShowHint(true);
  g.BitBtn1->SetBounds(width - kMargin - kButtonWidth, 12, kButtonWidth, 28);

  g.DBGrid1 = new TDBGrid(&form);
  g.DBGrid1->SetName(u"DBGrid1");
  g.DBGrid1->SetDataSource(source);
  g.DBGrid1->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines);
  g.DBGrid1->SetReadOnly(true);
  g.DBGrid1->TitleFont().SetStyle(fsBold, true);
  TColumn* value = g.DBGrid1->Columns().Add();
  value->SetFieldName(value_field);
  value->Title().SetCaption(std::u16string(value_title));
  // The value column takes all the extra width: at 532 it is 352 wide, and the count column keeps
  // its 130.
  value->SetWidth(300 + width - kBaseWidth);
  TColumn* count = g.DBGrid1->Columns().Add();
  count->SetFieldName(count_field);
  count->Title().SetCaption(std::u16string(tx::kStored));
  count->Title().SetAlignment(taCenter);
  count->SetAlignment(taCenter);
  count->SetWidth(kCountColumnWidth);
  g.DBGrid1->SetBounds(kMargin, 60, width - 2 * kMargin, 232);
  // The grid ends at 60 + 232 = 292, which leaves the usual margin of 8 below it.
  form.SetClientSize(width, 300);
  return g;
}

}  // namespace app
