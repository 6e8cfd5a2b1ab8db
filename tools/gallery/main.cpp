// kelvara-gallery: every dialog of the window program with sample contents, to look at
// (kelvara-gallery NAME) or to photograph (kelvara-gallery --grab FOLDER, one PNG per
// dialog), and the main window: --grab also photographs it with a solution and the
// Actions menu open, while a large solution is sent, with a verdict box over it, and its
// log window after a contest's answers, and the standings viewer with a sample board.
// --standings-page FILE writes the demo server's standings page of the same board.
// --icons FOLDER writes the application icon as PNG files, one per size.
// scripts/screenshots makes docs/screenshots/ and res/icons/ with it.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "client/ClientListener.h"
#include "platform/Dialog.h"
#include "platform/NarrowText.h"
#include "platform/WaitWindow.h"
#include "res/Cp1251.h"
#include "res/EventTexts.h"
#include "res/Pictures.h"
#include "res/ResourceIds.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/Scoreboard.h"
#include "tools/server/ScoreboardJson.h"
#include "tools/server/ScoreboardPage.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/ScoreboardData.h"
#include "ui/SendDlg.h"
#include "ui/StandingsWindow.h"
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

int Grab(const QString& folder) {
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
    return GrabStandingsViewer(folder);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "--grab") return Grab(args[1]);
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
