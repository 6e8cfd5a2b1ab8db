#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvara {

// The program's picture with `id` (res/Pictures.h); a null pixmap for an unknown id.
QPixmap LoadPicture(int id);
// The application icon in all the sizes it is drawn at.
QIcon ApplicationIcon();

}  // namespace kelvara
