#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

class QWidget;

namespace kelvara {

// Tells the user of an event while the window may be behind others: a desktop
// notification through the freedesktop notification service (org.freedesktop.
// Notifications on the session bus), which shows it without taking the focus. Where no
// service answers (no session bus, no service, an error, no answer within kCallLimit),
// the window's taskbar entry asks for attention instead (QApplication::alert). Never
// waits: the call is answered in the event loop. User-interface thread only.
class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    enum class Route { Notification, Alert };

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    // The name the service shows as the sender.
    static constexpr const char* kApplicationName = "Kelvara";
    static constexpr std::chrono::milliseconds kCallLimit{5000};

    // `window` (borrowed) is the one that asks for attention.
    explicit DesktopNotifier(QWidget* window);

    // Plain texts: the service may read the body as markup, so it is escaped.
    void Notify(const QString& summary, const QString& body);

  signals:
    // How a notification reached the user, once that is known.
    void Delivered(kelvara::DesktopNotifier::Route route);

  private:
    void Alert();

    QPointer<QWidget> m_window;
};

}  // namespace kelvara
