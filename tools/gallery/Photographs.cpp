/*
 * Grabs widgets as pixmaps, puts a caption strip above them, lays one window over another and
 * writes the results as PNG files. Over and WithPopup both start from Framed, so WithPopup's
 * offsets must follow its layout. WaitFor keeps the event loop running, so windows go on working
 * until a condition holds.
 */
#include "tools/gallery/Photographs.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace kelvara::gallery {

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name) + ".png");
    if (!picture.save(path)) {
        std::fprintf(stderr, "kelvara-gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QPixmap Framed(QWidget* window) {
    const QPixmap inside = window->grab();
    const int strip = window->fontMetrics().height() + 8;
    // One pixel of border at the left, right and bottom, and the strip on top: with a strip of 24,
    // a 640 by 420 window gives 642 by 445.
    QPixmap framed(inside.width() + 2, inside.height() + strip + 1);
    framed.fill(QColor(0x3c, 0x5a, 0x8c));
    QPainter painter(&framed);
    painter.setPen(Qt::white);
    painter.setFont(window->font());
    painter.drawText(QRect(8, 0, framed.width() - 16, strip), Qt::AlignVCenter,
                     window->windowTitle());
    painter.drawPixmap(1, strip, inside);
    return framed;
}

QPixmap Over(QWidget* window, QWidget* other) {
    const QPixmap framedOther = Framed(other);
    QPixmap shot = Framed(window);
    QPainter painter(&shot);
    // If `other` is larger than the window, the offsets are negative and its edges are cut off.
    painter.drawPixmap((shot.width() - framedOther.width()) / 2,
                       (shot.height() - framedOther.height()) / 2, framedOther);
    return shot;
}

QPixmap WithPopup(QWidget* window, QWidget* popup) {
    QPixmap shot = Framed(window);
    // Gets the strip's height back from Framed's sum: 445 - 420 - 1 = 24.
    const int strip = shot.height() - window->height() - 1;
    QPainter painter(&shot);
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    painter.drawPixmap(at + QPoint(1, strip), popup->grab());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
    // reduced by 1.
    painter.drawRect(QRect(at + QPoint(1, strip), popup->size()).adjusted(0, 0, -1, -1));
    return shot;
}

bool WaitFor(const std::function<bool()>& ready, int seconds) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that came true in the last round still
    // counts.
    while (!ready()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace kelvara::gallery
