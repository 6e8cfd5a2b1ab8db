/*
 * Joins the contest's parts around the text editor: command ids come in and go to the connection
 * controller, to a dialog or to the editor itself, and shown events go back out as signals and
 * desktop notices. The constructor makes the parts and ties them together with callbacks, so an
 * event passes from the session to the presenter and through a hook to OnShown. The destructor
 * stops them in a fixed order. Between events, OnShown keeps only the set of servers whose start
 * has been told.
 */
#include "ui/KelvaraView.h"

#include <QPrinter>
#include <filesystem>
#include <system_error>

#include "platform/CommonDialogs.h"
#include "platform/DesktopNotifier.h"
#include "platform/DetachedProcess.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "ui/CompilersDlg.h"
#include "ui/LogDlg.h"
#include "ui/SubmissionTracker.h"
#include "ui/TasksDlg.h"
#include "ui/VerdictNotices.h"

namespace kelvara {
namespace {

// The standings viewer, below the current directory, and the folder it runs in.
constexpr const char* kViewerFolder = "sb";
constexpr const char* kViewerProgram = "Scoreboard.exe";

constexpr const char* kNotPrinted = "The text could not be printed: the printer reported an error.";

}  // namespace

// The controller is made first, without a session, and is handed one by SetSession at the end,
// because the session needs the presenter to report to. The hooks are set before the session
// exists, so no event of its can find them missing; the controller and the history they call are
// there by then.
CKelvaraView::CKelvaraView(const Settings& settings, QWidget* parent, ClientTimings timings,
                           const QString& historyFile)
    : SourceEditor(parent),
      m_history(new SubmissionTracker(settings, this)),
      m_notifier(new DesktopNotifier(this)),
      m_verdictNotices(new VerdictNotices(*m_notifier, this)) {
    // The return type is spelled out because a deduced one would drop the reference and try to
    // copy the window. Passing the call instead of the window leaves it unmade until someone
    // writes to it.
    const auto log = [this]() -> CLogDlg& { return LogWindow(); };
    m_controller = std::make_unique<ConnectionController>(this, *this, log, settings, m_history);
    m_presenter = std::make_unique<EventPresenter>(this, log);
    m_presenter->SetShownHook([this](ClientEvent event, const EventDetails& details,
                                     const ShownEvent& shown) { OnShown(event, details, shown); });
    m_presenter->SetHistoryHook([this] { m_history->NoteChanged(); });
    m_presenter->SetEndHook([this] { m_controller->EndConnection(); });
    m_presenter->SetEndAnsweredHook([this] { m_controller->NoteEndAnswered(); });
    m_session = std::make_unique<ContestSession>(*m_presenter, timings, historyFile.toStdString());
    m_history->SetSession(*m_session);
    m_controller->SetSession(*m_presenter, *m_session);
}

// Const callers can make the window too, as m_logDlg is mutable. Nothing resets the pointer while
// the view lives, so the reference stays good that long.
CLogDlg& CKelvaraView::LogWindow() const {
    if (!m_logDlg) m_logDlg = std::make_unique<CLogDlg>();
    return *m_logDlg;
}

// The controller is shut down while the presenter and the session it was given are still whole;
// those two are retired next. The members themselves are destroyed only after this body, in the
// reverse of their declared order.
CKelvaraView::~CKelvaraView() {
    m_controller->Shutdown();
    m_presenter->Retire();
    m_session->Retire();
}

// True means that the id is one of the view's, not that the command achieved anything: a print
// dialog that was cancelled still gives true.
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
        case kCommandEditRedo:
            redo();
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
        case kCommandEditGoToLine:
            OnGoToLine();
            return true;
        default:
            return false;
    }
}

void CKelvaraView::OnConnectCommand() {
    m_controller->OnConnectCommand();
}

void CKelvaraView::OnDisconnectCommand() {
    m_controller->OnDisconnectCommand();
}

void CKelvaraView::OnSendCommand() {
    m_controller->OnSendCommand();
}

void CKelvaraView::StopConnection() {
    m_controller->StopConnection();
}

void CKelvaraView::OnTasksCommand() {
    // A copy: the connection may end, and the list be emptied, while the dialog is open.
    const TaskList tasks = m_controller->Tasks();
    CTasksDlg dlg(this, tasks);
    dlg.DoModal();
}

