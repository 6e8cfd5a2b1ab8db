#pragma once

#include <QPixmap>
#include <QString>
#include <functional>

class QWidget;

// How the gallery photographs windows: the offscreen platform draws no window frames, so
// the gallery draws a caption strip itself, and puts boxes and menus where they stand.

namespace kelvara::gallery {

// Writes `picture` as FOLDER/NAME.png and prints the path; false, said on standard error,
// when it cannot.
bool Save(const QPixmap& picture, const QString& folder, const char* name);
// `window` as a picture with its caption in a title strip above it.
QPixmap Framed(QWidget* window);
// `window` as a picture with `other` (a box or a small window) in its middle.
QPixmap Over(QWidget* window, QWidget* other);
// `window` as a picture with `popup` (a menu open over it) painted where it stands.
QPixmap WithPopup(QWidget* window, QWidget* popup);
// Runs the event loop until `ready` or `seconds` have passed; false then.
bool WaitFor(const std::function<bool()>& ready, int seconds = 10);

}  // namespace kelvara::gallery
