/*
 * Tells the first verdict at once and counts those that follow until a single-shot timer runs out,
 * then tells the held ones in one notice and starts the timer again.
 */
#include "ui/VerdictNotices.h"

#include <QTimer>

#include "platform/DesktopNotifier.h"

namespace kelvara {

VerdictNotices::VerdictNotices(DesktopNotifier& notifier, QObject* parent)
    : QObject(parent), m_notifier(notifier), m_window(new QTimer(this)) {
    m_window->setSingleShot(true);
    m_window->setInterval(static_cast<int>(kBurstWindow.count()));
    connect(m_window, &QTimer::timeout, this, &VerdictNotices::TellHeld);
}

void VerdictNotices::Add(bool accepted, const QString& summary, const QString& body) {
    if (!m_window->isActive()) {
        m_notifier.Notify(summary, body);
        m_window->start();
        return;
    }
    ++(accepted ? m_accepted : m_rejected);
    // Only the latest texts are kept: a burst's notice has the last verdict's summary, with the
    // counts as its body.
    m_summary = summary;
    m_body = body;
}

QString VerdictNotices::BurstText(int accepted, int rejected) {
    return QStringLiteral("%1 new verdicts: %2 OK, %3 rejected")
        .arg(accepted + rejected)
        .arg(accepted)
        .arg(rejected);
}

void VerdictNotices::TellHeld() {
    const int held = m_accepted + m_rejected;
    // With nothing held the timer stays stopped, so the next verdict is told at once.
    if (held == 0) return;
    m_notifier.Notify(m_summary, held == 1 ? m_body : BurstText(m_accepted, m_rejected));
    m_accepted = m_rejected = 0;
    // What comes next within the window joins the next notice.
    m_window->start();
}

}  // namespace kelvara
