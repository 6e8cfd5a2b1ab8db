#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QTimer;

namespace kelvara {

class DesktopNotifier;

// The desktop notices of verdicts, a burst told as one: the first verdict at once; those
// that come within kBurstWindow of the last notice are held and then told together
// ("12 new verdicts: 9 OK, 3 rejected"), a single held one as itself. So two hundred
// verdicts are a handful of notices, and the last word always comes. User-interface
// thread only.
class VerdictNotices : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kBurstWindow{2000};

    // `notifier` is borrowed.
    VerdictNotices(DesktopNotifier& notifier, QObject* parent);

    // One verdict, with its own notice's texts.
    void Add(bool accepted, const QString& summary, const QString& body);
    // "12 new verdicts: 9 OK, 3 rejected".
    static QString BurstText(int accepted, int rejected);

  private:
    void TellHeld();

    DesktopNotifier& m_notifier;
    QTimer* m_window;
    int m_accepted = 0;
    int m_rejected = 0;
    QString m_summary;
    QString m_body;
};

}  // namespace kelvara
