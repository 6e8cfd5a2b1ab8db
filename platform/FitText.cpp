#include "platform/FitText.h"

#include <QFontMetrics>

namespace kelvara {

QString FitAtWord(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    // The last break between words whose start still fits with the ellipsis.
    for (qsizetype end = text.lastIndexOf(u' '); end > 0; end = text.lastIndexOf(u' ', end - 1)) {
        const QString start = text.left(end).trimmed();
        if (!start.isEmpty() && metrics.horizontalAdvance(start + ellipsis) <= width) {
            return start + ellipsis;
        }
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace kelvara
