#pragma once

#include <QPixmap>

namespace kelvara {

// The program's picture with `id` (res/Pictures.h); a null pixmap for an unknown id.
QPixmap LoadPicture(int id);

}  // namespace kelvara
