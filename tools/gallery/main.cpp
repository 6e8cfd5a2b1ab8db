// kelvara-gallery: every dialog of the window program with sample contents, to look at
// (kelvara-gallery NAME) or to photograph (kelvara-gallery --grab FOLDER, one PNG per
// dialog), and the main window: --grab also photographs it with a solution and the
// Actions menu open, while a large solution is sent, with a verdict box over it, and its
// log window after a contest's answers, and the standings viewer with a sample board.
// --grab also photographs the window in a contest against the demo server in this
// process: the Submissions panel, a coloured source with line numbers, the status panes,
// and the verdict's desktop notification as a notification service on the session bus
// received it (run it under dbus-run-session: the gallery is that service itself).
// --standings-page FILE writes the demo server's standings page of the same board.
// --icons FOLDER writes the application icon as PNG files, one per size.
// scripts/screenshots makes docs/screenshots/ and res/icons/ with it.

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "client/ClientListener.h"
#include "client/SubmissionHistory.h"
#include "platform/AppFolders.h"
#include "platform/DesktopNotifier.h"
#include "platform/Dialog.h"
#include "platform/ListBox.h"
#include "platform/NarrowText.h"
#include "platform/WaitWindow.h"
#include "res/Cp1251.h"
#include "res/EventTexts.h"
#include "res/Pictures.h"
#include "res/ResourceIds.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/ContestServer.h"
#include "tools/server/Scoreboard.h"
#include "tools/server/ScoreboardJson.h"
#include "tools/server/ScoreboardPage.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/FindBar.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/ScoreboardData.h"
#include "ui/SendDlg.h"
#include "ui/StandingsWindow.h"
#include "ui/SubmissionsPanel.h"
#include "ui/TasksDlg.h"

using namespace kelvara;

