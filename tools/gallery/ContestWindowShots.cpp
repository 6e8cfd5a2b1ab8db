#include "tools/gallery/ContestWindowShots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDockWidget>
#include <QLineEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "client/SubmissionHistory.h"
#include "platform/AppFolders.h"
#include "platform/DesktopNotifier.h"
#include "platform/Dialog.h"
#include "platform/ListBox.h"
#include "protocol/Cp1251.h"
#include "protocol/ReplyCode.h"
#include "res/ResourceIds.h"
#include "tools/gallery/NotificationService.h"
#include "tools/gallery/Photographs.h"
#include "tools/gallery/SampleContest.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/ContestServer.h"
#include "ui/FindBar.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/SubmissionsPanel.h"

namespace kelvara::gallery {
namespace {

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
        // A file sent for the first time offers no task: it is chosen in its chooser,
        // which a timer of its own answers (this one does not fire inside its own call).
        auto* task = dlg->ControlAs<QLineEdit>(kControlChosenTask);
        if (task != nullptr && task->text().isEmpty()) {
            AnswerNextDialog();
            static_cast<QAbstractButton*>(dlg->Control(kControlChooseTask))->click();
            return;
        }
        static_cast<QAbstractButton*>(dlg->Control(kIdOk))->click();
        timer->deleteLater();
    });
    timer->start(20);
}

}  // namespace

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
            history.Attach(server, task,
                           {CodeText(ReplyCode::SolutionQueued), "", "", "", record.sentAt + 1});
            history.Attach(server, task,
                           {CodeText(ReplyCode::Verdict), result, "4", "", record.sentAt + 5});
            minutes -= 25;
        }
        // A send of task 2 that a lost connection cut: offered again after the login.
        SubmissionRecord cut;
        cut.sentAt = now - 60 * 5;
        cut.taskId = kTasks[1].taskNumber;
        cut.taskName = kTasks[1].taskName;
        cut.compilerId = kCompilers[0].compilerId;
        cut.compilerName = kCompilers[0].compilerName;
        history.MarkNotSent(history.Add(server, cut, kSampleSource));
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
    if (!WaitFor([&] { return !service.Summary().isEmpty(); })) {
        std::fprintf(stderr, "kelvara-gallery: no notification came\n");
        return 1;
    }
    QApplication::processEvents();
    const QPixmap notified =
        WithNotification(Framed(&frame), service.Summary(), service.Body(), frame.font());
    if (!Save(notified, folder, "window-notification")) return 1;

    // The server gone: the window counts down to its next attempt.
    contest.Stop();
    if (!WaitFor([&] { return view.Controller().IsReconnecting(); })) {
        std::fprintf(stderr, "kelvara-gallery: no reconnect began\n");
        return 1;
    }
    QApplication::processEvents();
    if (!Save(Framed(&frame), folder, "window-reconnecting")) return 1;
    view.Controller().OnStopReconnectingCommand();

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

}  // namespace kelvara::gallery