void CKelvaraView::OnCompilersCommand() {
    // Held by value like the task list, so the dialog's lines and positions stay put if the
    // connection ends meanwhile.
    const CompilerList compilers = m_controller->Compilers();
    CCompilersDlg dlg(this, compilers);
    dlg.DoModal();
}

void CKelvaraView::OnLogCommand() {
    LogWindow().ShowLog();
}

void CKelvaraView::OnRatingCommand() {
    // With an error code the file system calls report failure without throwing; if the current
    // directory cannot be had, the command ends with no message.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return;
    const std::filesystem::path folder = current / kViewerFolder;
    const std::filesystem::path program = folder / kViewerProgram;
    // The viewer brings its open window to the front itself. One that is missing or
    // cannot start is worth a line in the status bar, not a box.
    if (StartDetachedProcess(program.string(), folder.string())) return;
    // The name below the working folder first: a narrow status bar keeps the start.
    const QString name =
        QStringLiteral("%1/%2").arg(QLatin1String(kViewerFolder), QLatin1String(kViewerProgram));
    const QString where = QString::fromStdString(current.string());
    // The check only picks the wording, after the start has failed. exists() gives false on an
    // error as well, so a path that cannot be examined is told as missing. Both arguments go in
    // with one arg() call, so a "%1" or "%2" inside a folder's name is not taken for a place to
    // fill.
    emit Told(
        std::filesystem::exists(program, error)
            ? QStringLiteral("The standings viewer %1 cannot be started (in %2).").arg(name, where)
            : QStringLiteral("No standings viewer at %1 (in %2).").arg(name, where));
}

void CKelvaraView::OnFilePrint() {
    QPrinter printer(QPrinter::HighResolution);
    if (!AskPrinter(window(), printer)) return;
    print(&printer);
    // The printer's state is read after print() has returned, so a failure during the job is seen
    // too.
    if (printer.printerState() == QPrinter::Error) Tell(kNotPrinted);
}

void CKelvaraView::OnGoToLine() {
    // The block count is the highest line offered; a result of 0 or less leaves the cursor where
    // it is.
    const int line = AskLineNumber(window(), CursorLine(), blockCount());
    if (line > 0) GoToLine(line);
}

void CKelvaraView::OnShown(ClientEvent event, const EventDetails& details,
                           const ShownEvent& shown) {
    if (EndsConnection(event)) m_controller->NoteConnectionEnding(event);
    if (IsPhaseReply(event)) m_controller->NoteLoggedIn();
    const bool listEvent =
        event == ClientEvent::TaskListReceived || event == ClientEvent::CompilerListReceived;
    // The lists may come in either order, so both are checked at the event of each. A list
    // received again while both are held emits the signal again.
    if (listEvent && m_session->HaveTasks() && m_session->HaveCompilers()) emit ReadyToSend();
    const QString text = QString::fromStdString(shown.text).trimmed();
    // The start is told once per contest, not again at each reconnect: until the server
    // says the contest is over.
    const std::string server = m_session->Server();
    // For a contest's start, the set decides instead of NotifiesDesktop: insert() gives true only
    // when the server was not in it. Start, reconnect and start again tell once; after a finish
    // has erased the server, the next start is told anew. The set belongs to the view and not to
    // the connection, which is why it outlasts a reconnect.
    bool told = NotifiesDesktop(event);
    if (event == ClientEvent::ContestStarted) told = m_startTold.insert(server).second;
    if (event == ClientEvent::ContestFinished) m_startTold.erase(server);
    if (told) {
        const QString summary = shown.caption.empty() ? QString::fromLatin1(kApplicationTitle)
                                                      : QString::fromStdString(shown.caption);
        // Verdicts go through VerdictNotices, which is also told whether the solution was
        // accepted; other events go straight to the notifier.
        if (event == ClientEvent::TestResult) {
            m_verdictNotices->Add(details.verdict.IsAccepted(), summary, text);
        } else {
            m_notifier->Notify(summary, text);
        }
    }
    // Sent for each shown event, whether or not the desktop was told. The text was trimmed first,
    // so "a\nb\n" becomes "a; b" with no separator left at the end.
    emit AnswerShown(QString(text).replace(QLatin1Char('\n'), QStringLiteral("; ")));
}

void CKelvaraView::Tell(const char* text) {
    ShowMessageBox(this, text, {}, MessageButtons::Ok, MessageIcon::None);
}

}  // namespace kelvara