namespace {

const TaskList kTasks = {{"1", Utf8ToCp1251("Сумма двух чисел")},
                         {"2", Utf8ToCp1251("Произведение")},
                         {"3", Utf8ToCp1251("Лабиринт")}};
const CompilerList kCompilers = {
    {"gcc", "GNU C++ 12"}, {"fpc", "Free Pascal 3.2"}, {"py", "Python 3.11"}};

struct Exhibit {
    const char* name;
    std::function<std::unique_ptr<Dialog>()> make;
    bool modeless = false;
};

const std::vector<Exhibit> kExhibits = {
    {"about", [] { return std::make_unique<Dialog>(kDialogAbout, nullptr); }},
    {"connect",
     [] {
         auto dlg = std::make_unique<CConnectDlg>();
         dlg->ControlAs<QLineEdit>(kControlPassword)->setText(QStringLiteral("alpha-2026"));
         return dlg;
     }},
    {"send",
     [] {
         auto dlg = std::make_unique<CSendDlg>(nullptr, kTasks, kCompilers);
         dlg->ControlAs<QLineEdit>(kControlChosenTask)
             ->setText(FromNarrow(CTasksDlg::LineOf(kTasks[0])));
         dlg->ControlAs<QLineEdit>(kControlChosenCompiler)
             ->setText(FromNarrow(kCompilers[0].compilerName));
         return dlg;
     }},
    {"tasks", [] { return std::make_unique<CTasksDlg>(nullptr, kTasks); }},
    {"compilers", [] { return std::make_unique<CCompilersDlg>(nullptr, kCompilers); }},
    {"log",
     [] {
         auto dlg = std::make_unique<CLogDlg>();
         dlg->AddLine(EventText(ClientEvent::ContestStarted));
         dlg->AddLine(EventText(ClientEvent::CompilerListReceived));
         dlg->AddLine(EventText(ClientEvent::TaskListReceived));
         dlg->AddLine(EventText(ClientEvent::SolutionQueued));
         dlg->AddLine(TestResultLogLine(TestResultText("2", "6", "4")));
         return dlg;
     },
     true},
};

const char* const kSampleSource =
    "#include <iostream>\n"
    "\n"
    "int main() {\n"
    "    long long a, b;\n"
    "    std::cin >> a >> b;\n"
    "    std::cout << a + b << std::endl;  // a sum that does not fit an int needs long long\n"
    "    return 0;\n"
    "}\n";

// A solution as a contestant writes it: the editor colours it by its extension.
const char* const kMazeSource =
    "#include <cstdio>\n"
    "#include <queue>\n"
    "\n"
    "/* Breadth-first search from the entrance:\n"
    "   each cell is visited once. */\n"
    "int main() {\n"
    "    int rows, columns;\n"
    "    std::scanf(\"%d %d\", &rows, &columns);\n"
    "    std::queue<int> next;\n"
    "    bool visited[1000][1000] = {};  // WRONG-ANSWER: the exit is never checked\n"
    "    next.push(0);\n"
    "    while (!next.empty()) {\n"
    "        const int cell = next.front();\n"
    "        next.pop();\n"
    "        visited[cell / columns][cell % columns] = true;\n"
    "    }\n"
    "    std::printf(\"%d\\n\", -1);\n"
    "    return 0;\n"
    "}\n";

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name) + ".png");
    if (!picture.save(path)) {
        std::fprintf(stderr, "kelvara-gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// `window` as a picture with its caption in a title strip above it: the offscreen
// platform draws no window frames.
QPixmap Framed(QWidget* window) {
    const QPixmap inside = window->grab();
    const int strip = window->fontMetrics().height() + 8;
    QPixmap framed(inside.width() + 2, inside.height() + strip + 1);
    framed.fill(QColor(0x3c, 0x5a, 0x8c));
    QPainter painter(&framed);
    painter.setPen(Qt::white);
    painter.setFont(window->font());
    painter.drawText(QRect(8, 0, framed.width() - 16, strip), Qt::AlignVCenter,
                     window->windowTitle());
    painter.drawPixmap(1, strip, inside);
    return framed;
}

// `window` as a picture with `other` (a box or a small window) in its middle.
QPixmap Over(QWidget* window, QWidget* other) {
    const QPixmap framedOther = Framed(other);
    QPixmap shot = Framed(window);
    QPainter painter(&shot);
    painter.drawPixmap((shot.width() - framedOther.width()) / 2,
                       (shot.height() - framedOther.height()) / 2, framedOther);
    return shot;
}

// `window` as a picture with `popup` (a menu open over it) painted where it stands.
QPixmap WithPopup(QWidget* window, QWidget* popup) {
    QPixmap shot = Framed(window);
    const int strip = shot.height() - window->height() - 1;
    QPainter painter(&shot);
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    painter.drawPixmap(at + QPoint(1, strip), popup->grab());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRect(at + QPoint(1, strip), popup->size()).adjusted(0, 0, -1, -1));
    return shot;
}

// The main window with a solution, its Actions menu open and Send highlighted; then the
// view receives a contest's answers as from its receive thread, the verdict's box is
// photographed over the window while it is open, and last the log window they filled.
int GrabMainWindow(const QString& folder) {
    CKelvaraApp app;
    app.m_host = "127.0.0.1";
    app.m_port = 4000;
    app.m_pMainWnd = std::make_unique<CMainFrame>(app);
    CMainFrame& frame = *app.m_pMainWnd;
    if (!frame.Create()) return 1;
    CKelvaraView& view = *frame.GetActiveView();
    frame.GetActiveDocument()->OnNewDocument();
    view.setPlainText(QString::fromLatin1(kSampleSource));
    frame.resize(640, 420);
    frame.show();
    QApplication::processEvents();

    QMenu* actions = frame.menuBar()->actions().at(2)->menu();
    const QRect item = frame.menuBar()->actionGeometry(frame.menuBar()->actions().at(2));
    actions->popup(frame.menuBar()->mapToGlobal(item.bottomLeft()));
    QApplication::processEvents();
    actions->setActiveAction(frame.FindCommand(kCommandSend));
    QApplication::processEvents();
    const QPixmap menu = WithPopup(&frame, actions);
    actions->hide();
    if (!Save(menu, folder, "window-menu")) return 1;

    // A large solution on its way, as the window shows it once the send takes a while.
    {
        WaitWindow sending(&frame, ConnectionController::SendingText(4227072, 11400192));
        sending.SetProgress(4227072, 11400192);
        sending.ShowNow();
        QApplication::processEvents();
        if (!Save(Over(&frame, &sending), folder, "window-sending")) return 1;
    }

    QPixmap shot;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        EventPresenter& presenter = view.Presenter();
        presenter.OnContestStarted();
        presenter.OnCompilerList(kCompilers);
        presenter.OnTaskList(kTasks);
        presenter.OnSolutionQueued("1");
        presenter.OnVerdict("1", "6", "", "4");
        done = true;
    });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QMessageBox*>(window); shown && shown->isVisible()) {
                box = shown;
            }
        }
        if (box == nullptr) return;
        if (box->windowTitle() != QStringLiteral("Kelvara")) {
            // The verdict's own caption: photograph it where it stands over the window.
            shot = Over(&frame, box);
        }
        box->accept();
    });
    answer.start(20);
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    receiver.join();
    answer.stop();

    view.OnLogCommand();
    QApplication::processEvents();
    if (shot.isNull() || !Save(shot, folder, "window-verdict") ||
        !Save(Framed(&view.LogWindow()), folder, "window-log")) {
        return 1;
    }
    // The window leaves without asking about the sample text.
    view.document()->setModified(false);
    return 0;
}

