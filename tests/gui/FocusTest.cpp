// Where the keyboard goes when the server's boxes and the program's own come and go: the
// whole program against a scripted server, real boxes (none recorded), and keys sent the
// way a keyboard sends them, to whichever window has the focus.

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSettings>
#include <QTest>
#include <QWindow>
#include <memory>
#include <string>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "net/ServerSocket.h"
#include "platform/AppFolders.h"
#include "platform/BoxStack.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/WaitWindow.h"
#include "res/ResourceIds.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"

using namespace kelvara;

namespace {

constexpr int kWaitMs = 5000;
const std::string kVerdict = "ARENIKA/1.0 202 OK\nTask-Id: 1\nResult: 0\nTest-Number: \n\n";
const std::string kLists =
    test::SizedReplyText("211", "1\tSum\n") + test::SizedReplyText("212", "gcc\tGNU C++\n");

// Keys as the keyboard sends them: to the window that has the focus, whichever it is.
void Keyboard(const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
        // A person's pace, so that what arrives meanwhile is handled between keys.
        QTest::qWait(5);
    }
}

}  // namespace

class FocusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> folder;
    std::unique_ptr<test::ScriptedServer> server;
    std::unique_ptr<CKelvaraApp> app;

    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraView& View() { return *Frame().GetActiveView(); }

    // The connection is made between events of the window: they go on meanwhile.
    bool Logged() const {
        return QTest::qWaitFor([&] { return !server->Requests().empty(); }, kWaitMs);
    }

    // Runs one step of a row; the test fails there when it does not hold.
    void Step(const QString& step) {
        const QString what = step.section(' ', 0, 0);
        const QString rest = step.section(' ', 1);
        if (what == "connect") {
            test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
            Frame().FindCommand(kCommandConnect)->trigger();
            QVERIFY(Logged());
        } else if (what == "connect-refused") {
            // Nobody listens there; the second Connect shows the wait window at once.
            app->m_port = ServerSocket(0, "127.0.0.1").LocalPort();
            bool waitShownBefore = false;
            bool boxActive = false;
            bool waitHidden = false;
            test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
            Frame().FindCommand(kCommandConnect)->trigger();
            // Connecting goes on in the background until the event loop runs again.
            if (WaitWindow* wait = View().Controller().Wait()) {
                Frame().FindCommand(kCommandConnect)->trigger();
                waitShownBefore = wait->isVisible();
            }
            test::WhenModalShown([&](QWidget* box) {
                boxActive = QTest::qWaitFor([&] { return QApplication::activeWindow() == box; });
                waitHidden = View().Controller().Wait() == nullptr ||
                             !View().Controller().Wait()->isVisible();
                QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
            });
            QTRY_VERIFY_WITH_TIMEOUT(!View().Controller().IsBusy(), kWaitMs);
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QVERIFY(waitShownBefore);
            QVERIFY(boxActive);
            QVERIFY(waitHidden);
        } else if (what == "lists") {
            QVERIFY(server->PushRaw(kLists));
            QTRY_VERIFY_WITH_TIMEOUT(
                !View().Controller().Tasks().empty() && !View().Controller().Compilers().empty(),
                kWaitMs);
        } else if (what == "send") {
            // The task and compiler chosen with the keyboard, and Enter on OK.
            test::WhenModalShown([](QWidget* send) {
                for (const int button : {kControlChooseTask, kControlChooseCompiler}) {
                    test::WhenModalShown([](QWidget* chooser) {
                        test::PressKey(chooser, Qt::Key_Home);
                        test::PressKey(chooser, Qt::Key_Return);
                    });
                    test::ClickControl(static_cast<Dialog*>(send)->Control(button));
                }
                static_cast<Dialog*>(send)->Control(kIdOk)->setFocus();
                test::PressKey(send, Qt::Key_Return);
            });
            const std::size_t before = server->Requests().size();
            Frame().FindCommand(kCommandSend)->trigger();
            QVERIFY(server->WaitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));
        } else if (what == "push") {
            QVERIFY(server->PushRaw(kVerdict));
        } else if (what == "box-shown") {
            // Shown, and settled where the keyboard is meant to be.
            QTRY_VERIFY_WITH_TIMEOUT(BoxStack::Front() && BoxStack::Front()->isVisible(), kWaitMs);
        } else if (what == "type") {
            Keyboard(rest);
        } else if (what == "key") {
            const QKeySequence key(rest);
            QTest::keyClick(QGuiApplication::focusWindow(), key[0].key(),
                            key[0].keyboardModifiers());
        } else if (what == "own-box") {
            // A box of the program's own over the server's: Connect while connected.
            // Answered once it has the keyboard, as a user answers what is in front.
            bool hadKeyboard = false;
            test::WhenModalShown([&hadKeyboard](QWidget* box) {
                hadKeyboard =
                    QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
                QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
            });
            Frame().FindCommand(kCommandConnect)->trigger();
            QVERIFY(hadKeyboard);
        } else if (what == "read") {
            // The user reads the box before answering it: past its typing guard.
            QTest::qWait(static_cast<int>(kTypingGuard.count()) + 100);
        } else if (what == "pause") {
            // Long enough since the last key for the user to have stopped typing.
            QTest::qWait(static_cast<int>(kTypingPause.count()) + 100);
        } else if (what == "focus") {
            QWidget* expected =
                rest == "editor" ? static_cast<QWidget*>(&View()) : BoxStack::Front();
            QVERIFY2(expected != nullptr, qPrintable(step));
            const auto where = [] {
                QWidget* focus = QApplication::focusWidget();
                QWidget* active = QApplication::activeWindow();
                return QStringLiteral("active %1, focus %2")
                    .arg(active ? active->metaObject()->className() : "none",
                         focus ? focus->metaObject()->className() : "none");
            };
            QTRY_VERIFY2_WITH_TIMEOUT(
                QApplication::activeWindow() == expected->window() &&
                    (rest != "editor" || QApplication::focusWidget() == expected),
                qPrintable(step + ": " + where()), kWaitMs);
        } else if (what == "boxes") {
            QTRY_COMPARE_WITH_TIMEOUT(BoxStack::Front() != nullptr, rest == "1", kWaitMs);
        } else if (what == "text") {
            QCOMPARE(View().toPlainText(), rest);
        } else {
            QFAIL(qPrintable("no such step: " + step));
        }
    }

  private slots:
    void initTestCase() {
        configHome = std::make_unique<test::TempDir>();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome->Path()));
    }

    void init() {
        folder = std::make_unique<test::TempDir>(true);
        server = std::make_unique<test::ScriptedServer>();
        server->OnRequest("TASK", {test::MakeReply("101", "queued")});
        OpenSettings()->clear();
        folder->Write("ini.txt", "127.0.0.1\n" + std::to_string(server->Port()) + "\n");
        app = std::make_unique<CKelvaraApp>();
        QVERIFY(app->InitInstance({}));
        Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        View().setFocus();
    }

    void cleanup() {
        app.reset();
        server.reset();
        folder.reset();
        QVERIFY(!test::ModalWasMissed());
    }

    // Each row: steps in order. "push" sends a verdict; "box-shown" waits for its box;
    // "type" types at the keyboard; "key" presses Return or Ctrl+Shift+A; "own-box" opens
    // a box of the program's own and answers it with Return; "pause" waits until the user
    // counts as no longer typing; "focus" says which window has the keyboard; "boxes"
    // how many server boxes are open (0 or 1); "text" the editor's text.
    void theKeyboardGoesWhereTheUserMeansIt_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("typing when a verdict arrives: every key reaches the editor")
            << QStringList{"connect",
                           "focus editor",
                           "type int main",
                           "push",
                           "box-shown",
                           "type () { return 0; }",
                           "focus editor",
                           "boxes 1",
                           "text int main() { return 0; }",
                           "key Ctrl+Shift+A",
                           "boxes 0",
                           "focus editor",
                           "type  x",
                           "text int main() { return 0; } x"};
        QTest::newRow("not typing: the box takes the keyboard, Return answers it") << QStringList{
            "connect",    "pause",   "push",         "box-shown", "focus box", "read",
            "key Return", "boxes 0", "focus editor", "type y",    "text y"};
        // The code word and the Enter that closes the dialog are no typing in the text.
        QTest::newRow("right after Connect: Return answers the box, the text stays") << QStringList{
            "type a", "pause",      "connect", "push",         "box-shown", "focus box",
            "read",   "key Return", "boxes 0", "focus editor", "text a"};
        QTest::newRow("right after Send: Return answers its box, the text stays") << QStringList{
            "type b",    "pause", "connect",    "lists",   "send",         "box-shown",
            "focus box", "read",  "key Return", "boxes 0", "focus editor", "text b"};
        QTest::newRow("Ctrl+Shift+A answers the box that has the keyboard")
            << QStringList{"connect",          "push",    "box-shown",    "focus box", "read",
                           "key Ctrl+Shift+A", "boxes 0", "focus editor", "text "};
        QTest::newRow("Ctrl+Shift+A, then the next box takes the keyboard") << QStringList{
            "connect",          "push",      "push",      "box-shown", "focus box",  "read",
            "key Ctrl+Shift+A", "box-shown", "focus box", "read",      "key Return", "boxes 0",
            "focus editor",     "text "};
        QTest::newRow("two stacked boxes: the first gets the keyboard back, then the editor")
            << QStringList{"connect",      "pause",     "push",  "box-shown",  "focus box",
                           "own-box",      "focus box", "read",  "key Return", "boxes 0",
                           "focus editor", "type z",    "text z"};
        QTest::newRow("the refused connection's box stands over the wait window")
            << QStringList{"connect-refused", "focus editor", "type w", "text w"};
    }

    void theKeyboardGoesWhereTheUserMeansIt() {
        QFETCH(QStringList, steps);
        for (const QString& step : steps) {
            Step(step);
            if (QTest::currentTestFailed()) QFAIL(qPrintable("at step: " + step));
        }
    }

  private:
    std::unique_ptr<test::TempDir> configHome;
};

QTEST_MAIN(FocusTest)
#include "FocusTest.moc"
