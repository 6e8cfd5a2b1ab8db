#include "ui/EventPresenter.h"

#include "platform/MessageBox.h"
#include "platform/UiThread.h"
#include "ui/LogDlg.h"

namespace kelvara {

EventPresenter::EventPresenter(QWidget* owner, CLogDlg& log)
    : m_owner(owner), m_log(log), m_handOver(owner) {}

EventPresenter::~EventPresenter() {
    Retire();
}

void EventPresenter::Hold() {
    ++m_generation;
    m_handOver.Close();
}

void EventPresenter::Release() {
    m_handOver.Open();
}

void EventPresenter::Retire() {
    Hold();
    if (m_openBox) m_openBox->close();
    m_historyHook = nullptr;
    m_endHook = nullptr;
}

void EventPresenter::OnHistoryChanged() {
    // Send threads and the receive thread call this. Posted through PostToThreadOf, whose
    // ordering lock shows race checkers what Qt's event queue hands over; dropped if the
    // window has gone meanwhile.
    PostToThreadOf(m_owner, [this] {
        if (m_historyHook) m_historyHook();
    });
}

QString EventPresenter::TimePrefix(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

bool EventPresenter::OnSessionEvent(ClientEvent event, const EventDetails& details) {
    if (PresentationOf(event) == Presentation::Silent) return true;
    const ShownEvent shown = DescribeEvent(event, details);
    const std::string logLine =
        TimePrefix(QDateTime::currentDateTime()).toStdString() + shown.logLine;
    return m_handOver.Run([this, event, details, shown, logLine](const UiHandOver::Done& done) {
        if (m_shownHook) m_shownHook(event, details, shown);
        const int generation = m_generation;
        auto finish = [this, event, logLine, done, generation] {
            if (generation != m_generation) return;
            m_log.AddLine(logLine);
            if (EndsConnection(event) && m_endHook) m_endHook();
            done();
        };
        const bool seenBefore = m_reconnecting && IsPhaseReply(event);
        // Only the first answer to the login repeats what was shown.
        if (IsPhaseReply(event)) m_reconnecting = false;
        if (PresentationOf(event) == Presentation::LogLineOnly || m_quiet || seenBefore) {
            finish();
            return;
        }
        m_openBox =
            OpenMessageBox(m_owner, shown.text, shown.caption, MessageButtons::Ok,
                           MessageIcon::None, kTypingGuard, [finish](MessageResult) { finish(); });
    });
}

}  // namespace kelvara
