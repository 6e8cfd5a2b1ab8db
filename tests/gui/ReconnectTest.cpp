// The connection made again by itself, and a solution whose send was cut offered again:
// the whole program against the scripted server, a peer that stops reading, and the
// real demo server killed and started again on its database.

#include <signal.h>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "client/ContestClient.h"
#include "net/ServerSocket.h"
#include "platform/AppFolders.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/WaitWindow.h"
#include "protocol/HeaderNames.h"
#include "res/ResourceIds.h"
#include "support/Process.h"
#include "support/ScriptedServer.h"
#include "support/SocketPair.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"
#include "ui/ResendBar.h"
#include "ui/SubmissionTracker.h"
#include "ui/SubmissionsPanel.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

// Bound on waits whose length is not itself under test. qWaitFor runs the event loop and returns
// once its condition holds, so a large value costs time only when a test fails.
constexpr int kWaitMs = 10000;
// How soon after the server's return the window must be in again: its first attempt
// comes 1 s after the loss. Sanitizers slow everything down, the server's start too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBackWithinMs = 3 * 3000;
#else
constexpr int kBackWithinMs = 3000;
#endif

// Ends in its own line feed, so it can be spliced between other settings of contest.conf. The demo
// server has to accept the code word that Connect() types, so that word and this digest change
// together.
constexpr const char* kAlphaTeam =
    "team = alpha sha256:63f9921c464071982cbe3456e303c5297b7cd74b1d51bfceecacb223ef4fc3fc\n";

// The ways a connection ends in endingsThatReconnect(). Only Lost and Unreadable are expected to
// start a reconnect; the other four are final.
enum class Ending { Disconnect, WrongCodeWord, Disqualified, ContestEnd, Lost, Unreadable };

// One whole reply as raw bytes, for a peer that is a plain socket with no script to answer from.
// Results can be joined, so several replies leave in one SendAll().
QByteArray Sized(const std::string& code, const std::string& body) {
    return QByteArray::fromStdString(test::SizedReplyText(code, body));
}

}  // namespace

// Lets the enum travel through QVariant, as addColumn<Ending> and QFETCH need. The macro
// specializes a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Ending)

class ReconnectTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> folder;
    // Declared between folder and app, so that destruction in reverse order agrees with cleanup():
    // the program first, then the recorder, then the folder.
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<CKelvaraApp> app;

    // Valid only after Start() has succeeded. This and the two accessors below look the object up
    // through the current app, so a reference kept from them dangles after app.reset().
    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraView& View() { return *Frame().GetActiveView(); }
    ConnectionController& Controller() { return View().Controller(); }

    // The port reaches the program only through ini.txt, so the file is written before the program
    // is built. A test that starts twice resets app first, since the assignment would otherwise
    // build the new program while the old one still lives.
    bool Start(std::uint16_t port) {
        folder->Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");
        ClientTimings timings;
        timings.pause = 5ms;
        app = std::make_unique<CKelvaraApp>(timings);
        return app->InitInstance({});
    }

    // The dialog's answer is arranged before the command that opens the dialog. Nothing here waits
    // for the login to succeed; callers wait for HasLists() or for the state they expect.
    void Connect() {
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        Frame().FindCommand(kCommandConnect)->trigger();
    }

    // Stands for a finished login in these tests. Being connected is not enough, because the two
    // lists arrive in replies of their own, in either order.
    bool HasLists() {
        return Controller().IsConnected() && !Controller().Compilers().empty() &&
               !Controller().Tasks().empty();
    }

    // Counts LOGIN requests over all connections the server has had. A wrong code word gives -1,
    // which equals no expected count, so the caller's comparison or wait fails.
    int Logins(const test::ScriptedServer& server) const {
        int logins = 0;
        for (const Message& request : server.Requests()) {
            if (request.command != "LOGIN") continue;
            ++logins;
            // The same code word each time, from memory.
            if (GetHeader(request, header::kPassword) != "alpha-2026") return -1;
        }
        return logins;
    }

    // Compares whole texts and counts from init() on, so a box shown before a reconnect still
    // counts after it. That is how a message shown twice is found.
    std::size_t BoxesWith(const std::string& text) const {
        std::size_t count = 0;
        for (const ShownMessageBox& box : boxes->Shown()) count += box.text == text ? 1 : 0;
        return count;
    }

    // The demo server on a port of its own, its verdicts `judgeDelayMs` after "queued",
    // and the window started against it.
    void StartDemo(int judgeDelayMs, std::unique_ptr<test::BackgroundProcess>& demo) {
        const std::uint16_t port = ServerSocket(0, "127.0.0.1").LocalPort();
        folder->Write("contest.conf", "listen = 127.0.0.1\nport = " + std::to_string(port) +
                                          "\nstart_in = 0\njudge_delay_ms = " +
                                          std::to_string(judgeDelayMs) + "\nstandings_port = 0\n" +
                                          kAlphaTeam + "task = 1 Sum\ncompiler = gcc GNU C++\n");
        demo = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{KELVARA_SERVER_PATH, "contest.conf"}, folder->Path());
        const std::string listening = demo->WaitForLine("listening on", 10s);
        QVERIFY2(listening.find(":" + std::to_string(port) + ";") != std::string::npos,
                 demo->ErrorOutput().c_str());
        QVERIFY(Start(port));
    }

    // Connects, sends a solution of task 1 and waits for its "queued" box.
    void SendAndSeeItQueued() {
        Connect();
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        View().setPlainText(QStringLiteral("int main() { return 0; }\n"));
        test::AnswerSendDialog(0, 0);
        Frame().FindCommand(kCommandSend)->trigger();
        const std::string queued = "Программа поставлена в очередь на проверку!";
        QVERIFY(QTest::qWaitFor([&] { return BoxesWith(queued) == 1; }, kWaitMs));
    }

  private slots:
    void init() {
        folder = std::make_unique<test::TempDir>(true);
        // A history of each test's own: a server port the system hands out again would
        // otherwise show the solutions of an earlier test as this one's.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder->File("data")));
        boxes = std::make_unique<MessageBoxRecorder>();
    }

    void cleanup() {
        // Each test starts from the settings' defaults.
        if (app) OpenSettings()->remove(QStringLiteral("Actions/ReconnectAutomatically"));
        // The program goes while the recorder and its folder still exist.
        app.reset();
        boxes.reset();
        folder.reset();
        // Stands last because a failing QVERIFY returns from the function: placed higher, it would
        // skip the resets and leave the old program to the next test.
        QVERIFY(!test::ModalWasMissed());
    }

    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row, with init() and cleanup() around each run.
    void endingsThatReconnect_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("Disconnect") << Ending::Disconnect << false;
        QTest::newRow("a refused code word") << Ending::WrongCodeWord << false;
        QTest::newRow("disqualification") << Ending::Disqualified << false;
        QTest::newRow("the contest's end") << Ending::ContestEnd << false;
        QTest::newRow("the connection lost") << Ending::Lost << true;
        QTest::newRow("a reply that cannot be read") << Ending::Unreadable << true;
    }

    void endingsThatReconnect() {
        QFETCH(Ending, ending);
        QFETCH(bool, reconnects);
        test::ScriptedServer server;
        server.OnRequest("LOGIN", {test::MakeReply("200"), test::MakeReply("209", "Started")});
        server.OnRequest("GET-COMPILERS", {test::MakeReplyWithBody("212", "gcc\tGNU C++\n")});
        server.OnRequest("GET-TASKS", {test::MakeReplyWithBody("211", "1\tSum\n")});
        QVERIFY(Start(server.Port()));
        QVERIFY(Frame().FindCommand(kCommandAutoReconnect)->isChecked());
        if (ending == Ending::WrongCodeWord) server.OnRequest("LOGIN", {test::MakeReply("405")});
        Connect();
        if (ending == Ending::WrongCodeWord) {
            QVERIFY(QTest::qWaitFor([&] { return !Controller().Client(); }, kWaitMs));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        }
        switch (ending) {
            case Ending::Disconnect:
                boxes->QueueAnswer(MessageResult::Yes);
                Frame().FindCommand(kCommandDisconnect)->trigger();
                break;
            case Ending::WrongCodeWord:
                break;
            case Ending::Disqualified:
                QVERIFY(server.Push(test::MakeReply("402")));
                break;
            case Ending::ContestEnd:
                QVERIFY(server.Push(test::MakeReply("214")));
                break;
            case Ending::Lost:
                server.DropConnection();
                break;
            case Ending::Unreadable:
                QVERIFY(server.PushRaw("ARENIKA/1.0 211 T\nContent-Length: 99999999\n\n"));
                break;
        }
        // Its answer taken in: the client is let go, or kept after a Disconnect.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !Controller().IsConnected() &&
                       (ending == Ending::Disconnect || !Controller().Client());
            },
            kWaitMs));
        QCOMPARE(Controller().IsReconnecting(), reconnects);
        if (!reconnects) {
            QCOMPARE(Controller().StatusText(), ending == Ending::ContestEnd
                                                    ? QStringLiteral("Contest finished")
                                                    : QStringLiteral("Not connected"));
            QTest::qWait(1500);  // past the first attempt's time
            QCOMPARE(Logins(server), 1);
            QVERIFY(!Frame().FindCommand(kCommandReconnectNow)->isEnabled());
            return;
        }
        QVERIFY2(Controller().StatusText().startsWith(QStringLiteral("Reconnecting in ")),
                 qPrintable(Controller().StatusText()));
        QVERIFY(QTest::qWaitFor([&] { return Logins(server) == 2; }, kBackWithinMs));
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        QVERIFY(!Controller().IsReconnecting());
        // The start was shown at the first login; at the second it is a log line.
        QCOMPARE(BoxesWith("Олимпиада началась"), std::size_t{1});
    }

    // Reconnect Now skips the wait; Stop Reconnecting ends the attempts; the check item
    // turns the reconnect off, and the setting is remembered.
    void theActionsMenuActsOnTheReconnect() {
        test::ScriptedServer server;
        server.OnRequest("LOGIN", {test::MakeReply("200"), test::MakeReply("209", "Started")});
        server.OnRequest("GET-COMPILERS", {test::MakeReplyWithBody("212", "gcc\tGNU C++\n")});
        server.OnRequest("GET-TASKS", {test::MakeReplyWithBody("211", "1\tSum\n")});
        QVERIFY(Start(server.Port()));
        Connect();
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        // Reconnect Now: the attempt starts at once, without its wait.
        for (int loss = 1; loss <= 3; ++loss) {
            server.DropConnection();
            QVERIFY(QTest::qWaitFor([&] { return Controller().IsReconnecting(); }, kWaitMs));
            QVERIFY(Controller().StatusText().startsWith(QStringLiteral("Reconnecting in ")));
            QVERIFY(Frame().FindCommand(kCommandReconnectNow)->isEnabled());
            Frame().FindCommand(kCommandReconnectNow)->trigger();
            // Read with no wait in between, so the attempt must begin inside trigger(). It is
            // attempt 1 in each round: a successful login starts the count afresh.
            QCOMPARE(Controller().StatusText(), QStringLiteral("Reconnecting\u2026 (attempt 1)"));
            // The first login plus one for each loss: 2, 3, then 4 when the loop ends.
            QVERIFY(QTest::qWaitFor([&] { return Logins(server) == loss + 1; }, kWaitMs));
            QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
            QVERIFY(!Controller().IsReconnecting());
        }
        server.DropConnection();
        QVERIFY(QTest::qWaitFor([&] { return Controller().IsReconnecting(); }, kWaitMs));
        Frame().FindCommand(kCommandStopReconnecting)->trigger();
        QVERIFY(!Controller().IsReconnecting());
        QCOMPARE(Controller().StatusText(), QStringLiteral("Not connected"));
        QTest::qWait(1500);
        // Still the 4 of the loop: the loss that was stopped added no login.
        QCOMPARE(Logins(server), 4);

        Frame().FindCommand(kCommandAutoReconnect)->trigger();
        QVERIFY(!Frame().FindCommand(kCommandAutoReconnect)->isChecked());
        // The setting governs only the automatic reconnect; connecting by hand still works.
        Connect();
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        server.DropConnection();
        QVERIFY(QTest::qWaitFor([&] { return !Controller().IsConnected(); }, kWaitMs));
        QVERIFY(!Controller().IsReconnecting());
        // A second program in the same folder has to find the choice in the stored settings.
        // cleanup() removes it again, so later tests start with the reconnect on.
        app.reset();
        QVERIFY(Start(server.Port()));
        QVERIFY(!Frame().FindCommand(kCommandAutoReconnect)->isChecked());
        QVERIFY(!Controller().AutoReconnect());
    }

    // A send cut by Cancel: no reconnect follows, the solution stays as not sent, and
    // after the next login the bar under the editor offers it. Send again sends the same
    // bytes; Dismiss leaves it marked and offers it no more.
    void aCutSendIsOfferedAfterTheNextLogin_data() {
        QTest::addColumn<bool>("sendAgain");
        QTest::newRow("Send again") << true;
        QTest::newRow("Dismiss") << false;
    }

    void aCutSendIsOfferedAfterTheNextLogin() {
        QFETCH(bool, sendAgain);
        // A bare socket, because this peer must never read. Port 0 lets the system choose, and the
        // number is kept so that the scripted server can later take the same address, the one in
        // ini.txt.
        auto quiet = std::make_unique<ServerSocket>(0, "127.0.0.1");
        const std::uint16_t port = quiet->LocalPort();
        QVERIFY(Start(port));
        Connect();
        std::unique_ptr<ClientSocket> peer = quiet->Accept();
        QVERIFY(peer != nullptr);
        const QByteArray lists = Sized("211", "3\tMaze\n") + Sized("212", "gcc\tGNU C++\n");
        QVERIFY(peer->SendAll(lists.constData(), static_cast<int>(lists.size())));
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        // Far more than the socket buffers of both ends hold: the send stalls.
        const QString text = QString(100, 'x').append('\n').repeated(80000);
        // 101 characters a line over 80000 lines make 8080000 characters.
        View().setPlainText(text);
        test::AnswerSendDialog(0, 0);
        Frame().FindCommand(kCommandSend)->trigger();
        // The visible wait window shows that the send has stalled, and it holds the Cancel button.
        QVERIFY(QTest::qWaitFor(
            [&] { return Controller().Wait() && Controller().Wait()->isVisible(); }, kWaitMs));
        test::ClickControl(Controller().Wait()->CancelButton());
        QVERIFY(!Controller().IsConnected());
        QVERIFY(!Controller().IsReconnecting());
        // The solution is already unsent here, but the offer waits for the next login.
        QVERIFY(Frame().Resender()->isHidden());
        std::vector<SubmissionRecord> rows = View().History().List();
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].State(), SubmissionState::NotSent);
        std::string kept, typed;
        // The history must hold the full text, although only part of it left through the socket.
        QVERIFY(View().History().Source(rows[0].id, kept));
        QVERIFY(View().SourceText(typed));
        QVERIFY(kept == typed);
        // Both sockets are closed first, to free the port for the scripted server below.
        peer.reset();
        quiet.reset();

        // The same server, back and reading again.
        test::ScriptedServer server(port);
        server.OnRequest("LOGIN", {test::MakeReply("200"), test::MakeReply("209", "Started")});
        server.OnRequest("GET-COMPILERS", {test::MakeReplyWithBody("212", "gcc\tGNU C++\n")});
        server.OnRequest("GET-TASKS", {test::MakeReplyWithBody("211", "3\tMaze\n")});
        Message queued = test::MakeReply("101", "Queued");
        // Names the task of the solution sent, 3, the same number as in the list and in the bar's
        // text.
        queued.headers["Task-Id"] = "3";
        server.OnRequest("TASK", {queued});
        // The offer is not about the reconnect: a connection made by hand brings it too.
        Connect();
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
        ResendBar& bar = *Frame().Resender();
        QVERIFY(QTest::qWaitFor([&] { return bar.isVisible(); }, kWaitMs));
        QCOMPARE(bar.Text(), QStringLiteral("Solution for task 3 was not sent."));
        QCOMPARE(bar.Offered(), rows[0].id);
        QVERIFY(boxes->Shown().size() == 2);  // the cancel's box and the start: nothing more

        // Taken once the lists are in and the bar is up, so the next request can only come from
        // the button.
        const std::size_t before = server.Requests().size();
        const char* button = sendAgain ? "SendAgain" : "Dismiss";
        QAction* action = bar.findChild<QAction*>(QString::fromLatin1(button));
        QVERIFY(action != nullptr);
        test::ClickControl(bar.widgetForAction(action));
        QVERIFY(QTest::qWaitFor([&] { return bar.isHidden(); }, kWaitMs));
        if (sendAgain) {
            QVERIFY(server.WaitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));
            const Message sent = server.Requests().back();
            QCOMPARE(sent.command, std::string("TASK"));
            QCOMPARE(GetHeader(sent, "Task-Id"), std::string("3"));
            // Compared with the encoded form of the text the history kept, not with the editor's
            // present content.
            QVERIFY(sent.body == EncodeSourceBody(kept));
            QVERIFY(QTest::qWaitFor(
                [&] { return View().History().List().at(0).State() == SubmissionState::Waiting; },
                kWaitMs));
            QCOMPARE(View().History().List().at(0).answers.size(), std::size_t{1});
        } else {
            // Gives a send that should not happen time to reach the server before the requests are
            // counted.
            QTest::qWait(200);
            QCOMPARE(server.Requests().size(), before);
            rows = View().History().List();
            QCOMPARE(rows[0].State(), SubmissionState::NotSent);
            // State() reads NotSent as before; the dismissal shows only in sendState.
            QCOMPARE(rows[0].sendState, SendState::NotSentDismissed);
            // Not offered at the next login either.
            boxes->QueueAnswer(MessageResult::Yes);
            Frame().FindCommand(kCommandDisconnect)->trigger();
            Connect();
            QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kWaitMs));
            // The bar may follow the lists by a moment, so its absence is judged after a short
            // wait.
            QTest::qWait(100);
            QVERIFY(bar.isHidden());
        }
    }

    // A terminal client of the same team logs in while the window's solution waits for
    // its verdict: the window's connection is still open, so nothing is called lost; the
    // verdict comes to the window and to its solution.
    void aTerminalLoginWhileASolutionWaitsLosesNothing() {
        std::unique_ptr<test::BackgroundProcess> demo;
        StartDemo(4000, demo);
        if (QTest::currentTestFailed()) return;
        SendAndSeeItQueued();
        if (QTest::currentTestFailed()) return;

        // The terminal's login has had all the server kept once it has the tasks.
        const test::ProcessResult tasks =
            test::RunProcess({KELVARA_CLI_PATH, "tasks"}, "alpha-2026\n", folder->Path(), 10s);
        QVERIFY2(tasks.exitCode == 0, tasks.err.c_str());
        std::vector<SubmissionRecord> rows = View().History().List();
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].State(), SubmissionState::Waiting);

        const std::string verdict = "Программа: 1\nРезультат: OK\n";
        QVERIFY(QTest::qWaitFor([&] { return BoxesWith(verdict) == 1; }, 10000));
        rows = View().History().List();
        QCOMPARE(rows[0].State(), SubmissionState::Accepted);
    }

    // The demo server killed in the middle of the contest and started again on its
    // database: the window is in again by itself within moments of its return, with the
    // lists, and the verdict of the solution sent before the kill comes once: one box, one
    // row of the history and of the panel.
    void theDemoServerKilledAndStartedAgain() {
        std::unique_ptr<test::BackgroundProcess> demo;
        StartDemo(1500, demo);
        if (QTest::currentTestFailed()) return;
        Frame().FindCommand(kCommandViewSubmissions)->trigger();
        SendAndSeeItQueued();
        if (QTest::currentTestFailed()) return;

        demo->Stop(SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return Controller().IsReconnecting(); }, kWaitMs));
        demo = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{KELVARA_SERVER_PATH, "contest.conf"}, folder->Path());
        QVERIFY2(!demo->WaitForLine("listening on", 10s).empty(), demo->ErrorOutput().c_str());
        QVERIFY(QTest::qWaitFor([&] { return HasLists(); }, kBackWithinMs));
        QCOMPARE(Controller().Tasks().size(), std::size_t{1});

        const std::string verdict = "Программа: 1\nРезультат: OK\n";
        QVERIFY(QTest::qWaitFor([&] { return BoxesWith(verdict) == 1; }, kWaitMs));
        QTest::qWait(500);
        QCOMPARE(BoxesWith(verdict), std::size_t{1});
        const std::vector<SubmissionRecord> rows = View().History().List();
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].State(), SubmissionState::Accepted);
        QTreeWidget* panel = Frame().Submissions()->List();
        QVERIFY(QTest::qWaitFor([&] { return panel->topLevelItemCount() == 1; }, kWaitMs));
    }
};

QTEST_MAIN(ReconnectTest)
#include "ReconnectTest.moc"
