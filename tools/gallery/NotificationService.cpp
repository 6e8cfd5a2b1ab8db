/*
 * Receives the window's notifications over D-Bus and paints the verdict's one into a picture as a
 * bubble. Notify keeps the texts when the summary is the verdict's caption; until then Summary()
 * is empty, which a caller can wait on before it passes both texts to WithNotification.
 */
#include "tools/gallery/NotificationService.h"

#include <QFontMetrics>
#include <QPainter>

#include "client/EventTable.h"
#include "res/Pictures.h"

namespace kelvara::gallery {

uint NotificationService::Notify(const QString&, uint, const QString&, const QString& summary,
                                 const QString& body, const QStringList&, const QVariantMap&, int) {
    // The verdict's is the one to show; the contest's start came before it.
    if (summary == QString::fromStdString(TestResultCaption())) {
        m_summary = summary;
        m_body = body;
    }
    // A notification id must not be 0; one fixed id is enough, as nothing here looks a
    // notification up by it.
    return 1;
}

QPixmap WithNotification(QPixmap picture, const QString& summary, const QString& body,
                         const QFont& font) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = font;
    bold.setBold(true);
    const int width = 300;
    // Measures the wrapped body first, since the bubble's height depends on it. The 72 is 64
    // pixels left of the text and 8 right of it; the 56 added below is 44 above the body and 12
    // under it.
    const QRect bodyRect =
        QFontMetrics(font).boundingRect(QRect(0, 0, width - 72, 200), Qt::TextWordWrap, body);
    const QRect bubble(picture.width() - width - 12, 36, width, 56 + bodyRect.height());
    painter.setPen(QColor(0x60, 0x60, 0x60));
    painter.setBrush(QColor(0xfa, 0xfa, 0xfa));
    painter.drawRoundedRect(bubble, 8, 8);
    const QPixmap icon(ApplicationIconSizes().back());
    painter.drawPixmap(bubble.left() + 12, bubble.top() + 14,
                       icon.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setFont(font);
    // For text drawn at a point, y is the baseline, so 18 and 36 are baselines, while the body's
    // 44 is the top of a rectangle.
    painter.drawText(bubble.left() + 64, bubble.top() + 18, QStringLiteral("Kelvara"));
    painter.setPen(Qt::black);
    painter.setFont(bold);
    painter.drawText(bubble.left() + 64, bubble.top() + 36, summary);
    painter.setFont(font);
    painter.drawText(QRect(bubble.left() + 64, bubble.top() + 44, width - 72, bodyRect.height()),
                     Qt::TextWordWrap, body);
    return picture;
}

}  // namespace kelvara::gallery
