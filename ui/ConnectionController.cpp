#include "ui/ConnectionController.h"

#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <thread>
#include <utility>

#include "client/SubmissionHistory.h"
#include "platform/BackgroundJob.h"
#include "platform/MessageBox.h"
#include "platform/NarrowText.h"
#include "platform/WaitWindow.h"
#include "res/Languages.h"
#include "res/ResourceIds.h"
#include "ui/ConnectDlg.h"
#include "ui/EventPresenter.h"
#include "ui/LogDlg.h"
#include "ui/SendDlg.h"
#include "ui/SourceEditor.h"
#include "ui/SubmissionTracker.h"

namespace kelvara {
namespace {

constexpr const char* kAlreadyConnected = "You are already connected";
constexpr const char* kConfirmDisconnect = "Are you sure to disconnect";
constexpr const char* kNotSentNoConnection =
    "The solution was not sent: there is no connection to the server.";
constexpr const char* kSendNeedsConnection = "Not connected: nothing was sent";
constexpr const char* kOfferConnect =
    "You are not connected to the server, so the solution was not sent. Connect now?";
constexpr const char* kNotSentFailed =
    "The solution was not sent: the connection to the server failed.";
constexpr const char* kSendCancelled =
    "Sending was cancelled, and the connection to the server was closed: a solution that "
    "has left in part cannot be taken back. Connect again to send it anew.";

// How often the wait window's count of what has left is brought up to date.
constexpr std::chrono::milliseconds kProgressInterval{100};
// How often a stop looks whether the receive thread has ended; it ends within a
// receive call once nothing holds it (see Halt).
constexpr std::chrono::milliseconds kStopPoll{1};

std::string NotSentTooLarge() {
    return "The solution was not sent: it is larger than " +
           std::to_string(ContestClient::kMaxSourceBytes) + " bytes.";
}

std::string NotSentUnencodable(const std::string& offending) {
    return "The solution was not sent: the character " + offending +
           " cannot be written in the file's encoding (Windows-1251).";
}

QString Kilobytes(std::int64_t bytes) {
    return QString::number((bytes + 1023) / 1024);
}

}  // namespace

// What a send's thread leaves for the user-interface thread.
struct ConnectionController::SendResult {
    SendProgress progress;
    bool sent = false;
};

// Marks a command that uses the client across a dialog. An end of the connection asked
// for meanwhile waits until the last such command is over.
class ConnectionController::BusyScope {
  public:
    explicit BusyScope(ConnectionController& controller) : controller(controller) {
        ++controller.m_busy;
    }
    ~BusyScope() {
        if (--controller.m_busy == 0) controller.FinishPendingStop();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    ConnectionController& controller;
};

ConnectionController::ConnectionController(QWidget* owner, const SourceEditor& editor, CLogDlg& log,
                                           const Settings& settings, SubmissionTracker* history)
    : QObject(owner),
      m_owner(owner),
      m_editor(editor),
      m_log(log),
      m_settings(settings),
      m_history(history),
      m_progressTimer(new QTimer(this)) {
    m_progressTimer->setInterval(kProgressInterval);
    connect(m_progressTimer, &QTimer::timeout, this, &ConnectionController::ShowProgress);
}

ConnectionController::~ConnectionController() {
    Shutdown();
}

void ConnectionController::SetSession(EventPresenter& presenter, ContestSession& session) {
    m_presenter = &presenter;
    m_session = &session;
    m_hasClient = true;
}

QString ConnectionController::ConnectingText(const std::string& host, std::int32_t port) {
    return QStringLiteral("Connecting to %1:%2\u2026").arg(FromNarrow(host)).arg(port & 0xFFFF);
}

QString ConnectionController::SendingText(std::int64_t sent, std::int64_t total) {
    return QStringLiteral(
               "Sending solution: %1 of %2 KB\n\nCancel closes the connection: a solution "
               "that has left in part cannot be taken back.")
        .arg(Kilobytes(sent))
        .arg(Kilobytes(total));
}

bool ConnectionController::IsConnected() const {
    return m_hasClient && m_session->Client().IsReceiving();
}

bool ConnectionController::IsBusy() const {
    return m_operation != Operation::None;
}

QString ConnectionController::StatusText() const {
    if (m_operation == Operation::Connecting) return QStringLiteral("Connecting\u2026");
    if (m_session && m_session->IsContestFinished()) return QStringLiteral("Contest finished");
    if (IsConnected() && !m_ending) {
        return QStringLiteral("Connected to ") +
               FromNarrow(ServerKey(m_settings.m_host, m_settings.m_port));
    }
    return QStringLiteral("Not connected");
}

bool ConnectionController::ShowsConnected() const {
    return IsConnected() && !m_ending && !m_session->IsContestFinished();
}

void ConnectionController::NoteConnectionEnding() {
    m_ending = true;
    emit StateChanged();
}

WaitWindow* ConnectionController::Wait() const {
    return m_wait;
}

TaskList ConnectionController::Tasks() const {
    return m_session ? m_session->Tasks() : TaskList();
}

CompilerList ConnectionController::Compilers() const {
    return m_session ? m_session->Compilers() : CompilerList();
}

void ConnectionController::OnConnectCommand() {
    FinishPendingStop();
    if (m_operation == Operation::Connecting) {
        m_wait->ShowNow();
        return;
    }
    if (IsConnected()) {
        Tell(kAlreadyConnected);
        return;
    }
    BusyScope busy(*this);
    m_session->Reset();
    m_hasClient = true;
    CConnectDlg dlg(m_owner);
    if (dlg.DoModal() != kIdOk) return;
    StartConnecting(dlg.m_password);
}

void ConnectionController::StartConnecting(const std::string& codeWord) {
    m_operation = Operation::Connecting;
    m_ending = false;
    ContestSession* session = m_session;
    const std::string host = m_settings.m_host;
    const std::int32_t port = m_settings.m_port;
    m_wait = new WaitWindow(m_owner, ConnectingText(host, port));
    connect(m_wait, &WaitWindow::Cancelled, this, &ConnectionController::CancelOperation);
    // Naming the host and waiting for the server can take seconds.
    m_job = std::make_unique<BackgroundJob>(
        this, [session, host, port] { session->Connect(host, port); },
        [this, codeWord] { FinishConnecting(codeWord); });
    emit StateChanged();
}

void ConnectionController::FinishConnecting(const std::string& codeWord) {
    EndOperation();
    ContestClient& client = m_session->Client();
    if (!client.IsConnected()) {
        Tell(client.LastError());
    } else {
        client.StartReceiving();
        client.Login(codeWord);
    }
    emit StateChanged();
}

void ConnectionController::OnDisconnectCommand() {
    FinishPendingStop();
    if (!IsConnected()) return;
    BusyScope busy(*this);
    const MessageResult answer = ShowMessageBox(m_owner, kConfirmDisconnect, {},
                                                MessageButtons::YesNo, MessageIcon::Question);
    // An ending event while the question was open ends the connection anyway.
    if (answer != MessageResult::Yes || m_stopPending || !IsConnected()) return;
    Halt();
    emit StateChanged();
}

void ConnectionController::OnSendCommand() {
    FinishPendingStop();
    if (!IsConnected()) {
        if (m_operation == Operation::Connecting) {
            m_wait->ShowNow();
            return;
        }
        // Not a silent nothing: the contestant may believe the solution went.
        emit Told(QString::fromLatin1(kSendNeedsConnection));
        if (ShowMessageBox(m_owner, kOfferConnect, {}, MessageButtons::YesNo,
                           MessageIcon::Question) == MessageResult::Yes) {
            OnConnectCommand();
        }
        return;
    }
    if (m_operation == Operation::Sending) {
        // One solution at a time: the one under way is shown, with its Cancel.
        m_wait->ShowNow();
        return;
    }
    BusyScope busy(*this);
    // The dialog's positions refer to these copies, whatever arrives while it is open.
    const TaskList tasks = m_session->Tasks();
    const CompilerList compilers = m_session->Compilers();
    const auto [taskIndex, compilerIndex] = Preselection(tasks, compilers);
    CSendDlg dlg(m_owner, tasks, compilers, taskIndex, compilerIndex);
    if (dlg.DoModal() != kIdOk) return;
    const TaskInfo& task = tasks.at(static_cast<std::size_t>(dlg.m_taskIndex));
    const CompilerInfo& compiler = compilers.at(static_cast<std::size_t>(dlg.m_compilerIndex));
    m_lastTask = task.taskNumber;
    m_lastCompiler = compiler.compilerId;

    std::string source;
    std::string offending;
    if (!m_editor.SourceText(source, &offending)) {
        Tell(NotSentUnencodable(offending));
        return;
    }
    if (source.size() > ContestClient::kMaxSourceBytes) {
        Tell(NotSentTooLarge());
        return;
    }
    if (m_stopPending || !IsConnected() || m_operation != Operation::None) {
        Tell(kNotSentNoConnection);
        return;
    }
    StartSending(task, compiler, std::move(source));
}

std::pair<std::int32_t, std::int32_t> ConnectionController::Preselection(
    const TaskList& tasks, const CompilerList& compilers) {
    if (m_lastTask.empty() && m_history != nullptr) {
        const std::vector<SubmissionRecord> sent = m_history->List();
        if (!sent.empty()) {
            m_lastTask = sent.front().taskId;
            m_lastCompiler = sent.front().compilerId;
        }
    }
    std::int32_t task = -1;
    for (std::size_t i = 0; i < tasks.size() && task == -1; ++i) {
        if (tasks[i].taskNumber == m_lastTask) task = static_cast<std::int32_t>(i);
    }
    std::int32_t compiler = -1;
    for (std::size_t i = 0; i < compilers.size() && compiler == -1; ++i) {
        if (compilers[i].compilerId == m_lastCompiler) compiler = static_cast<std::int32_t>(i);
    }
    if (compiler == -1) compiler = GuessCompiler(compilers, m_editor.FileName().toStdString());
    return {task, compiler};
}

void ConnectionController::StartSending(const TaskInfo& task, const CompilerInfo& compiler,
                                        std::string source) {
    m_operation = Operation::Sending;
    auto result = std::make_shared<SendResult>();
    // The body's size until the send counts its head in too.
    result->progress.total.store(static_cast<std::int64_t>(4 * ((source.size() + 2) / 3) + 1));
    m_sendResult = result;
    m_wait = new WaitWindow(m_owner, SendingText(0, result->progress.total.load()));
    m_wait->SetProgress(0, 1);
    connect(m_wait, &WaitWindow::Cancelled, this, &ConnectionController::CancelOperation);
    m_progressTimer->start();
    ContestSession* session = m_session;
    // The session records the solution in the history, off this thread.
    m_job = std::make_unique<BackgroundJob>(
        this,
        [session, result, task, compiler, source = std::move(source)] {
            result->sent = session->SendSolution(task, compiler, source, &result->progress);
        },
        [this] { FinishSending(); });
    emit StateChanged();
}

void ConnectionController::ShowProgress() {
    if (!m_wait || !m_sendResult) return;
    const std::int64_t sent = m_sendResult->progress.sent.load();
    const std::int64_t total = m_sendResult->progress.total.load();
    m_wait->SetText(SendingText(sent, total));
    m_wait->SetProgress(sent, total);
}

void ConnectionController::FinishSending() {
    const bool sent = m_sendResult->sent;
    EndOperation();
    // A send given up part-way has shut the connection down; the receive thread reports
    // it lost.
    if (!sent) Tell(kNotSentFailed);
    emit StateChanged();
}

void ConnectionController::CancelOperation() {
    const Operation cancelled = m_operation;
    if (cancelled == Operation::None) return;
    // Half a message cannot be taken back: the connection ends with it.
    Halt();
    emit StateChanged();
    if (cancelled == Operation::Sending) Tell(kSendCancelled);
}

void ConnectionController::EndOperation() {
    m_progressTimer->stop();
    m_operation = Operation::None;
    // Destroying the job waits for its work (a cancelled one gives up within moments):
    // after it, the send is over, and one that did not leave whole is out of the history.
    m_job.reset();
    m_sendResult.reset();
    // Gone from the screen now: a box shown next runs a loop of its own, in which a
    // later deletion would not happen.
    if (m_wait) {
        m_wait->disconnect(this);
        m_wait->hide();
        m_wait->deleteLater();
    }
    m_wait = nullptr;
}

void ConnectionController::Halt() {
    if (!m_hasClient) return;
    ContestClient& client = m_session->Client();
    // Nothing this client's threads wait for is left to this thread: a box they wait on
    // is let go, the send or connect under way gives up at its next look at the cancel
    // flag, and the receive loop ends after the call under way.
    m_presenter->Hold();
    client.StopReceiving();
    client.Cancel();
    EndOperation();
    while (client.IsReceiving() || m_session->IsHandlingEvent()) {
        std::this_thread::sleep_for(kStopPoll);
    }
    // Answers that came before the end are the contestant's, shown or not: they go into
    // the history.
    m_session->TakeInArrived();
    client.Disconnect();
    if (!m_shutDown) m_presenter->Release();
}

void ConnectionController::EndConnection() {
    if (m_hasClient) m_session->Client().StopReceiving();
    m_stopPending = true;
    QMetaObject::invokeMethod(this, &ConnectionController::FinishPendingStop, Qt::QueuedConnection);
}

void ConnectionController::FinishPendingStop() {
    if (!m_stopPending || m_busy > 0) return;
    m_stopPending = false;
    StopConnection();
}

void ConnectionController::StopConnection() {
    BusyScope busy(*this);
    const bool wasSending = m_operation == Operation::Sending;
    if (m_hasClient) {
        Halt();
        m_hasClient = false;
    }
    m_session->ClearLists();
    m_log.Clear();
    emit StateChanged();
    if (wasSending) Tell(kNotSentNoConnection);
}

void ConnectionController::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_stopPending = false;
    Halt();
    m_hasClient = false;
}

void ConnectionController::Tell(const std::string& text) {
    ShowMessageBox(m_owner, text, {}, MessageButtons::Ok, MessageIcon::None);
}

}  // namespace kelvara
