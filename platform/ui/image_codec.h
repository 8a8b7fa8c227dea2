// Reading pictures: PNG through libpng and JPEG through libjpeg, chosen by
// the file's signature, never by its extension.
#pragma once

#include <QImage>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::ui {

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a PNG or JPEG picture; raises EInvalidGraphic for anything else
// or a damaged picture.
QImage DecodeImage(const std::vector<uint8_t>& bytes);
QImage ReadImageFile(const std::u16string& path);

}  // namespace plat::ui
