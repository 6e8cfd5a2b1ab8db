#pragma once

#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara::gallery {

// The freedesktop notification service, as the desktop's own would receive the window's
// notifications; the gallery draws what it received the way such a service shows it.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // The verdict's notification, once one came.
    const QString& Summary() const { return m_summary; }
    const QString& Body() const { return m_body; }

  public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);

  private:
    QString m_summary;
    QString m_body;
};

// A notification bubble as desktops draw one, in the top right corner of `picture`.
QPixmap WithNotification(QPixmap picture, const QString& summary, const QString& body,
                         const QFont& font);

}  // namespace kelvara::gallery