// The freedesktop notification service, as the desktop's own would receive the window's
// notifications; the gallery draws what it received the way such a service shows it.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    QString summary;
    QString body;

  public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        // The verdict's is the one to show; the contest's start came before it.
        if (summary == FromNarrow(TestResultCaption())) {
            this->summary = summary;
            this->body = body;
        }
        return 1;
    }
};

// A notification bubble as desktops draw one, in the top right corner of `picture`.
QPixmap WithNotification(QPixmap picture, const QString& summary, const QString& body,
                         const QFont& font) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = font;
    bold.setBold(true);
    const int width = 300;
    const QRect bodyRect =
        QFontMetrics(font).boundingRect(QRect(0, 0, width - 72, 200), Qt::TextWordWrap, body);
    const QRect bubble(picture.width() - width - 12, 36, width, 56 + bodyRect.height());
    painter.setPen(QColor(0x60, 0x60, 0x60));
    painter.setBrush(QColor(0xfa, 0xfa, 0xfa));
    painter.drawRoundedRect(bubble, 8, 8);
    const QPixmap icon(ApplicationIconSizes().back());
    painter.drawPixmap(bubble.left() + 12, bubble.top() + 14,
                       icon.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setFont(font);
    painter.drawText(bubble.left() + 64, bubble.top() + 18, QStringLiteral("Kelvara"));
    painter.setPen(Qt::black);
    painter.setFont(bold);
    painter.drawText(bubble.left() + 64, bubble.top() + 36, summary);
    painter.setFont(font);
    painter.drawText(QRect(bubble.left() + 64, bubble.top() + 44, width - 72, bodyRect.height()),
                     Qt::TextWordWrap, body);
    return picture;
}

// Runs the event loop until `ready` or `seconds` have passed; false then.
bool WaitFor(const std::function<bool()>& ready, int seconds = 10) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers the next modal dialog: the Connect dialog with the code word, any other (the
// Send dialog, opened with the last task and compiler) with OK.
void AnswerNextDialog() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dlg == nullptr) return;
        if (auto* password = dlg->ControlAs<QLineEdit>(kControlPassword)) {
            password->setText(QStringLiteral("alpha-2026"));
        }
        static_cast<QAbstractButton*>(dlg->Control(kIdOk))->click();
        timer->deleteLater();
    });
    timer->start(20);
}

