// Hungarian texts are drawn with real glyphs offscreen, not replaced by the
// missing-glyph box.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>
#include <QPixmap>

#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/status_bar.h"
#include "tests/support/temp_dir.h"

namespace plat::ui {
namespace {

// Pixels clearly darker than the background inside rect.
int Ink(const QImage& image, const QRect& rect) {
  int dark = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ++dark;
    }
  }
  return dark;
}

// One character drawn by a label of a fixed size.
QImage Glyph(TForm& form, char16_t ch) {
  TLabel label(&form);
  label.SetAutoSize(false);
  label.SetBounds(0, 0, 40, 40);
  label.Font().SetSize(20);
  label.SetCaption(std::u16string(1, ch));
  return label.Widget()->grab().toImage();
}

TEST(Rendering, HungarianLettersHaveTheirOwnGlyphs) {
  TForm form;
  const QImage box = Glyph(form, 0xE000);  // a private-use character no font has
  const QImage plain_o = Glyph(form, u'o');
  for (char16_t ch : {u'Á', u'ő', u'ű', u'Ő', u'Ű'}) {
    const QImage glyph = Glyph(form, ch);
    EXPECT_GT(Ink(glyph, glyph.rect()), 10) << int(ch);
    EXPECT_NE(glyph, box) << int(ch);
  }
  // The double acute is drawn: ő is not o.
  EXPECT_GT(Ink(Glyph(form, u'ő'), QRect(0, 0, 40, 40)), Ink(plain_o, plain_o.rect()));
  EXPECT_NE(Glyph(form, u'ő'), Glyph(form, u'ö'));
  EXPECT_NE(Glyph(form, u'ű'), Glyph(form, u'ü'));
}

TEST(Rendering, FormWithMenuAndStatusBarRendersToPng) {
  TForm form;
  form.SetCaption(u"Árkalkuláció");
  form.SetClientSize(400, 120);
  auto* menu = new TMainMenu(&form);
  new TMenuItem(menu, u"Árkalkuláció");
  new TMenuItem(menu, u"Szűrés");
  new TMenuItem(menu, u"Információ");
  auto* label = new TLabel(&form);
  label->SetBounds(10, 20, 300, 20);
  label->Font().SetSize(14);
  label->SetCaption(u"Árkalkuláció ő ű Ő Ű");
  auto* bar = new TStatusBar(&form);
  bar->AddPanel().SetWidth(300);
  bar->AddPanel().SetWidth(100);
  bar->Panels(0).SetText(u"Program használatának befejezése ő ű");
  form.Show();

  testsupport::TempDir dir;
  const QString path = QString::fromStdString(dir.File("form.png"));
  ASSERT_TRUE(form.Widget()->grab().save(path, "PNG"));
  QImage image;
  ASSERT_TRUE(image.load(path));
  const int menu_height = menu->MenuBar()->height();
  EXPECT_GT(menu_height, 0);
  EXPECT_EQ(image.height(), menu_height + 120);
  EXPECT_GT(Ink(image, QRect(0, 0, 200, menu_height)), 30);                   // menu texts
  EXPECT_GT(Ink(image, QRect(10, menu_height + 20, 300, 20)), 100);          // label
  EXPECT_GT(Ink(image, QRect(2, menu_height + 120 - 17, 296, 15)), 100);     // status panel
  if (const char* keep = std::getenv("QUENDARIL_KEEP_RENDER")) image.save(QString(keep));
}

}  // namespace
}  // namespace plat::ui
