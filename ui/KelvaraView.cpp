#include "ui/KelvaraView.h"

#include <QMetaObject>
#include <QPrinter>
#include <QTextDocument>
#include <filesystem>
#include <system_error>

#include "platform/CommonDialogs.h"
#include "platform/DetachedProcess.h"
#include "platform/ListBox.h"
#include "platform/MessageBox.h"
#include "platform/PointFont.h"
#include "platform/UiThread.h"
#include "res/EventTexts.h"
#include "res/ResourceIds.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/LogDlg.h"
#include "ui/SendDlg.h"
#include "ui/TasksDlg.h"

namespace kelvara {
namespace {

constexpr int kEditorPoints = 10;
constexpr const char* kEditorFace = "Courier New";
// The standings viewer, below the current directory, and the folder it runs in.
constexpr const char* kViewerFolder = "sb";
constexpr const char* kViewerProgram = "Scoreboard.exe";

constexpr const char* kNotPrinted = "The text could not be printed: the printer reported an error.";
constexpr const char* kAlreadyConnected = "You are already connected";
constexpr const char* kConfirmDisconnect = "Are you sure to disconnect";
constexpr const char* kNotSentNoConnection =
    "The solution was not sent: there is no connection to the server.";
constexpr const char* kNotSentFailed =
    "The solution was not sent: the connection to the server failed.";

std::string NotSentTooLarge() {
    return "The solution was not sent: it is larger than " +
           std::to_string(ContestClient::kMaxSourceBytes) + " bytes.";
}

std::string NotSentUnencodable(const std::string& offending) {
    return "The solution was not sent: the character " + offending +
           " cannot be written in the file's encoding (Windows-1251).";
}

}  // namespace

// Marks a command that uses the client across a wait or a dialog. An end of the
// connection asked for meanwhile waits until the last such command is over.
class CKelvaraView::BusyScope {
  public:
    explicit BusyScope(CKelvaraView& view) : view(view) { ++view.m_busy; }
    ~BusyScope() {
        if (--view.m_busy == 0) view.FinishPendingStop();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    CKelvaraView& view;
};

CKelvaraView::CKelvaraView(const Settings& settings, QWidget* parent, ClientTimings timings)
    : QPlainTextEdit(parent),
      m_client(std::make_unique<ContestClient>(this, timings)),
      m_font(PointFont(kEditorPoints, QString::fromLatin1(kEditorFace))),
      m_logDlg(std::make_unique<CLogDlg>()),
      m_settings(settings),
      m_timings(timings) {
    // No horizontal scrolling: long lines wrap at the window's edge.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(m_font);
}

CKelvaraView::~CKelvaraView() {
    m_closing = true;
    if (m_client) {
        m_client->StopReceiving();
        WaitProcessingEvents([this] { return !m_client->IsReceiving(); });
    }
}

bool CKelvaraView::OnCmdMsg(int id) {
    switch (id) {
        case kCommandConnect:
            OnConnectCommand();
            return true;
        case kCommandDisconnect:
            OnDisconnectCommand();
            return true;
        case kCommandTasks:
            OnTasksCommand();
            return true;
        case kCommandCompilers:
            OnCompilersCommand();
            return true;
        case kCommandLog:
            OnLogCommand();
            return true;
        case kCommandRating:
            OnRatingCommand();
            return true;
        case kCommandSend:
            OnSendCommand();
            return true;
        case kCommandEditUndo:
            undo();
            return true;
        case kCommandEditCut:
            cut();
            return true;
        case kCommandEditCopy:
            copy();
            return true;
        case kCommandEditPaste:
            paste();
            return true;
        case kCommandFilePrint:
            OnFilePrint();
            return true;
        default:
            return false;
    }
}

void CKelvaraView::OnConnectCommand() {
    FinishPendingStop();
    if (m_client && m_client->IsReceiving()) {
        Tell(kAlreadyConnected);
        return;
    }
    BusyScope busy(*this);
    m_client = std::make_unique<ContestClient>(this, m_timings);
    CConnectDlg dlg(this);
    if (dlg.DoModal() != kIdOk) return;
    ContestClient& client = *m_client;
    // Naming the host and waiting for the server can take seconds; the window paints on.
    RunOffUiThread([&] { client.Connect(m_settings.m_host.c_str(), m_settings.m_port); });
    if (!client.IsConnected()) {
        Tell(client.LastError());
        return;
    }
    client.StartReceiving();
    client.Login(dlg.m_password);
    m_tasks.clear();
    m_compilers.clear();
}

void CKelvaraView::OnDisconnectCommand() {
    FinishPendingStop();
    if (!m_client || !m_client->IsReceiving()) return;
    BusyScope busy(*this);
    const MessageResult answer =
        ShowMessageBox(this, kConfirmDisconnect, {}, MessageButtons::YesNo, MessageIcon::Question);
    // An ending event while the question was open ends the connection anyway.
    if (answer != MessageResult::Yes || m_stopPending) return;
    m_client->StopReceiving();
    WaitProcessingEvents([this] { return !m_client->IsReceiving(); });
    m_client->Disconnect();
}

void CKelvaraView::OnTasksCommand() {
    // A copy: the connection may end, and the list be emptied, while the dialog is open.
    const TaskList tasks = m_tasks;
    CTasksDlg dlg(this, tasks);
    dlg.DoModal();
}

void CKelvaraView::OnCompilersCommand() {
    const CompilerList compilers = m_compilers;
    CCompilersDlg dlg(this, compilers);
    dlg.DoModal();
}

void CKelvaraView::OnLogCommand() {
    m_logDlg->ShowLog();
}

void CKelvaraView::OnRatingCommand() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return;
    const std::filesystem::path folder = current / kViewerFolder;
    // A viewer that is missing or cannot start is not the contestant's concern.
    StartDetachedProcess((folder / kViewerProgram).string(), folder.string());
}

void CKelvaraView::OnSendCommand() {
    FinishPendingStop();
    if (!m_client || !m_client->IsReceiving()) return;
    BusyScope busy(*this);
    // The dialog's positions refer to these copies, whatever arrives while it is open.
    const TaskList tasks = m_tasks;
    const CompilerList compilers = m_compilers;
    CSendDlg dlg(this, tasks, compilers);
    if (dlg.DoModal() != kIdOk) return;

    std::string source;
    std::string offending;
    if (!SourceText(source, &offending)) {
        Tell(NotSentUnencodable(offending));
        return;
    }
    if (source.size() > ContestClient::kMaxSourceBytes) {
        Tell(NotSentTooLarge());
        return;
    }
    if (m_stopPending || !m_client->IsReceiving()) {
        Tell(kNotSentNoConnection);
        return;
    }
    const std::string& task = tasks.at(static_cast<std::size_t>(dlg.m_taskIndex)).taskNumber;
    const std::string& compiler =
        compilers.at(static_cast<std::size_t>(dlg.m_compilerIndex)).compilerId;
    ContestClient& client = *m_client;
    bool sent = false;
    // A full socket can hold a send for a long time; the window paints on meanwhile.
    RunOffUiThread([&] { sent = client.SendSolution("", task, task, compiler, source); });
    if (!sent) Tell(kNotSentFailed);
}

void CKelvaraView::StopConnection() {
    BusyScope busy(*this);
    if (m_client) {
        m_client->StopReceiving();
        WaitProcessingEvents([this] { return !m_client->IsReceiving(); });
        m_client->Disconnect();
        m_client.reset();
    }
    m_tasks.clear();
    m_compilers.clear();
    while (m_logDlg->m_list->count() > 0) m_logDlg->m_list->DeleteString(0);
}

void CKelvaraView::OnFilePrint() {
    QPrinter printer(QPrinter::HighResolution);
    if (!AskPrinter(window(), printer)) return;
    print(&printer);
    if (printer.printerState() == QPrinter::Error) Tell(kNotPrinted);
}

bool CKelvaraView::SourceText(std::string& bytes, std::string* offending) const {
    // The raw text keeps no-break spaces, which toPlainText would turn into blanks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return EncodeText(text, m_encoding, bytes, offending);
}

bool CKelvaraView::Present(const std::function<void()>& present) {
    bool ran = false;
    RunOnUiThread(this, [&] {
        if (m_closing) return;
        present();
        ran = true;
    });
    return ran;
}

bool CKelvaraView::Show(const std::string& text) {
    return Present([&] { BoxThenLine(text, {}, text); });
}

void CKelvaraView::ShowAndEnd(const std::string& text) {
    const bool presented = Present([&] {
        BoxThenLine(text, {}, text);
        m_stopPending = true;
        QMetaObject::invokeMethod(
            this, [this] { FinishPendingStop(); }, Qt::QueuedConnection);
    });
    // The user-interface thread waits for this very thread, so only the loop stops here.
    if (presented) m_client->StopReceiving();
}

void CKelvaraView::BoxThenLine(const std::string& text, const std::string& caption,
                               const std::string& logLine) {
    ShowMessageBox(this, text, caption, MessageButtons::Ok, MessageIcon::None);
    m_logDlg->AddLine(logLine);
}

void CKelvaraView::Tell(const std::string& text) {
    ShowMessageBox(this, text, {}, MessageButtons::Ok, MessageIcon::None);
}

void CKelvaraView::FinishPendingStop() {
    if (!m_stopPending || m_busy > 0) return;
    m_stopPending = false;
    StopConnection();
}

void CKelvaraView::OnConnectionLost() {
    ShowAndEnd(EventText(FixedEvent::ConnectionLost));
}

void CKelvaraView::OnUnhandledReply(const Message&) {}

void CKelvaraView::OnWaitForStart() {
    Show(EventText(FixedEvent::WaitForStart));
}

void CKelvaraView::OnSolutionQueued(const std::string&) {
    Show(EventText(FixedEvent::SolutionQueued));
}

void CKelvaraView::OnAccepted() {}

void CKelvaraView::OnConnectionClosed() {
    Show(EventText(FixedEvent::ConnectionClosed));
}

void CKelvaraView::OnTestResult(const std::string& taskId, std::int32_t result, const std::string&,
                                const std::string& testNumber) {
    const std::string text = TestResultText(taskId, result, testNumber);
    Present([&] { BoxThenLine(text, TestResultCaption(), TestResultLogLine(text)); });
}

void CKelvaraView::OnSpare1(const std::string&) {}

void CKelvaraView::OnSpare2(const std::string&) {}

void CKelvaraView::OnRatingPart(const std::string&) {}

void CKelvaraView::OnContestStarted() {
    if (!Show(EventText(FixedEvent::ContestStarted))) return;
    m_client->RequestCompilers();
    m_client->RequestTasks();
}

void CKelvaraView::OnTaskAlreadySolved(const std::string& taskId) {
    Show(TaskAlreadySolvedText(taskId));
}

void CKelvaraView::OnTaskList(const TaskList& tasks) {
    Present([&] {
        m_tasks = tasks;
        m_logDlg->AddLine(EventText(FixedEvent::TaskListReceived));
    });
}

void CKelvaraView::OnCompilerList(const CompilerList& compilers) {
    Present([&] {
        m_compilers = compilers;
        m_logDlg->AddLine(EventText(FixedEvent::CompilerListReceived));
    });
}

void CKelvaraView::OnRating(const std::string&, const std::string&, const std::string&) {}

void CKelvaraView::OnContestFinished() {
    ShowAndEnd(EventText(FixedEvent::ContestFinished));
}

void CKelvaraView::OnServerAddress(const std::string&, const std::string&) {}

void CKelvaraView::OnAccessDenied() {
    Show(EventText(FixedEvent::AccessDenied));
}

void CKelvaraView::OnChannelMismatch() {
    ShowAndEnd(EventText(FixedEvent::ChannelMismatch));
}

void CKelvaraView::OnDisqualified() {
    ShowAndEnd(EventText(FixedEvent::Disqualified));
}

void CKelvaraView::OnContentLengthMissing() {
    Show(EventText(FixedEvent::ContentLengthMissing));
}

void CKelvaraView::OnUnknownError(const std::string& message) {
    Show(UnknownErrorText(message));
}

void CKelvaraView::OnWrongCodeWord() {
    ShowAndEnd(EventText(FixedEvent::WrongCodeWord));
}

void CKelvaraView::OnReply407() {}

void CKelvaraView::OnReply408() {}

void CKelvaraView::OnContestNotStarted() {
    Show(EventText(FixedEvent::ContestNotStarted));
}

void CKelvaraView::OnServerError(const std::string& message) {
    Show(ServerErrorText(message));
}

void CKelvaraView::OnVersionNotSupported() {
    ShowAndEnd(EventText(FixedEvent::VersionNotSupported));
}

}  // namespace kelvara
