// The whole program against peers that stall, flood or break the stream: the window goes
// on answering (a command opens while the trouble lasts), and Cancel, Disconnect or
// closing the window always gets the contestant out. Real loopback sockets, the real
// main window, real clicks and keys.

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "net/ServerSocket.h"
#include "platform/Dialog.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/WaitWindow.h"
#include "protocol/Cp1251.h"
#include "protocol/Message.h"
#include "res/ResourceIds.h"
#include "support/ScriptedServer.h"
#include "support/SocketPair.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;

enum class Peer {
    StopsReading,    // takes the connection and the lists, then reads nothing
    AcceptsNothing,  // its queue is full: a connect gets no answer
    Floods,          // answers without end
    OverlongList,    // a 211 whose body is over the limit, then what reads as replies
};

enum class Ending {
    Cancel,      // the wait window's Cancel
    Close,       // the main window closed, the program ended
    Disconnect,  // Actions, Disconnect, answered Yes
    None,        // the program ends the connection itself
};

QByteArray Sized(const std::string& code, const std::string& body) {
    return QByteArray::fromStdString(test::SizedReplyText(code, body));
}

}  // namespace

Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(Ending)

class ResponsivenessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> folder;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<CKelvaraApp> app;

    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraView& View() { return *Frame().GetActiveView(); }
    ConnectionController& Controller() { return View().Controller(); }

    bool Start(std::uint16_t port) {
        app = test::StartProgram(*folder, port);
        return app != nullptr;
    }

    // Actions, Connect with a code word typed into the dialog.
    void Connect() {
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        Frame().FindCommand(kCommandConnect)->trigger();
    }

    // Actions, Send with the first task and compiler.
    void Send() {
        test::AnswerSendDialog(0, 0);
        Frame().FindCommand(kCommandSend)->trigger();
    }

    // Clicks the toolbar's About button; true when the About box opened (it is closed).
    // `during` is looked at while the box is open.
    bool AboutOpens(const std::function<bool()>& during, bool& held) {
        bool opened = false;
        test::WhenModalShown([&](QWidget* about) {
            opened = about->windowTitle().startsWith(QStringLiteral("About"));
            held = during();
            test::PressKey(about, Qt::Key_Escape);
        });
        QToolBar* bar = Frame().m_wndToolBar;
        test::ClickControl(bar->widgetForAction(Frame().FindCommand(kCommandAppAbout)));
        QTest::qWait(0);
        return opened && !test::ModalWasMissed();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        if (boxes) {
            for (const ShownMessageBox& box : boxes->Shown()) texts.push_back(box.text);
        }
        return texts;
    }

  private slots:
    void init() { folder = std::make_unique<test::TempDir>(true); }

    void cleanup() {
        app.reset();
        boxes.reset();
        folder.reset();
        QVERIFY(!test::ModalWasMissed());
    }

    void theWindowStillAnswers_data() {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("realBoxes");
        QTest::addColumn<QString>("told");  // the box after the ending; empty: none
        const QString cancelled = QStringLiteral(
            "Sending was cancelled, and the connection to the server was closed: a solution "
            "that has left in part cannot be taken back. Connect again to send it anew.");
        QTest::newRow("send stalls, Cancel")
            << Peer::StopsReading << Ending::Cancel << false << cancelled;
        QTest::newRow("send stalls, window closed")
            << Peer::StopsReading << Ending::Close << false << QString();
        QTest::newRow("connect unanswered, Cancel")
            << Peer::AcceptsNothing << Ending::Cancel << false << QString();
        QTest::newRow("connect unanswered, window closed")
            << Peer::AcceptsNothing << Ending::Close << false << QString();
        QTest::newRow("flood, Disconnect") << Peer::Floods << Ending::Disconnect << false
                                           << QStringLiteral("Are you sure to disconnect");
        QTest::newRow("flood with a box open, window closed")
            << Peer::Floods << Ending::Close << true << QString();
        QTest::newRow("list over the limit")
            << Peer::OverlongList << Ending::None << false
            << QStringLiteral(
                   "The server sent a reply larger than 16777216 bytes; the connection was "
                   "closed");
    }

    void theWindowStillAnswers() {
        QFETCH(Peer, peer);
        QFETCH(Ending, ending);
        QFETCH(bool, realBoxes);
        QFETCH(QString, told);
        if (!realBoxes) boxes = std::make_unique<MessageBoxRecorder>();

        std::unique_ptr<ServerSocket> quiet;  // StopsReading
        std::unique_ptr<ClientSocket> quietPeer;
        std::unique_ptr<test::SilentListener> silent;
        std::unique_ptr<test::ScriptedServer> scripted;
        std::uint16_t port = 0;
        switch (peer) {
            case Peer::StopsReading:
                quiet = std::make_unique<ServerSocket>(0, "127.0.0.1");
                port = quiet->LocalPort();
                break;
            case Peer::AcceptsNothing:
                silent = std::make_unique<test::SilentListener>();
                port = silent->Port();
                break;
            case Peer::Floods:
            case Peer::OverlongList:
                scripted = std::make_unique<test::ScriptedServer>();
                port = scripted->Port();
                break;
        }
        QVERIFY(Start(port));
        QVERIFY(!Frame().FindCommand(kCommandDisconnect)->isEnabled());
        Connect();

        std::atomic<bool> flooding{true};
        std::thread flood;
        std::function<bool()> troubleLasts;
        switch (peer) {
            case Peer::StopsReading: {
                quietPeer = quiet->Accept();
                QVERIFY(quietPeer != nullptr);
                const QByteArray lists = Sized("211", "1\tSum\n") + Sized("212", "gcc\tGNU C++\n");
                QVERIFY(quietPeer->SendAll(lists.constData(), static_cast<int>(lists.size())));
                QVERIFY(
                    QTest::qWaitFor([&] { return !Controller().Compilers().empty(); }, kWaitMs));
                QVERIFY(Frame().FindCommand(kCommandDisconnect)->isEnabled());
                // Far more than the socket buffers of both ends hold.
                View().setPlainText(QString(100, 'x').append('\n').repeated(80000));
                Send();
                troubleLasts = [&] { return Controller().IsBusy(); };
                break;
            }
            case Peer::AcceptsNothing:
                troubleLasts = [&] { return Controller().IsBusy(); };
                break;
            case Peer::Floods:
                QVERIFY(QTest::qWaitFor([&] { return scripted->Requests().size() == 1; }, kWaitMs));
                flood = std::thread([&] {
                    std::string burst;
                    for (int i = 0; i < 20; ++i) burst += "ARENIKA/1.0 100 wait\n\n";
                    for (int round = 0; round < 2000 && flooding.load(); ++round) {
                        if (!scripted->PushRaw(burst)) break;
                        std::this_thread::sleep_for(5ms);
                    }
                });
                if (realBoxes) {
                    QVERIFY(QTest::qWaitFor(
                        [] { return qobject_cast<QMessageBox*>(QApplication::activeWindow()); },
                        kWaitMs));
                } else {
                    QVERIFY(QTest::qWaitFor([&] { return boxes->Shown().size() > 20; }, kWaitMs));
                }
                troubleLasts = [&] { return Controller().IsConnected(); };
                break;
            case Peer::OverlongList:
                QVERIFY(QTest::qWaitFor([&] { return scripted->Requests().size() == 1; }, kWaitMs));
                scripted->PushRaw(
                    "ARENIKA/1.0 211 T\nContent-Length: 99999999\n\n"
                    "ARENIKA/1.0 100 junk\n\nARENIKA/1.0 214 junk\n\n");
                QVERIFY(QTest::qWaitFor([&] { return !Controller().Client(); }, kWaitMs));
                troubleLasts = [] { return true; };
                break;
        }

        // A command of the window opens while the trouble lasts.
        bool held = false;
        QVERIFY(AboutOpens(troubleLasts, held));
        QVERIFY2(held, "the trouble was over before the window answered");
        // Nothing holds the main window while a box of the server's is open.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        if (peer == Peer::StopsReading || peer == Peer::AcceptsNothing) {
            // The wait has lasted long enough to show its window.
            QVERIFY(QTest::qWaitFor(
                [&] { return Controller().Wait() && Controller().Wait()->isVisible(); }, kWaitMs));
            const QString waiting = Controller().Wait()->Text();
            QVERIFY2(
                waiting.startsWith(peer == Peer::StopsReading
                                       ? QStringLiteral("Sending solution: ")
                                       : QStringLiteral("Connecting to 127.0.0.1:%1").arg(port)),
                qPrintable(waiting));
        }
        const std::size_t before = BoxTexts().size();
        switch (ending) {
            case Ending::Cancel: {
                test::ClickControl(Controller().Wait()->CancelButton());
                QVERIFY(!Controller().IsBusy());
                QVERIFY(!Controller().IsConnected());
                QVERIFY(!Controller().Client()->IsConnected());
                break;
            }
            case Ending::Disconnect:
                boxes->QueueAnswer(MessageResult::Yes);
                Frame().FindCommand(kCommandDisconnect)->trigger();
                QVERIFY(!Controller().IsConnected());
                QVERIFY(!Frame().FindCommand(kCommandDisconnect)->isEnabled());
                break;
            case Ending::Close:
                // Whatever the document: this closing leaves it unsaved.
                if (boxes) boxes->QueueAnswer(MessageResult::No);
                QVERIFY(Frame().close());
                // What the program does once its main window has closed: quitting closes
                // every other window, then the application goes.
                QApplication::closeAllWindows();
                app.reset();
                break;
            case Ending::None:
                break;
        }
        const std::vector<std::string> texts = BoxTexts();
        const std::size_t settled = texts.size();
        flooding = false;
        if (flood.joinable()) flood.join();
        // What the ending told, and nothing else: closing the window tells nothing.
        QStringList toldNow;
        for (std::size_t i = ending == Ending::None ? 0 : before; i < texts.size(); ++i) {
            toldNow << QString::fromStdString(texts[i]);
        }
        if (ending == Ending::None) toldNow = toldNow.mid(toldNow.size() - 1);
        QCOMPARE(toldNow, told.isEmpty() ? QStringList() : QStringList{told});
        if (ending != Ending::None && peer != Peer::StopsReading) {
            // Once out, nothing more is shown.
            QTest::qWait(50);
            QCOMPARE(BoxTexts().size(), settled);
        }
        if (quietPeer) {
            // The half-sent solution was cut off: the peer sees the stream end.
            bool ended = false;
            test::ReadToEnd(*quietPeer, ended);
            QVERIFY(ended);
        }
    }
};

QTEST_MAIN(ResponsivenessTest)
#include "ResponsivenessTest.moc"
