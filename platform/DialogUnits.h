#pragma once

#include <QRect>

class QFont;

namespace kelvara {

// Pixels for 4 horizontal and for 8 vertical dialog units of a font: its average
// character width (over the 52 Latin letters, rounded) and its height.
struct DialogBaseUnits {
    int x;
    int y;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);
// A rectangle in dialog units as pixels, each value rounded to the nearest pixel.
QRect MapDialogRect(DialogBaseUnits units, int x, int y, int width, int height);

}  // namespace kelvara
