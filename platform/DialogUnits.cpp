/*
 * Measures a font's average letter width and its height, then scales template coordinates by them,
 * so that a layout grows and shrinks with its font.
 */
#include "platform/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <cstdint>

namespace kelvara {
namespace {

constexpr int kHorizontalUnitsPerBase = 4;
constexpr int kVerticalUnitsPerBase = 8;

// Rounds halves away from zero, with a 64-bit product so that the multiplication cannot overflow:
// 50 units at a base of 7 give (350 + 2) / 4 = 88, and -50 give -88.
int MulDivRounded(int value, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int count = static_cast<int>(kLetters.size());
    // Adding half the count rounds to nearest: 340 pixels over 52 letters give 366 / 52 = 7, not
    // 6.
    const int average = (metrics.horizontalAdvance(kLetters) + count / 2) / count;
    return {average, metrics.height()};
}

QRect MapDialogRect(DialogBaseUnits units, int x, int y, int width, int height) {
    return QRect(MulDivRounded(x, units.x, kHorizontalUnitsPerBase),
                 MulDivRounded(y, units.y, kVerticalUnitsPerBase),
                 MulDivRounded(width, units.x, kHorizontalUnitsPerBase),
                 MulDivRounded(height, units.y, kVerticalUnitsPerBase));
}

}  // namespace kelvara
