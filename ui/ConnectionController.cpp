#include "ui/ConnectionController.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <thread>
#include <utility>

#include "client/ReconnectDelay.h"
#include "client/SubmissionHistory.h"
#include "platform/AppFolders.h"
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
constexpr const char* kResendTaken =
    "That solution has been sent already, from another Kelvara window.";
constexpr const char* kReconnectStopped = "Reconnecting stopped";
constexpr const char* kNotSentLanguage = "Not sent: choose the compiler of the file's language";
constexpr const char* kSendWhileReconnecting =
    "Not connected: nothing was sent. Kelvara is reconnecting.";
constexpr const char* kSendCancelled =
    "Sending was cancelled, and the connection to the server was closed: a solution that "
    "has left in part cannot be taken back. Connect again to send it anew.";

// How often the wait window's count of what has left is brought up to date.
constexpr std::chrono::milliseconds kProgressInterval{100};
// How often a stop looks whether the receive thread has ended; it ends within a
// receive call once nothing holds it (see Halt).
constexpr std::chrono::milliseconds kStopPoll{1};
// How often the status's count of seconds to the next attempt is brought up to date.
constexpr std::chrono::milliseconds kCountdownInterval{250};
// A reconnect that falls due while a command uses the client (the Send dialog is open)
// looks again after this.
constexpr std::chrono::milliseconds kBusyRetry{1000};

std::string NotSentTooLarge() {
    return "The solution was not sent: it is larger than " +
           std::to_string(ContestClient::kMaxSourceBytes) + " bytes.";
}

std::string NotSentUnencodable(const std::string& offending) {
    return "The solution was not sent: the character " + offending +
           " cannot be written in the file's encoding (Windows-1251).";
}

std::string ReconnectedLine(const std::string& host, std::int32_t port, int attempt) {
    return "Connected again to " + ServerKey(host, port) + " (attempt " + std::to_string(attempt) +
           ")";
}

QString Kilobytes(std::int64_t bytes) {
    return QString::number((bytes + 1023) / 1024);
}

}  // namespace

// What a send's thread leaves for the user-interface thread.
struct ConnectionController::SendResult {
    SendProgress progress;
    bool sent = false;
    bool takenElsewhere = false;  // a resend found the solution sent already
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

ConnectionController::ConnectionController(QWidget* owner, const SourceEditor& editor,
                                           LogWindowOf log, const Settings& settings,
                                           SubmissionTracker* history)
    : QObject(owner),
      m_owner(owner),
      m_editor(editor),
      m_log(std::move(log)),
      m_settings(settings),
      m_history(history),
      m_progressTimer(new QTimer(this)),
      m_reconnectTimer(new QTimer(this)),
      m_countdownTimer(new QTimer(this)) {
    m_progressTimer->setInterval(kProgressInterval);
    connect(m_progressTimer, &QTimer::timeout, this, &ConnectionController::ShowProgress);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ConnectionController::Reconnect);
    m_countdownTimer->setInterval(kCountdownInterval);
    connect(m_countdownTimer, &QTimer::timeout, this, &ConnectionController::StateChanged);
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
    if (m_operation == Operation::Connecting && m_automatic) {
        return QStringLiteral("Reconnecting\u2026 (attempt %1)").arg(m_attempt);
    }
    if (m_operation == Operation::Connecting) return QStringLiteral("Connecting\u2026");
    if (m_reconnectDue) {
        const auto left = m_reconnectAt - std::chrono::steady_clock::now();
        const auto seconds =
            std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::seconds>(left).count());
        return QStringLiteral("Reconnecting in %1 s (attempt %2)").arg(seconds).arg(m_attempt);
    }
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

void ConnectionController::NoteConnectionEnding(ClientEvent event) {
    m_ending = true;
    if (ReconnectsAfter(event) && m_autoReconnect && !m_codeWord.empty() && !m_shutDown &&
        !m_reconnectDue) {
        ScheduleReconnect();
    }
    // Ended for good: its log goes once the contestant has answered its box.
    if (!m_reconnectDue) m_logClearPending = true;
    emit StateChanged();
}

