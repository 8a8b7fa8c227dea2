/*
 * Encodes small pictures with Qt and checks what DecodeImage makes of them: PNG pixel for pixel,
 * JPEG within a tolerance, cut or unknown data as EInvalidGraphic. The last case goes through a
 * file instead, and loads it into an image control and a button glyph.
 */
#include "platform/ui/image_codec.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QLabel>

#include <cstdlib>

#include "platform/ui/buttons.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"
#include "tests/support/temp_dir.h"

namespace plat::ui {
namespace {

// The colour changes with x and y, so swapped or shifted pixels show up. One pixel is half
// transparent, to catch a decoder that drops or premultiplies alpha.
QImage Sample() {
  QImage image(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 30, y * 50, 90, 255));
  }
  image.setPixel(3, 2, qRgba(200, 10, 10, 128));
  return image;
}

// The buffer writes into bytes, which must therefore outlive it; quality 100 keeps the JPEG loss
// small.
std::vector<uint8_t> Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, 100));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(ImageCodec, PngDecodesExactlyWithAlpha) {
  const QImage sample = Sample();
  const QImage decoded = DecodeImage(Encode(sample, "PNG"));
  ASSERT_EQ(decoded.size(), sample.size());
  for (int y = 0; y < sample.height(); ++y) {
    for (int x = 0; x < sample.width(); ++x) EXPECT_EQ(decoded.pixel(x, y), sample.pixel(x, y));
  }
}

TEST(ImageCodec, JpegDecodesCloseToTheOriginal) {
  QImage sample(16, 16, QImage::Format_RGB32);
  sample.fill(QColor(40, 120, 200));
  const QImage decoded = DecodeImage(Encode(sample, "JPEG"));
  ASSERT_EQ(decoded.size(), sample.size());
  const QColor c = decoded.pixelColor(8, 8);
  // JPEG is lossy, so the colour is compared within 6 steps per channel.
  EXPECT_NEAR(c.red(), 40, 6);
  EXPECT_NEAR(c.green(), 120, 6);
  EXPECT_NEAR(c.blue(), 200, 6);
}

TEST(ImageCodec, DamagedOrUnknownPicturesRaise) {
  std::vector<uint8_t> png = Encode(Sample(), "PNG");
  // Half of the file still starts with a valid PNG signature, so the damage shows only while the
  // data is being read.
  png.resize(png.size() / 2);
  EXPECT_THROW(DecodeImage(png), EInvalidGraphic);
  std::vector<uint8_t> jpeg = Encode(Sample(), "JPEG");
  jpeg.resize(20);
  EXPECT_THROW(DecodeImage(jpeg), EInvalidGraphic);
  EXPECT_THROW(DecodeImage({'B', 'M', 0, 0}), EInvalidGraphic);
  EXPECT_THROW(DecodeImage({}), EInvalidGraphic);
  EXPECT_THROW(ReadImageFile(u"/nonexistent/kép.png"), EInvalidGraphic);
}

TEST(ImageCodec, ImageControlShowsAStretchedPicture) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/kép.jpg";
  QImage sample(20, 10, QImage::Format_RGB32);
  sample.fill(Qt::red);
  ASSERT_TRUE(sample.save(QString::fromStdString(path), "JPEG"));
  TForm form;
  // Controls on the stack come after their form, so they are destroyed before it.
  TImage image(&form);
  image.SetBounds(0, 0, 747, 497);
  image.SetStretch(true);
  image.LoadFromFile(QString::fromStdString(path).toStdU16String());
  // Stretching is left to the label; the picture keeps its own 20 x 10 size.
  EXPECT_EQ(image.Picture().size(), QSize(20, 10));
  auto* label = static_cast<QLabel*>(image.Widget());
  EXPECT_TRUE(label->hasScaledContents());
  EXPECT_THROW(image.LoadFromFile(u"/nonexistent.png"), EInvalidGraphic);
  // Buttons take the same pictures as glyphs.
  TBitBtn button(&form);
  button.LoadGlyph(QString::fromStdString(path).toStdU16String());
  EXPECT_FALSE(static_cast<QAbstractButton*>(button.Widget())->icon().isNull());
}

}  // namespace
}  // namespace plat::ui