// The window in a contest: a C++ source coloured with its line numbers, the Submissions
// panel with the history of earlier solutions and one waiting, the status panes, and then
// the verdict's notification.
int GrabContestWindow(const QString& folder, const QString& work) {
    server::ContestConfig config;
    config.port = 0;
    config.startInSeconds = 0;
    config.judgeDelayMilliseconds = 3000;
    config.database = (work + "/contest.db").toStdString();
    config.teams = {{"alpha", server::HashCodeWord("alpha-2026")}};
    for (const TaskInfo& task : kTasks) {
        config.tasks.push_back({task.taskNumber, Cp1251ToUtf8(task.taskName), 0, ""});
    }
    for (const CompilerInfo& compiler : kCompilers) {
        config.compilers.push_back({compiler.compilerId, compiler.compilerName});
    }
    config.markers = {{"WRONG-ANSWER", 6, "4"}};
    std::ostringstream log;
    server::ContestServer contest(config, log);
    std::string error;
    if (!contest.Start(error)) {
        std::fprintf(stderr, "kelvara-gallery: %s\n", error.c_str());
        return 1;
    }

    // Earlier in the contest: task 1 accepted, task 3 rejected, both from this window.
    const std::string server = ServerKey("127.0.0.1", contest.Port());
    {
        SubmissionHistory history;
        if (!history.Open((DataFolderPath() + "/history.sqlite3").toStdString())) return 1;
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        const std::pair<const char*, const char*> earlier[] = {{"1", "0"}, {"3", "6"}};
        std::int64_t minutes = 40;
        for (const auto& [task, result] : earlier) {
            SubmissionRecord record;
            record.sentAt = now - 60 * minutes;
            record.taskId = task;
            record.taskName = kTasks[static_cast<std::size_t>(std::atoi(task) - 1)].taskName;
            record.compilerId = kCompilers[0].compilerId;
            record.compilerName = kCompilers[0].compilerName;
            history.Add(server, record, kSampleSource);
            history.Attach(server, task, {"101", "", "", "", record.sentAt + 1});
            history.Attach(server, task, {"202", result, "4", "", record.sentAt + 5});
            minutes -= 25;
        }
    }

    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
    NotificationService service;
    if (!bus.registerObject(QString::fromLatin1(DesktopNotifier::kPath), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(DesktopNotifier::kService))) {
        std::fprintf(stderr, "kelvara-gallery: no session bus (run it under dbus-run-session)\n");
        return 1;
    }

    CKelvaraApp app;
    app.m_host = "127.0.0.1";
    app.m_port = contest.Port();
    app.m_pMainWnd = std::make_unique<CMainFrame>(app);
    CMainFrame& frame = *app.m_pMainWnd;
    if (!frame.Create()) return 1;
    CKelvaraView& view = *frame.GetActiveView();
    const QString source = work + "/maze.cpp";
    std::ofstream(source.toStdString()) << kMazeSource;
    frame.GetActiveDocument()->OnOpenDocument(source);
    frame.OnCmdMsg(kCommandViewSubmissions);
    frame.OnCmdMsg(kCommandViewQuietAnswers);
    frame.resize(900, 520);
    frame.show();
    // Wide enough for every column, verdicts whole.
    frame.resizeDocks({frame.Submissions()}, {470}, Qt::Horizontal);

    AnswerNextDialog();
    frame.OnCmdMsg(kCommandConnect);
    if (!WaitFor([&] {
            return view.Controller().Compilers().size() == kCompilers.size() &&
                   view.Controller().Tasks().size() == kTasks.size();
        })) {
        std::fprintf(stderr, "kelvara-gallery: the contest did not start\n");
        return 1;
    }
    AnswerNextDialog();
    frame.OnCmdMsg(kCommandSend);
    if (!WaitFor([&] { return view.LogWindow().m_list->Count() == 4; })) return 1;  // queued
    QTextCursor cursor(view.document()->findBlockByNumber(9));
    cursor.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(cursor);
    frame.Submissions()->List()->clearSelection();
    QApplication::processEvents();
    if (!Save(Framed(&frame), folder, "window-submissions")) return 1;

    // The verdict, while the window works on: a notification, no box.
    if (!WaitFor([&] { return !service.summary.isEmpty(); })) {
        std::fprintf(stderr, "kelvara-gallery: no notification came\n");
        return 1;
    }
    QApplication::processEvents();
    const QPixmap notified =
        WithNotification(Framed(&frame), service.summary, service.body, frame.font());
    if (!Save(notified, folder, "window-notification")) return 1;

    frame.m_wndStatusBar->clearMessage();
    frame.OnCmdMsg(kCommandViewQuietAnswers);
    frame.OnCmdMsg(kCommandViewSubmissions);
    frame.OnCmdMsg(kCommandEditFind);
    frame.Finder()->FindField()->setText(QStringLiteral("visited"));
    view.moveCursor(QTextCursor::Start);
    frame.OnCmdMsg(kCommandEditRepeat);
    frame.resize(700, 440);
    QApplication::processEvents();
    if (!Save(Framed(&frame), folder, "editor")) return 1;
    view.Controller().Shutdown();
    return 0;
}

