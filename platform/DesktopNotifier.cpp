/*
 * Sends a notification to the desktop's service over the session bus without waiting for the
 * reply, and falls back to a window alert when there is no bus or the call fails. Delivered
 * reports the route taken: before Notify returns if the bus is missing, otherwise later from the
 * event loop.
 */
#include "platform/DesktopNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#include <QWidget>

namespace kelvara {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
// The desktop entry the service may take the icon and the program's name from.
constexpr const char* kDesktopEntry = "kelvara";
constexpr const char* kIcon = "kelvara";
// "normal": a verdict matters, but is no emergency.
constexpr unsigned char kUrgencyNormal = 1;
// -1: the service decides how long it stays.
constexpr int kDefaultExpiry = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(QWidget* window) : QObject(window), m_window(window) {}

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Alert();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The urgency hint has to travel as a D-Bus byte, so the constant is an unsigned char and not
    // an int.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)},
        {QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal)},
    };
    // The service matches arguments by order and type, hence the unsigned 0, which means that no
    // earlier notification is replaced. The body may be read as markup, so it is escaped; the
    // summary is plain text.
    call << QString::fromLatin1(kApplicationName) << 0u << QString::fromLatin1(kIcon) << summary
         << body.toHtmlEscaped() << QStringList() << hints << kDefaultExpiry;
    const QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(kCallLimit.count()));
    // As a child of this object the watcher goes with it, so no reply is handled after
    // destruction.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            Alert();
        } else {
            emit Delivered(Route::Notification);
        }
    });
}

void DesktopNotifier::Alert() {
    if (m_window) QApplication::alert(m_window->window());
    emit Delivered(Route::Alert);
}

}  // namespace kelvara
