/*
 * Turns XPM arrays from the resource tables into Qt pixmaps, which need a QGuiApplication to exist
 * first.
 */
#include "platform/Pictures.h"

#include "res/Pictures.h"

namespace kelvara {

QPixmap LoadPicture(int id) {
    const char* const* xpm = FindPicture(id);
    return xpm == nullptr ? QPixmap() : QPixmap(xpm);
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const char* const* xpm : ApplicationIconSizes()) icon.addPixmap(QPixmap(xpm));
    return icon;
}

}  // namespace kelvara
