// The main window's picture, drawn by the program itself.
#pragma once

#include <QImage>

namespace app {

QImage MakeMainPicture(int width, int height);

}  // namespace app