void ConnectionController::NoteEndAnswered() {
    DropEndedLog();
}

void ConnectionController::DropEndedLog() {
    // Once: a Connect command may have dropped it before the box was answered.
    if (!m_logClearPending) return;
    m_logClearPending = false;
    m_log().Clear();
}

void ConnectionController::NoteLoggedIn() {
    m_attempt = 0;
}

void ConnectionController::SetAutoReconnect(bool on) {
    m_autoReconnect = on;
    if (!on) OnStopReconnectingCommand();
}

bool ConnectionController::IsReconnecting() const {
    return m_reconnectDue || (m_operation == Operation::Connecting && m_automatic);
}

void ConnectionController::ScheduleReconnect() {
    ++m_attempt;
    const std::chrono::seconds delay = ReconnectDelay(m_attempt);
    m_reconnectDue = true;
    m_reconnectAt = std::chrono::steady_clock::now() + delay;
    m_reconnectTimer->start(delay);
    m_countdownTimer->start();
    emit StateChanged();
}

void ConnectionController::OnReconnectNowCommand() {
    if (!m_reconnectDue) return;
    m_reconnectTimer->stop();
    Reconnect();
}

void ConnectionController::Reconnect() {
    if (!m_reconnectDue || m_shutDown) return;
    // A dialog that uses the client (Send) or an operation under way keeps the client
    // as it is until it is over.
    if (m_busy > 0 || m_operation != Operation::None) {
        m_reconnectTimer->start(kBusyRetry);
        return;
    }
    m_reconnectDue = false;
    m_countdownTimer->stop();
    // The connection that ended goes first, its box answered or not; its log stays, for
    // the contest goes on.
    m_stopPending = false;
    if (m_hasClient) StopConnection(false);
    m_session->Reset();
    m_hasClient = true;
    StartConnecting(m_codeWord, true);
}

void ConnectionController::StopReconnecting() {
    const bool was = m_reconnectDue;
    m_reconnectDue = false;
    m_reconnectTimer->stop();
    m_countdownTimer->stop();
    if (was) emit StateChanged();
}

