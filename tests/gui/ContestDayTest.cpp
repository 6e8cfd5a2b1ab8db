// A contest day as a contestant lives it: the whole program against a scripted server,
// real boxes answered with Enter once they have been read, and the server going away and
// coming back. Nothing waits behind an open box: the answers, the lists and a lost
// connection are taken in as they come.

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "platform/AppFolders.h"
#include "platform/BoxStack.h"
#include "platform/ListBox.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/SubmissionsPanel.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 5000;
const QString kStartText = QString::fromUtf8("Олимпиада началась");
const QString kQueuedText = QString::fromUtf8("Программа поставлена в очередь на проверку!");
const QString kLostText = QString::fromUtf8("Соединение с сервером потеряно");

Message Numbered(const std::string& code, const std::string& number, const std::string& result) {
    Message reply = test::MakeReply(code, "X");
    reply.headers = {{"Task-Id", "1"}, {"Submission-Id", number}};
    if (!result.empty()) reply.headers.insert({{"Result", result}, {"Test-Number", "1"}});
    return reply;
}

// The text of a box as the contestant reads it (the box breaks long words with
// invisible spaces).
QString BoxText(QWidget* box) {
    auto* message = qobject_cast<QMessageBox*>(box);
    return message == nullptr ? QString() : QString(message->text()).remove(QChar(0x200B));
}

QString FrontText() {
    QWidget* front = BoxStack::Front();
    return front != nullptr && front->isVisible() ? BoxText(front) : QString();
}

}  // namespace

class ContestDayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> configHome;
    std::unique_ptr<test::TempDir> folder;
    std::unique_ptr<test::ScriptedServer> server;
    std::unique_ptr<CKelvaraApp> app;
    std::uint16_t port = 0;

    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraView& View() { return *Frame().GetActiveView(); }
    ConnectionController& Controller() { return View().Controller(); }

    // The log's lines, whole, in the order they stand.
    QStringList Log() {
        QStringList lines;
        const ListBox* list = View().LogWindow().m_list;
        for (int i = 0; i < list->Count(); ++i) lines << list->Line(i);
        return lines;
    }
    // The log's lines without their time, sorted.
    QStringList LogTexts() {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        QStringList lines;
        for (QString line : Log()) lines << line.remove(stamp);
        lines.sort();
        return lines;
    }
    bool Logged(const QString& text) {
        for (const QString& line : LogTexts()) {
            if (line.startsWith(text)) return true;
        }
        return false;
    }

    void Serve() {
        server = std::make_unique<test::ScriptedServer>(port);
        port = server->Port();
        server->OnRequest("LOGIN", {test::MakeReply("200"), test::MakeReply("209", "Started")});
        server->OnRequest("GET-COMPILERS", {test::MakeReplyWithBody("212", "gcc\tGNU C++\n")});
        server->OnRequest("GET-TASKS", {test::MakeReplyWithBody("211", "1\tSum\n")});
        server->OnRequest("TASK", {Numbered("101", "1", "")});
    }

    bool Start() {
        app = test::StartProgram(*folder, port);
        if (!app) return false;
        View().setFocus();
        return true;
    }

    void Connect() {
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        Frame().FindCommand(kCommandConnect)->trigger();
    }

    // Waits for the box that says `text` to be in front, reads it, and presses Enter.
    void AnswerWithEnter(const QString& text) {
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), text, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == BoxStack::Front(), kWaitMs);
        QTest::qWait(static_cast<int>(kTypingGuard.count()) + 100);
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    }

    // Connected, the start answered, the lists in.
    void InContest() {
        Connect();
        AnswerWithEnter(kStartText);
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Tasks().empty(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), QString(), kWaitMs);
    }

    void Send() {
        test::AnswerSendDialog(0, 0);
        Frame().FindCommand(kCommandSend)->trigger();
    }

    QStringList PanelVerdicts() {
        QStringList texts;
        const QTreeWidget* list = Frame().Submissions()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            texts << list->topLevelItem(i)->text(SubmissionsPanel::kVerdict);
        }
        return texts;
    }

  private slots:
    void initTestCase() {
        configHome = std::make_unique<test::TempDir>();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome->Path()));
    }

    void init() {
        folder = std::make_unique<test::TempDir>(true);
        port = 0;
        Serve();
        OpenSettings()->clear();
        QVERIFY(Start());
    }

    void cleanup() {
        app.reset();
        server.reset();
        folder.reset();
        QVERIFY(!test::ModalWasMissed());
    }

    // The start's box stays open while the lists are asked for and come; a verdict that
    // comes while the "queued" box stays open is in the log, with the time it came, and
    // in the panel at once.
    void answersAreTakenInWhileABoxIsOpen() {
        Frame().FindCommand(kCommandViewSubmissions)->trigger();
        Connect();
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), kStartText, kWaitMs);
        QVERIFY(server->WaitForRequests(3, 5s));
        QCOMPARE(server->Requests()[1].command, std::string("GET-COMPILERS"));
        QCOMPARE(server->Requests()[2].command, std::string("GET-TASKS"));
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Tasks().empty(), kWaitMs);
        QCOMPARE(FrontText(), kStartText);
        AnswerWithEnter(kStartText);

        View().setPlainText(QStringLiteral("int main() {}"));
        Send();
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), kQueuedText, kWaitMs);
        const QDateTime pushed = QDateTime::currentDateTime();
        QVERIFY(server->Push(Numbered("202", "1", "0")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return Logged(QString::fromUtf8("Результат тестирования: Программа: 1")) &&
                       PanelVerdicts() == QStringList{"OK"};
            },
            1000));
        QCOMPARE(FrontText(), kQueuedText);
        // The verdict's line carries the second it came.
        QString line;
        for (const QString& l : Log()) {
            if (l.contains(QString::fromUtf8("Результат тестирования"))) line = l;
        }
        const QDateTime logged =
            QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(logged.isValid(), qPrintable(line));
        QVERIFY(logged >= pushed.addMSecs(-pushed.time().msec()));
        QVERIFY(logged <= pushed.addSecs(1));
        // Then the boxes, one after another, in the order the answers came.
        AnswerWithEnter(kQueuedText);
        AnswerWithEnter(QString::fromUtf8("Программа: 1\nРезультат: OK\n"));
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), QString(), kWaitMs);
        QCOMPARE(View().toPlainText(), QStringLiteral("int main() {}"));
    }

    // The server goes away while a box is open: the window is no longer "connected" and
    // the reconnect is under way within 2 s, the box still open. Connected again, the
    // log goes on (a line marks the gap), and the box that told of the loss closes by
    // itself, open or waiting behind another.
    void aServerGoneWhileABoxIsOpenIsReconnectedTo() {
        InContest();
        Send();
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), kQueuedText, kWaitMs);
        const QStringList before = LogTexts();
        server.reset();
        QVERIFY(QTest::qWaitFor([&] { return Controller().IsReconnecting(); }, 2000));
        QVERIFY(!Frame().windowTitle().contains(QStringLiteral("[connected]")));
        QCOMPARE(FrontText(), kQueuedText);
        QVERIFY(Logged(kLostText));

        Serve();
        QVERIFY(QTest::qWaitFor([&] { return !server->Requests().empty(); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Tasks().empty(), kWaitMs);
        for (const QString& line : before) QVERIFY2(LogTexts().contains(line), qPrintable(line));
        QVERIFY(Logged(QStringLiteral("Connected again to 127.0.0.1:%1 (attempt ").arg(port)));
        AnswerWithEnter(kQueuedText);
        // The loss's box waited behind it, and has gone with the connection's return; the
        // start, said again, is a line.
        QTest::qWait(300);
        QCOMPARE(FrontText(), QString());

        // Lost again, with its own box in front this time.
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), kLostText, kWaitMs);
        Serve();
        QVERIFY(QTest::qWaitFor([&] { return !server->Requests().empty(); }, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), QString(), kWaitMs);
        QVERIFY(Controller().IsConnected());
        QVERIFY(Logged(kLostText));
    }

    // An end for good (the wrong code word) still empties the log, once its box is
    // answered.
    void anEndForGoodEmptiesTheLogOnceAnswered() {
        server->OnRequest("LOGIN", {test::MakeReply("405")});
        Connect();
        const QString wrong = QString::fromUtf8("Неверное кодовое слово");
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), wrong, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Client(), kWaitMs);
        QVERIFY(Logged(wrong));
        QVERIFY(!Controller().IsReconnecting());
        AnswerWithEnter(wrong);
        QTRY_COMPARE_WITH_TIMEOUT(Log(), QStringList(), kWaitMs);
    }

    // A server that never stops answering cannot keep the window from closing.
    void theWindowClosesUnderAFlood() {
        InContest();
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            std::string burst;
            for (int i = 0; i < 50; ++i) burst += "ARENIKA/1.0 101 q\nTask-Id: 1\n\n";
            // At most a minute, whatever happens to the test.
            for (int round = 0; round < 12000 && flooding.load(); ++round) {
                if (!server->PushRaw(burst)) break;
                std::this_thread::sleep_for(5ms);
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), kQueuedText, kWaitMs);
        QTest::qWait(500);
        QElapsedTimer closing;
        closing.start();
        QVERIFY(Frame().close());
        QApplication::closeAllWindows();
        app.reset();
        const qint64 took = closing.elapsed();
        qInfo("closed in %lld ms under the flood", static_cast<long long>(took));
        const bool stillFlooding = flooding.load();
        flooding = false;
        flood.join();
        QVERIFY(stillFlooding);
        // The bound: what came is taken in for at most 2 s, the rest is left.
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }

    // Every answer of the server in the window, each box answered with Enter as a
    // contestant answers it: its text and caption, its log line, and what it ends.
    void everyAnswerAnsweredByEnter_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("box");  // empty: none
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("line");  // empty: none
        QTest::addColumn<int>("ends");      // 0: no; 1: for good; 2: reconnects
        const QString kelvara = "Kelvara";
        const QString verdict = QString::fromUtf8("Результат тестирования");
        auto shown = [&](const char* name, const char* reply, const char* text, int ends) {
            QTest::newRow(name) << QByteArray(reply) << QString::fromUtf8(text) << kelvara
                                << QString::fromUtf8(text) << ends;
        };
        auto test = [&](const char* name, const char* headers, const char* text) {
            QTest::newRow(name) << QByteArray("ARENIKA/1.0 202 R\n") + headers + "\n"
                                << QString::fromUtf8(text) << verdict
                                << verdict + ": " + QString::fromUtf8(text) << 0;
        };
        shown("100", "ARENIKA/1.0 100 wait\n\n", "Ждите начала олимпиады!", 0);
        shown("101", "ARENIKA/1.0 101 q\nTask-Id: 7\n\n",
              "Программа поставлена в очередь на проверку!", 0);
        shown("201", "ARENIKA/1.0 201 bye\n\n", "Соединение с сервером закрыто!", 0);
        shown("209", "ARENIKA/1.0 209 go\n\n", "Олимпиада началась", 0);
        shown("210", "ARENIKA/1.0 210 s\nTask-Id: 3\n\n", "Задача 3 решена ранее", 0);
        shown("400", "ARENIKA/1.0 400 x\n\n", "Команда не выполнена из-за отсутствия прав доступа",
              0);
        shown("403", "ARENIKA/1.0 403 x\n\n",
              "Ошибка приложения: отсутствует заголовок Content-Length", 0);
        shown("404", "ARENIKA/1.0 404 E\nMessage: odd thing\n\n", "odd thing", 0);
        shown("404 without a message", "ARENIKA/1.0 404 E\n\n", "Unknown error", 0);
        shown("409", "ARENIKA/1.0 409 early\n\n",
              "Выполнение запроса невозможно: oлимпиада еще не началась", 0);
        shown("500", "ARENIKA/1.0 500 E\nMessage: disk full\n\n", "Ошибка сервера: disk full", 0);
        shown("214", "ARENIKA/1.0 214 end\n\n", "Олимпиада закончилась", 1);
        shown("401", "ARENIKA/1.0 401 x\n\n", "Ошибка приложения: несоответствие каналу связи", 1);
        shown("402", "ARENIKA/1.0 402 x\n\n", "Вы дисквалифицированы", 1);
        shown("405", "ARENIKA/1.0 405 x\n\n", "Неверное кодовое слово", 1);
        shown("502", "ARENIKA/1.0 502 x\n\n", "Версия протокола не поддерживается", 1);
        // The empty reply stands for the server closing the connection.
        shown("connection lost", "", "Соединение с сервером потеряно", 2);
        test("202 wrong answer", "Result: 6\nTask-Id: 7\nTest-Number: 12\n",
             "Программа: 7\nРезультат: Wrong answer на тесте 12\n");
        test("202 compilation", "Result: 1\nTask-Id: 2\n",
             "Программа: 2\nРезультат: Comppilation error\n");
        QTest::newRow("211, a line only")
            << QByteArray::fromStdString(test::SizedReplyText("211", "1\tSum\n")) << QString()
            << QString() << QString::fromUtf8("Список задач получен") << 0;
        for (const char* silent : {"ARENIKA/1.0 200 OK\n\n", "ARENIKA/1.0 208 p\nFrom: 1\n\n",
                                   "ARENIKA/1.0 407 x\n\n", "ARENIKA/1.0 206 T\n\n"}) {
            QTest::newRow(silent) << QByteArray(silent) << QString() << QString() << QString() << 0;
        }
    }

    void everyAnswerAnsweredByEnter() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, box);
        QFETCH(QString, caption);
        QFETCH(QString, line);
        QFETCH(int, ends);
        InContest();
        View().setPlainText(QStringLiteral("kept"));
        const QStringList before = LogTexts();
        if (reply.isEmpty()) {
            server->DropConnection();
        } else {
            // The sentinel's box shows that all before it was taken in.
            QVERIFY(server->PushRaw(reply.toStdString() + (ends ? "" : "ARENIKA/1.0 100 s\n\n")));
        }
        if (!box.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(FrontText(), box, kWaitMs);
            QCOMPARE(BoxStack::Front()->windowTitle(), caption);
            // Its line is there while its box is open.
            QVERIFY2(line.isEmpty() || LogTexts().contains(line), qPrintable(line));
            AnswerWithEnter(box);
        }
        if (ends == 0) {
            AnswerWithEnter(QString::fromUtf8("Ждите начала олимпиады!"));
            QStringList expected = before;
            if (!line.isEmpty()) expected << line;
            expected << QString::fromUtf8("Ждите начала олимпиады!");
            // The start said again asks for the lists again.
            if (reply.startsWith("ARENIKA/1.0 209")) {
                expected << QString::fromUtf8("Список задач получен")
                         << QString::fromUtf8("Список компиляторов получен");
            }
            expected.sort();
            QCOMPARE(LogTexts(), expected);
            QVERIFY(Controller().IsConnected());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!Controller().Client(), kWaitMs);
            QVERIFY(Controller().Tasks().empty());
            QCOMPARE(Controller().IsReconnecting(), ends == 2);
            QTRY_COMPARE_WITH_TIMEOUT(LogTexts().isEmpty(), ends == 1, kWaitMs);
            Frame().FindCommand(kCommandStopReconnecting)->trigger();
        }
        // No Enter reached the text.
        QCOMPARE(View().toPlainText(), QStringLiteral("kept"));
        QTRY_COMPARE_WITH_TIMEOUT(FrontText(), QString(), kWaitMs);
    }
};

QTEST_MAIN(ContestDayTest)
#include "ContestDayTest.moc"
