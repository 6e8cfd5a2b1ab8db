#include "ui/EventPresenter.h"

#include "client/ContestClient.h"
#include "platform/MessageBox.h"
#include "ui/ConnectionController.h"
#include "ui/LogDlg.h"

namespace kelvara {

EventPresenter::EventPresenter(QWidget* owner, CLogDlg& log, ConnectionController& controller)
    : m_owner(owner), m_log(log), m_controller(controller), m_handOver(owner) {}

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
    StopListening();
}

QString EventPresenter::TimePrefix(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

bool EventPresenter::Present(ClientEvent event, const EventDetails& details,
                             std::function<void()> before) {
    const ShownEvent shown = DescribeEvent(event, details);
    const std::string logLine =
        TimePrefix(QDateTime::currentDateTime()).toStdString() + shown.logLine;
    return m_handOver.Run([this, event, details, shown, logLine,
                           before](const UiHandOver::Done& done) {
        if (before) before();
        if (event == ClientEvent::ContestFinished) m_controller.NoteContestFinished();
        if (m_shownHook) m_shownHook(event, details, shown);
        const int generation = m_generation;
        auto finish = [this, event, logLine, done, generation] {
            if (generation != m_generation) return;
            m_log.AddLine(logLine);
            if (EndsConnection(event)) m_controller.EndConnection();
            done();
        };
        if (PresentationOf(event) == Presentation::LogLineOnly || m_quiet) {
            finish();
            return;
        }
        m_openBox =
            OpenMessageBox(m_owner, shown.text, shown.caption, MessageButtons::Ok,
                           MessageIcon::None, kTypingGuard, [finish](MessageResult) { finish(); });
    });
}

void EventPresenter::OnTableEvent(ClientEvent event, const EventDetails& details) {
    Present(event, details);
}

void EventPresenter::OnContestStarted() {
    ContestClient* client = nullptr;
    const bool shown = Present(ClientEvent::ContestStarted, EventDetails(),
                               [&] { client = m_controller.ReceivingClient(); });
    // Still on the receive thread, as the server expects the lists asked for.
    if (!shown || client == nullptr) return;
    client->RequestCompilers();
    client->RequestTasks();
}

void EventPresenter::OnTaskList(const TaskList& tasks) {
    Present(ClientEvent::TaskListReceived, EventDetails(), [&] { m_controller.StoreTasks(tasks); });
}

void EventPresenter::OnCompilerList(const CompilerList& compilers) {
    Present(ClientEvent::CompilerListReceived, EventDetails(),
            [&] { m_controller.StoreCompilers(compilers); });
}

}  // namespace kelvara
