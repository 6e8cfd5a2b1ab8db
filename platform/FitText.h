#pragma once

#include <QString>

class QFontMetrics;

namespace kelvara {

// `text` as it fits `width` pixels in `metrics`'s font on one line: whole when it fits,
// else its longest start that ends between words, with "…" after it; a first word that
// alone is too wide is cut where it must be.
QString FitAtWord(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace kelvara