// The demo contest an hour in, as its standings show it: alpha solved two tasks (one
// after a rejected try) and waits on the third, gamma solved one, beta has a rejected
// try and one waiting.
server::Scoreboard SampleBoard() {
    constexpr std::int64_t kMinute = 60'000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    server::Scoreboard board;
    board.contestStart = board.started = now - 62 * kMinute;
    board.time = now - kMinute;
    using Cell = server::TaskStanding;
    // task, solved, rejected, judged, pending, minutes
    board.rows = {
        {1,
         "alpha",
         2,
         58,
         0,
         {Cell{"1", true, 0, 1, 0, 12}, Cell{"2", true, 1, 2, 0, 26},
          Cell{"3", false, 0, 0, 1, 0}}},
        {2,
         "gamma",
         1,
         41,
         0,
         {Cell{"1", true, 1, 2, 0, 21}, Cell{"2", false, 0, 0, 0, 0},
          Cell{"3", false, 3, 3, 0, 0}}},
        {3,
         "beta",
         0,
         0,
         0,
         {Cell{"1", false, 1, 1, 0, 0}, Cell{"2", false, 0, 0, 1, 0},
          Cell{"3", false, 0, 0, 0, 0}}},
    };
    return board;
}

server::ContestConfig SampleContest() {
    server::ContestConfig config;
    for (const TaskInfo& task : kTasks) {
        config.tasks.push_back({task.taskNumber, Cp1251ToUtf8(task.taskName), 0, ""});
    }
    return config;
}

// The standings viewer showing the sample board as the demo server's JSON gives it.
int GrabStandingsViewer(const QString& folder) {
    ScoreboardData data;
    QString error;
    if (!ParseScoreboard(QByteArray::fromStdString(server::ScoreboardJson(SampleBoard())), data,
                         error)) {
        std::fprintf(stderr, "kelvara-gallery: %s\n", qPrintable(error));
        return 1;
    }
    StandingsWindow window;
    window.ShowBoard(data);
    window.ShowUpdated();
    window.resize(560, 260);
    window.show();
    QApplication::processEvents();
    return Save(Framed(&window), folder, "standings-viewer") ? 0 : 1;
}

int WriteStandingsPage(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << server::ScoreboardPage(SampleBoard(), SampleContest());
    if (!out.flush()) {
        std::fprintf(stderr, "kelvara-gallery: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

int WriteIcons(const QString& folder) {
    if (!QDir().mkpath(folder)) return 1;
    for (const char* const* xpm : ApplicationIconSizes()) {
        const QPixmap icon(xpm);
        if (!Save(icon, folder, ("kelvara-" + std::to_string(icon.width())).c_str())) return 1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kelvara-gallery NAME | --grab FOLDER | --standings-page FILE | "
                 "--icons FOLDER\nnames:");
    for (const Exhibit& exhibit : kExhibits) std::fprintf(stderr, " %s", exhibit.name);
    std::fprintf(stderr, "\n");
    return 2;
}

int Grab(const QString& folder, const QString& work) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kelvara-gallery: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    for (const Exhibit& exhibit : kExhibits) {
        std::unique_ptr<Dialog> dlg = exhibit.make();
        dlg->show();
        QApplication::processEvents();
        if (!Save(dlg->grab(), folder, exhibit.name)) return 1;
    }
    if (GrabMainWindow(folder) != 0) return 1;
    if (GrabStandingsViewer(folder) != 0) return 1;
    return GrabContestWindow(folder, work);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "--grab") {
        // Settings and the history of a run of its own, never the user's.
        QTemporaryDir work;
        qputenv("XDG_CONFIG_HOME", (work.path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (work.path() + "/data").toLocal8Bit());
        SetApplicationNames();
        return Grab(args[1], work.path());
    }
    if (args.size() == 2 && args[0] == "--icons") return WriteIcons(args[1]);
    if (args.size() == 2 && args[0] == "--standings-page") return WriteStandingsPage(args[1]);
    if (args.size() != 1) return Usage();
    for (const Exhibit& exhibit : kExhibits) {
        if (args[0] != QLatin1String(exhibit.name)) continue;
        std::unique_ptr<Dialog> dlg = exhibit.make();
        if (!exhibit.modeless) {
            dlg->DoModal();
            return 0;
        }
        // Closing a modeless window only hides it; the program ends with it.
        dlg->show();
        QObject::connect(dlg.get(), &QDialog::finished, &app, &QApplication::quit);
        return QApplication::exec();
    }
    return Usage();
}

#include "main.moc"
