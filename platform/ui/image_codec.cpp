/*
 * Turns the bytes of a picture into a QImage. ReadImageFile loads a file into memory and passes it
 * to DecodeImage, which looks at the leading bytes and hands them to the PNG or the JPEG decoder.
 * Both decoders write 32-bit pixels straight into the image's own memory. Failures end as
 * EInvalidGraphic; libjpeg's errors get there by a longjmp, a false result and only then a throw.
 */
#include "platform/ui/image_codec.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/ui/basics.h"

namespace plat::ui {

namespace {

bool IsPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool IsJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

QImage DecodePng(const std::vector<uint8_t>& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng's simplified reader needs a zeroed struct with the version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw EInvalidGraphic(std::string("Invalid PNG picture: ") + image.message);
  }
  image.format = PNG_FORMAT_BGRA;  // QImage::Format_ARGB32 in memory on little endian
  QImage result(static_cast<int>(image.width), static_cast<int>(image.height),
                QImage::Format_ARGB32);
  // QImage is null when it can't get memory for the size. The read has already begun by then, so
  // libpng's state must be released before the throw.
  if (result.isNull()) {
    png_image_free(&image);
    throw EInvalidGraphic("PNG picture too large");
  }
  if (!png_image_finish_read(&image, nullptr, result.bits(),
                             static_cast<png_int_32>(result.bytesPerLine()), nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw EInvalidGraphic("Invalid PNG picture: " + message);
  }
  return result;
}

// manager must stay the first member: JpegErrorExit gets a pointer to it and casts that back to
// the whole JpegError.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit doesn't return. The jump lands at the setjmp in DecodeJpegRows,
// with the text already in message.
void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void JpegNoOutput(j_common_ptr /*info*/) {}

// Decodes into rows; no C++ object with a destructor lives across setjmp.
bool DecodeJpegRows(const std::vector<uint8_t>& bytes, QImage* out, JpegError* error) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error->manager);
  error->manager.error_exit = JpegErrorExit;
  error->manager.output_message = JpegNoOutput;
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Must stand between reading the header, which sets a default colour space, and starting the
  // decompression. BGRX is the little-endian memory layout of Format_RGB32, so rows need no
  // conversion.
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  *out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                QImage::Format_RGB32);
  if (out->isNull()) {
    std::strcpy(error->message, "JPEG picture too large");
    jpeg_destroy_decompress(&info);
    return false;
  }
  // jpeg_read_scanlines advances output_scanline, which ends the loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

QImage DecodeJpeg(const std::vector<uint8_t>& bytes) {
  QImage image;
  JpegError error{};
  if (!DecodeJpegRows(bytes, &image, &error)) {
    throw EInvalidGraphic(std::string("Invalid JPEG picture: ") + error.message);
  }
  return image;
}

}  // namespace

QImage DecodeImage(const std::vector<uint8_t>& bytes) {
  if (IsPng(bytes)) return DecodePng(bytes);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes);
  throw EInvalidGraphic("Unknown picture format");
}

// An empty file fails both signature checks and raises "Unknown picture format".
QImage ReadImageFile(const std::u16string& path) {
  QFile file(ToQ(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw EInvalidGraphic("Cannot open picture file " + file.fileName().toStdString());
  }
  const QByteArray data = file.readAll();
  return DecodeImage(std::vector<uint8_t>(data.begin(), data.end()));
}

}  // namespace plat::ui