void ConnectionController::OnStopReconnectingCommand() {
    const bool attempting = m_operation == Operation::Connecting && m_automatic;
    if (!attempting && !m_reconnectDue) return;
    StopReconnecting();
    if (attempting) Halt();
    emit Told(QString::fromLatin1(kReconnectStopped));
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

std::optional<CompilerInfo> ConnectionController::LastCompiler() const {
    std::string id = m_lastCompiler;
    if (id.empty() && m_history != nullptr) {
        const std::vector<SubmissionRecord> sent = m_history->List();
        if (!sent.empty()) id = sent.front().compilerId;
    }
    for (const CompilerInfo& compiler : Compilers()) {
        if (compiler.compilerId == id) return compiler;
    }
    return std::nullopt;
}

void ConnectionController::OnConnectCommand() {
    FinishPendingStop();
    // The contestant connects by hand: an attempt waiting or under way gives way.
    OnStopReconnectingCommand();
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
    // A new contest session: the last one's log, ended for good, goes now if its box
    // is still open.
    DropEndedLog();
    CConnectDlg dlg(m_owner);
    if (dlg.DoModal() != kIdOk) return;
    m_codeWord = dlg.m_password;
    m_attempt = 0;
    StartConnecting(dlg.m_password);
}

void ConnectionController::StartConnecting(const std::string& codeWord, bool automatic) {
    m_operation = Operation::Connecting;
    m_automatic = automatic;
    m_ending = false;
    // The contest's phase was shown when the contestant connected; again it is a line.
    m_presenter->SetReconnecting(automatic);
    ContestSession* session = m_session;
    const std::string host = m_settings.m_host;
    const std::int32_t port = m_settings.m_port;
    // An attempt of the reconnect says so in the status bar, with no window of its own.
    if (!automatic) {
        m_wait = new WaitWindow(m_owner, ConnectingText(host, port));
        connect(m_wait, &WaitWindow::Cancelled, this, &ConnectionController::CancelOperation);
    }
    // Naming the host and waiting for the server can take seconds.
    m_job = std::make_unique<BackgroundJob>(
        this, [session, host, port] { session->Connect(host, port); },
        [this, codeWord] { FinishConnecting(codeWord); });
    emit StateChanged();
}

void ConnectionController::FinishConnecting(const std::string& codeWord) {
    const bool automatic = m_automatic;
    EndOperation();
    ContestClient& client = m_session->Client();
    if (!client.IsConnected() && automatic) {
        emit Told(QStringLiteral("Reconnect attempt %1 failed: %2")
                      .arg(m_attempt)
                      .arg(FromNarrow(client.LastError()).trimmed()));
        if (m_autoReconnect) ScheduleReconnect();
    } else if (!client.IsConnected()) {
        Tell(client.LastError());
    } else {
        if (automatic) {
            // The log goes on across the gap, which a line marks; the box that told of
            // the loss has nothing more to say.
            m_log().AddLine(EventPresenter::TimePrefix(QDateTime::currentDateTime()).toStdString() +
                            ReconnectedLine(m_settings.m_host, m_settings.m_port, m_attempt));
            m_presenter->DismissEndedConnections();
        }
        client.StartReceiving();
        client.Login(codeWord);
    }
    emit StateChanged();
}

void ConnectionController::OnDisconnectCommand() {
    FinishPendingStop();
    StopReconnecting();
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
        if (m_operation == Operation::Connecting && m_wait) {
            m_wait->ShowNow();
            return;
        }
        if (IsReconnecting()) {
            emit Told(QString::fromLatin1(kSendWhileReconnecting));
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
    RememberChoice(m_editor.FileName(), task.taskNumber, compiler.compilerId);
    if (!ConfirmLanguage(compiler)) {
        emit Told(QString::fromLatin1(kNotSentLanguage));
        return;
    }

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
    // A file's own choice; a text never saved takes the last one.
    const QString path = m_editor.FileName();
    std::string taskId = m_lastTask;
    std::string compilerId = m_lastCompiler;
    if (!path.isEmpty()) {
        const FileChoice chosen = ChoiceFor(path);
        taskId = chosen.task;
        if (!chosen.compiler.empty()) compilerId = chosen.compiler;
    }
    std::int32_t task = -1;
    for (std::size_t i = 0; i < tasks.size() && task == -1; ++i) {
        if (tasks[i].taskNumber == taskId) task = static_cast<std::int32_t>(i);
    }
    std::int32_t compiler = -1;
    for (std::size_t i = 0; i < compilers.size() && compiler == -1; ++i) {
        if (compilers[i].compilerId == compilerId) compiler = static_cast<std::int32_t>(i);
    }
    // The file's extension decides when it names a language: a compiler of another
    // language chosen before, for another file, is no choice for this one.
    const Language* language = LanguageOfFile(path.toStdString());
    const bool fits =
        compiler != -1 &&
        (language == nullptr ||
         LanguageOfCompiler(compilers[static_cast<std::size_t>(compiler)]) == language);
    if (!fits) {
        const int guessed = GuessCompiler(compilers, path.toStdString());
        if (guessed != -1 || language != nullptr) compiler = guessed;
    }
    return {task, compiler};
}

ConnectionController::FileChoice ConnectionController::ChoiceFor(const QString& path) {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    const QString key = ChoiceKey(path);
    return {settings->value(key + QStringLiteral("/Task")).toString().toStdString(),
            settings->value(key + QStringLiteral("/Compiler")).toString().toStdString()};
}

void ConnectionController::RememberChoice(const QString& path, const std::string& task,
                                          const std::string& compiler) {
    if (path.isEmpty()) return;
    const std::unique_ptr<QSettings> settings = OpenSettings();
    const QString key = ChoiceKey(path);
    settings->setValue(key + QStringLiteral("/Task"), QString::fromStdString(task));
    settings->setValue(key + QStringLiteral("/Compiler"), QString::fromStdString(compiler));
}

QString ConnectionController::ChoiceKey(const QString& path) {
    // A path holds slashes, which the settings read as groups.
    return QStringLiteral("SendChoices/") + QString::fromLatin1(path.toUtf8().toHex());
}

bool ConnectionController::ConfirmLanguage(const CompilerInfo& compiler) {
    const QString path = m_editor.FileName();
    const Language* fileLanguage = LanguageOfFile(path.toStdString());
    const Language* compilerLanguage = LanguageOfCompiler(compiler);
    if (fileLanguage == nullptr || compilerLanguage == nullptr ||
        fileLanguage == compilerLanguage) {
        return true;
    }
    const std::string question = QFileInfo(path).fileName().toStdString() + " looks like " +
                                 fileLanguage->name + "; send it as " +
                                 FromNarrow(compiler.compilerName).toStdString() + "?";
    return ShowMessageBox(m_owner, question, {}, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageResult::Yes;
}

void ConnectionController::StartSending(const TaskInfo& task, const CompilerInfo& compiler,
                                        std::string source) {
    ContestSession* session = m_session;
    const std::size_t size = source.size();
    // The session records the solution in the history, off this thread.
    StartSendJob(size, [session, task, compiler, source = std::move(source)](SendResult& result) {
        result.sent = session->SendSolution(task, compiler, source, &result.progress);
    });
}

void ConnectionController::ResendSolution(std::int64_t id) {
    FinishPendingStop();
    if (m_operation == Operation::Sending) {
        m_wait->ShowNow();
        return;
    }
    std::string source;
    if (m_stopPending || !IsConnected() || m_operation != Operation::None ||
        !m_session->HistorySource(id, source)) {
        Tell(kNotSentNoConnection);
        return;
    }
    ContestSession* session = m_session;
    StartSendJob(source.size(), [session, id](SendResult& result) {
        const ContestSession::Resent resent = session->ResendSolution(id, &result.progress);
        result.sent = resent == ContestSession::Resent::Sent;
        result.takenElsewhere = resent == ContestSession::Resent::TakenElsewhere;
    });
}

void ConnectionController::StartSendJob(std::size_t bytes, std::function<void(SendResult&)> send) {
    m_operation = Operation::Sending;
    auto result = std::make_shared<SendResult>();
    // The body's size until the send counts its head in too.
    result->progress.total.store(static_cast<std::int64_t>(4 * ((bytes + 2) / 3) + 1));
    m_sendResult = result;
    m_wait = new WaitWindow(m_owner, SendingText(0, result->progress.total.load()));
    m_wait->SetProgress(0, 1);
    connect(m_wait, &WaitWindow::Cancelled, this, &ConnectionController::CancelOperation);
    m_progressTimer->start();
    m_job = std::make_unique<BackgroundJob>(
        this, [result, send = std::move(send)] { send(*result); }, [this] { FinishSending(); });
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
    const bool taken = m_sendResult->takenElsewhere;
    EndOperation();
    // A send given up part-way has shut the connection down; the receive thread reports
    // it lost.
    if (taken) {
        emit Told(QString::fromLatin1(kResendTaken));
    } else if (!sent) {
        Tell(kNotSentFailed);
    }
    emit ResendFinished();
    emit StateChanged();
}

void ConnectionController::CancelOperation() {
    const Operation cancelled = m_operation;
    if (cancelled == Operation::None) return;
    // The contestant's Cancel: the connection is not made again by itself.
    StopReconnecting();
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
    // The log is the presenter's to clear, once the ending box is answered.
    StopConnection(false);
}

void ConnectionController::StopConnection(bool clearLog) {
    BusyScope busy(*this);
    const bool wasSending = m_operation == Operation::Sending;
    if (m_hasClient) {
        Halt();
        m_hasClient = false;
    }
    m_session->ClearLists();
    if (clearLog) m_log().Clear();
    emit StateChanged();
    if (wasSending) Tell(kNotSentNoConnection);
}

void ConnectionController::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Quietly: the window that listens to StateChanged may be half destroyed by now.
    m_reconnectDue = false;
    m_reconnectTimer->stop();
    m_countdownTimer->stop();
    m_stopPending = false;
    Halt();
    m_hasClient = false;
}

void ConnectionController::Tell(const std::string& text) {
    ShowMessageBox(m_owner, text, {}, MessageButtons::Ok, MessageIcon::None);
}

}  // namespace kelvara
