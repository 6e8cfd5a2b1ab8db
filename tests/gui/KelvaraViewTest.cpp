// The main view against a scripted server on a real loopback connection: the dialogs are
// driven by real keys and clicks, the boxes answered by the recorder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GuiDriver.h"
#include "client/ContestClient.h"
#include "platform/ListBox.h"
#include "platform/MessageBoxRecorder.h"
#include "protocol/Cp1251.h"
#include "protocol/Message.h"
#include "res/ResourceIds.h"
#include "support/Process.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 5000;

// The server's answers in Windows-1251, written here in UTF-8.
std::string Cp(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

// A reply with a body, as the wire carries it.
QByteArray Sized(const std::string& code, const std::string& body) {
    return QByteArray::fromStdString(test::SizedReplyText(code, body));
}

const QByteArray kTaskReply = Sized("211", Cp("1\tСумма\n7\tЛабиринт\n"));
const QByteArray kCompilerReply = Sized("212", "gcc\tGNU C++ 12\nfpc\tFree Pascal\n");
// A reply whose box shows that everything before it has been presented.
const QByteArray kSentinel = "ARENIKA/1.0 400 denied\n\n";
const char* const kSentinelText = "Команда не выполнена из-за отсутствия прав доступа";

// The log's lines without their time prefix, sorted; a line without the prefix stays
// whole, so that no comparison with it holds.
QStringList LogLines(const CKelvaraView& view) {
    static const QRegularExpression prefix(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    const ListBox* list = view.LogWindow().m_list;
    for (int i = 0; i < list->Count(); ++i) {
        QString line = list->Line(i);
        const QRegularExpressionMatch stamp = prefix.match(line);
        if (stamp.hasMatch()) line.remove(0, stamp.capturedLength());
        lines << line;
    }
    lines.sort();
    return lines;
}

QStringList Sorted(QStringList lines) {
    lines.sort();
    return lines;
}

// Team alpha's line of a contest file; its code word is alpha-2026.
constexpr const char* kAlphaTeam =
    "team = alpha sha256:63f9921c464071982cbe3456e303c5297b7cd74b1d51bfceecacb223ef4fc3fc\n";

// The port in a server's "listening on ADDRESS:PORT; ..." line; 0 when it names none.
int ListeningPort(const std::string& line) {
    const std::size_t semicolon = line.find(';');
    const std::size_t colon = line.rfind(':', semicolon);
    return colon == std::string::npos || semicolon == std::string::npos
               ? 0
               : std::atoi(line.c_str() + colon + 1);
}

// A child of this process whose command name (as /proc/PID/stat gives it) is `name`;
// 0 when there is none.
pid_t ChildNamed(const std::string& name) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');  // state, ppid, ...
        if (text.mid(open + 1, close - open - 1).toStdString() == name && rest.size() > 1 &&
            rest[1].toInt() == ::getpid()) {
            return pid;
        }
    }
    return 0;
}

std::vector<std::string> BoxTexts(const MessageBoxRecorder& boxes) {
    std::vector<std::string> texts;
    for (const ShownMessageBox& box : boxes.Shown()) texts.push_back(box.text);
    return texts;
}

bool IsIdle(const CKelvaraView& view) {
    return !view.Controller().IsConnected();
}

std::string WireText(const Message& message) {
    std::string text;
    WriteMessageText(message, TextForm::Request, text);
    return text;
}

// Answers the Connect dialog with `codeWord` and runs the command.
void Connect(CKelvaraView& view, const QString& codeWord = QStringLiteral("alpha-2026")) {
    test::AnswerConnectDialog(codeWord);
    view.OnCmdMsg(kCommandConnect);
}

// Sends the editor's text for the task at `taskRow` and the compiler at `compilerRow`
// of the lists shown, through the Send dialog and its two list dialogs.
void Send(CKelvaraView& view, int taskRow, int compilerRow) {
    test::AnswerSendDialog(taskRow, compilerRow);
    view.OnCmdMsg(kCommandSend);
}

// Types `text` into the editor: "\n" as Return, "\r" as Shift+Return.
void TypeIntoEditor(CKelvaraView& view, const QString& text) {
    view.setFocus();
    for (const QChar c : text) {
        if (c == '\n') {
            QTest::keyClick(&view, Qt::Key_Return);
        } else if (c == '\r') {
            QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
        } else {
            test::TypeText(&view, QString(c));
        }
    }
}

// The lines of list `listId` in the dialog that `command` opens, which is then closed.
QStringList ListShownBy(CKelvaraView& view, int command, int listId) {
    QStringList lines;
    test::WhenModalShown([&](QWidget* dlg) {
        const auto* list = static_cast<Dialog*>(dlg)->ControlAs<ListBox>(listId);
        for (int i = 0; i < list->Count(); ++i) lines << list->Line(i);
        test::PressKey(dlg, Qt::Key_Escape);
    });
    view.OnCmdMsg(command);
    return lines;
}

// Runs `command`; true when it opened a modal window (which is then closed at once).
bool OpensAWindow(const std::function<void()>& command) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    command();
    QTest::qWait(0);
    return opened;
}

}  // namespace

class KelvaraViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<test::ScriptedServer> server;
    Settings settings;
    std::unique_ptr<CKelvaraView> view;

    static ClientTimings Fast() {
        ClientTimings timings;
        timings.pause = 5ms;
        timings.connectLimit = 5s;
        return timings;
    }

    // A view connected to the scripted server, its LOGIN received.
    void ConnectedView() {
        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast());
        Connect(*view);
        QVERIFY(QTest::qWaitFor([&] { return server->Requests().size() == 1; }, kWaitMs));
        QVERIFY(view->Controller().IsConnected());
    }

    // Pushes `bytes`, then the sentinel, and waits until the sentinel's box is shown.
    bool PushAndSettle(const QByteArray& bytes) {
        const std::size_t before = boxes->Shown().size();
        if (!server->PushRaw(bytes.toStdString() + kSentinel.toStdString())) return false;
        return QTest::qWaitFor(
            [&] {
                const auto shown = BoxTexts(*boxes);
                return shown.size() > before && shown.back() == kSentinelText &&
                       LogLines(*view).contains(QString::fromUtf8(kSentinelText));
            },
            kWaitMs);
    }

    std::vector<Message> RequestsOf(const std::string& command) const {
        std::vector<Message> found;
        for (const Message& request : server->Requests()) {
            if (request.command == command) found.push_back(request);
        }
        return found;
    }

  private slots:
    void init() {
        boxes = std::make_unique<MessageBoxRecorder>();
        server = std::make_unique<test::ScriptedServer>();
        settings = Settings{"127.0.0.1", server->Port()};
    }

    void cleanup() {
        view.reset();
        server.reset();
        QVERIFY(!test::ModalWasMissed());
        boxes.reset();
    }

    void theEditorWrapsLongLinesInATenPointFixedFont() {
        CKelvaraView editor(settings);
        editor.resize(300, 200);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QFontInfo font(editor.font());
        QVERIFY(font.fixedPitch());
        QCOMPARE(font.pointSize(), 10);
        // Courier New, or its metric twin that the scripts install.
        const QString face = QFontDatabase::families().contains("Courier New")
                                 ? QStringLiteral("Courier New")
                                 : QStringLiteral("Liberation Mono");
        QCOMPARE(font.family(), face);
        QCOMPARE(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        test::TypeText(&editor, QString(200, 'x'));
        QCOMPARE(editor.document()->blockCount(), 1);
        QVERIFY(editor.document()->firstBlock().layout()->lineCount() > 1);
        QCOMPARE(editor.horizontalScrollBar()->maximum(), 0);

        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), QString());
    }

    // The road of a contest: log in, start, lists, send, queued, verdict.
    void aContestRunsFromLoginToVerdict() {
        server->OnRequest("GET-COMPILERS",
                          {test::MakeReplyWithBody("212", "gcc\tGNU C++ 12\nfpc\tFree Pascal\n")});
        server->OnRequest("GET-TASKS",
                          {test::MakeReplyWithBody("211", Cp("1\tСумма\n7\tЛабиринт\n"))});
        Message queued = test::MakeReply("101");
        queued.headers["Task-Id"] = "7";
        Message verdict = test::MakeReply("202");
        verdict.headers = {{"Task-Id", "7"}, {"Result", "6"}, {"Test-Number", "12"}};
        server->OnRequest("TASK", {queued, verdict});

        ConnectedView();
        QCOMPARE(WireText(server->Requests()[0]),
                 std::string("LOGIN team ARENIKA/1.0\nPassword: alpha-2026\n\n"));
        QVERIFY(view->Controller().Tasks().empty() && view->Controller().Compilers().empty());

        server->PushRaw("ARENIKA/1.0 209 started\n\n");
        QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == 3; }, kWaitMs));
        QCOMPARE(BoxTexts(*boxes), std::vector<std::string>{"Олимпиада началась"});
        QCOMPARE(boxes->Shown()[0].caption, std::string("Kelvara"));
        QCOMPARE(LogLines(*view), Sorted({QString::fromUtf8("Олимпиада началась"),
                                          QString::fromUtf8("Список компиляторов получен"),
                                          QString::fromUtf8("Список задач получен")}));
        const std::vector<Message> requests = server->Requests();
        QCOMPARE(requests.size(), std::size_t{3});
        QCOMPARE(WireText(requests[1]), std::string("GET-COMPILERS ARENIKA/1.0\n\n"));
        QCOMPARE(WireText(requests[2]), std::string("GET-TASKS ARENIKA/1.0\n\n"));

        QCOMPARE(ListShownBy(*view, kCommandTasks, kControlTaskList),
                 QStringList({QString::fromUtf8("1: Сумма"), QString::fromUtf8("7: Лабиринт")}));
        QCOMPARE(ListShownBy(*view, kCommandCompilers, kControlCompilerList),
                 QStringList({"GNU C++ 12", "Free Pascal"}));

        TypeIntoEditor(*view, "int main()\n{}");
        Send(*view, 1, 0);
        QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == 5; }, kWaitMs));

        const std::vector<Message> sent = RequestsOf("TASK");
        QCOMPARE(sent.size(), std::size_t{1});
        const std::string body = EncodeSourceBody("int main()\r\n{}");
        QCOMPARE(WireText(sent[0]),
                 "TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: " + std::to_string(body.size()) +
                     "\nTask: 7\nTask-Id: 7\n\n" + body);

        const std::string verdictText = "Программа: 7\nРезультат: Wrong answer на тесте 12\n";
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{3});
        QCOMPARE(shown[1].text, std::string("Программа поставлена в очередь на проверку!"));
        QCOMPARE(shown[2].text, verdictText);
        QCOMPARE(shown[2].caption, std::string("Результат тестирования"));
        QVERIFY(LogLines(*view).contains(
            QString::fromUtf8("Результат тестирования: Программа: 7\nРезультат: Wrong answer "
                              "на тесте 12\n")));
        QVERIFY(view->Controller().IsConnected());
    }

    void theSourceIsTheEditorsTextWithCrLf_data() {
        QTest::addColumn<bool>("windows1251");
        QTest::addColumn<QString>("typed");  // "\n" presses Return, "\r" Shift+Return
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("empty editor") << false << "" << QByteArray();
        QTest::newRow("lines") << false << "a\n\nb\n" << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("soft line break") << false << "a\rb" << QByteArray("a\r\nb");
        QTest::newRow("utf-8") << false << QString::fromUtf8("// Сумма\n")
                               << QByteArray("// \xD0\xA1\xD1\x83\xD0\xBC\xD0\xBC\xD0\xB0\r\n");
        QTest::newRow("windows-1251")
            << true << QString::fromUtf8("// Сумма") << QByteArray("// \xD1\xF3\xEC\xEC\xE0");
        QTest::newRow("no-break space kept") << false << QString::fromUtf8("a\u00A0b")
                                             << QByteArray(
                                                    "a\xC2\xA0"
                                                    "b");
    }

    void theSourceIsTheEditorsTextWithCrLf() {
        QFETCH(bool, windows1251);
        QFETCH(QString, typed);
        QFETCH(QByteArray, source);
        ConnectedView();
        QVERIFY(PushAndSettle(kTaskReply + kCompilerReply));
        if (windows1251) view->SetEncoding(TextEncoding::Cp1251);
        TypeIntoEditor(*view, typed);
        Send(*view, 0, 1);
        QVERIFY(QTest::qWaitFor([&] { return RequestsOf("TASK").size() == 1; }, kWaitMs));
        const Message sent = RequestsOf("TASK")[0];
        QCOMPARE(sent.body, EncodeSourceBody(source.toStdString()));
        QCOMPARE(GetHeader(sent, "Task-Id"), std::string("1"));
        QCOMPARE(GetHeader(sent, "Task"), std::string("1"));
        QCOMPARE(GetHeader(sent, "Compiler"), std::string("fpc"));
    }

    // The road of a contest against the demo server itself: start, lists, send, verdict,
    // finish.
    void aWholeContestAgainstTheDemoServer() {
        server.reset();
        test::TempDir dir;
        dir.Write("contest.conf",
                  "listen = 127.0.0.1\nport = 0\nstart_in = 0\nlength = 6\n"
                  "judge_delay_ms = 100\n" +
                      std::string(kAlphaTeam) +
                      "task = 1 Сумма двух чисел\ncompiler = gcc GNU C++ 12\n"
                      "marker = WRONG-ANSWER 6 4\n");
        test::BackgroundProcess demo({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        settings.m_port = ListeningPort(demo.WaitForLine("listening on", 10s));
        QVERIFY2(settings.m_port != 0, demo.ErrorOutput().c_str());

        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast());
        Connect(*view);
        QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == 3; }, kWaitMs));
        QCOMPARE(view->Controller().Tasks().size(), std::size_t{1});
        QCOMPARE(view->Controller().Tasks()[0].taskName, Cp("Сумма двух чисел"));

        TypeIntoEditor(*view, "// WRONG-ANSWER\n");
        Send(*view, 0, 0);
        QVERIFY(QTest::qWaitFor([&] { return BoxTexts(*boxes).size() == 3; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !view->Controller().Client(); }, 15000));
        QStringList shown;
        for (const std::string& text : BoxTexts(*boxes)) {
            shown << QString::fromStdString(text);
        }
        QCOMPARE(
            shown,
            QStringList({QString::fromUtf8("Олимпиада началась"),
                         QString::fromUtf8("Программа поставлена в очередь на проверку!"),
                         QString::fromUtf8("Программа: 1\nРезультат: Wrong answer на тесте 4\n"),
                         QString::fromUtf8("Олимпиада закончилась")}));

        // The server keeps the solution in its database; its export writes it out as sent.
        demo.Stop(SIGTERM);
        const test::ProcessResult exported =
            test::RunProcess({KELVARA_SERVER_PATH, "export", "solutions"}, "", dir.Path(), 10s);
        QVERIFY2(exported.exitCode == 0, exported.err.c_str());
        const QStringList stored =
            QDir(QString::fromStdString(dir.File("solutions"))).entryList(QDir::Files);
        QCOMPARE(stored, QStringList({"000001-alpha-task1-gcc.src"}));
        QFile solution(QString::fromStdString(dir.File("solutions/")) + stored[0]);
        QVERIFY(solution.open(QIODevice::ReadOnly));
        QCOMPARE(solution.readAll(), QByteArray("// WRONG-ANSWER\r\n"));
    }

    // The receive thread never waits for a box: an answer that comes while a box is open
    // is taken in at once (its log line), and its box follows once the first is answered.
    void aSecondAnswerIsTakenInWhileTheFirstBoxIsOpen() {
        ConnectedView();
        std::vector<std::pair<std::size_t, qsizetype>> seenAtBox;  // boxes and log lines
        boxes->WhileShown([&](const ShownMessageBox&) {
            if (seenAtBox.empty()) {
                // The second answer comes while the first box stands open.
                server->PushRaw("ARENIKA/1.0 409 b\n\n");
                // A timeout shows in the counts compared below.
                static_cast<void>(
                    QTest::qWaitFor([&] { return LogLines(*view).size() == 2; }, kWaitMs));
            }
            seenAtBox.emplace_back(boxes->Shown().size(), LogLines(*view).size());
        });
        server->PushRaw("ARENIKA/1.0 100 a\n\n");
        QVERIFY(QTest::qWaitFor([&] { return boxes->Shown().size() == 2; }, kWaitMs));
        // The second answer's line came while the first box was open; its box after.
        QCOMPARE(seenAtBox, (std::vector<std::pair<std::size_t, qsizetype>>{{1, 2}, {2, 2}}));
        QCOMPARE(BoxTexts(*boxes),
                 (std::vector<std::string>{"Ждите начала олимпиады!",
                                           "Выполнение запроса невозможно: oлимпиада еще "
                                           "не началась"}));
    }

    void aFailedConnectShowsTheSystemsText_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed port") << "127.0.0.1" << true << "Connection refused";
        // Refused by the resolver before any name server is asked.
        QTest::newRow("bad host name") << "a..b" << false << "Name or service not known";
    }

    void aFailedConnectShowsTheSystemsText() {
        QFETCH(QString, host);
        QFETCH(bool, closedPort);
        QFETCH(QString, text);
        if (closedPort) server.reset();  // its port is closed now
        settings.m_host = host.toStdString();
        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast());
        for (int attempt = 0; attempt < 2; ++attempt) {
            Connect(*view);
            QVERIFY(QTest::qWaitFor(
                [&] { return BoxTexts(*boxes).size() == std::size_t(2 * attempt + 1); }, kWaitMs));
            QCOMPARE(BoxTexts(*boxes).back(), text.toStdString());
            QVERIFY(view->Controller().Client() && !view->Controller().Client()->IsConnected());
            // Send offers Connect (the box's No: nothing more).
            QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandSend); }));
            QVERIFY(BoxTexts(*boxes).back().find("Connect now?") != std::string::npos);
        }
        QVERIFY(LogLines(*view).isEmpty());
    }

    void theCommandsFollowTheConnectionsState() {
        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast());
        // Idle: Send offers Connect (answered No: nothing more), Disconnect does nothing;
        // Tasks shows the empty list.
        QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandSend); }));
        QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandDisconnect); }));
        QVERIFY(ListShownBy(*view, kCommandTasks, kControlTaskList).isEmpty());
        QCOMPARE(boxes->Shown().size(), 1u);
        QCOMPARE(boxes->Shown().back().buttons, MessageButtons::YesNo);

        // A cancelled Connect connects nothing.
        test::WhenModalShown([](QWidget* dlg) { test::PressKey(dlg, Qt::Key_Escape); });
        view->OnCmdMsg(kCommandConnect);
        QVERIFY(IsIdle(*view) && !view->Controller().Client()->IsConnected());
        QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandSend); }));

        Connect(*view);
        QVERIFY(QTest::qWaitFor([&] { return server->Requests().size() == 1; }, kWaitMs));
        QVERIFY(PushAndSettle(kTaskReply));
        const QStringList log = LogLines(*view);

        // Connect while connected: told so, the connection goes on.
        QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandConnect); }));
        QCOMPARE(BoxTexts(*boxes).back(), std::string("You are already connected"));
        QVERIFY(view->Controller().IsConnected());

        // Disconnect answered No changes nothing; Yes stops without a word to the server
        // and keeps the lists and the log.
        boxes->QueueAnswer(MessageResult::No);
        view->OnCmdMsg(kCommandDisconnect);
        const ShownMessageBox question = boxes->Shown().back();
        QCOMPARE(question.text, std::string("Are you sure to disconnect"));
        QCOMPARE(question.buttons, MessageButtons::YesNo);
        QCOMPARE(question.icon, MessageIcon::Question);
        QVERIFY(view->Controller().IsConnected());
        boxes->QueueAnswer(MessageResult::Yes);
        view->OnCmdMsg(kCommandDisconnect);
        QVERIFY(view->Controller().Client() && !view->Controller().IsConnected());
        QVERIFY(!view->Controller().Client()->IsConnected());
        QCOMPARE(view->Controller().Tasks().size(), std::size_t{2});
        QCOMPARE(LogLines(*view), log);
        QVERIFY(!OpensAWindow([&] { view->OnCmdMsg(kCommandSend); }));
        QCOMPARE(server->Requests().size(), std::size_t{1});

        // And connects again.
        Connect(*view);
        QVERIFY(QTest::qWaitFor([&] { return server->Requests().size() == 2; }, kWaitMs));
        QVERIFY(view->Controller().IsConnected());
        QVERIFY(view->Controller().Tasks().empty());
    }

    void aSolutionThatCannotGoIsReportedNotLost() {
        ConnectedView();
        QVERIFY(PushAndSettle(kTaskReply + kCompilerReply));
        view->SetEncoding(TextEncoding::Cp1251);
        TypeIntoEditor(*view, QString::fromUtf8("// 中"));
        Send(*view, 0, 0);
        QCOMPARE(BoxTexts(*boxes).back(),
                 std::string("The solution was not sent: the character U+4E2D cannot be "
                             "written in the file's encoding (Windows-1251)."));
        QVERIFY(view->Controller().IsConnected());

        // The contest ends while the Send dialog is open: the choice made there is not
        // sent, and the user is told so before the view clears up.
        view->SetEncoding(TextEncoding::Utf8);
        test::WhenModalShown([&](QWidget* shown) {
            server->PushRaw("ARENIKA/1.0 214 end\n\n");
            QVERIFY(QTest::qWaitFor([&] { return !view->Controller().IsConnected(); }, kWaitMs));
            auto* send = static_cast<Dialog*>(shown);
            for (int button : {kControlChooseTask, kControlChooseCompiler}) {
                test::WhenModalShown(
                    [](QWidget* chooser) { test::PressKey(chooser, Qt::Key_Return); });
                test::ClickControl(send->Control(button));
            }
            test::ClickControl(send->Control(kIdOk));
        });
        view->OnCmdMsg(kCommandSend);
        const std::vector<std::string> texts = BoxTexts(*boxes);
        QCOMPARE(texts[texts.size() - 2], std::string("Олимпиада закончилась"));
        QCOMPARE(texts.back(),
                 std::string("The solution was not sent: there is no connection to the server."));
        QVERIFY(RequestsOf("TASK").empty());
        QVERIFY(!view->Controller().Client());
        QVERIFY(LogLines(*view).isEmpty() && view->Controller().Tasks().empty());
    }

    void theRatingCommandStartsTheViewerInItsFolder() {
        test::TempDir dir(true);
        view = std::make_unique<CKelvaraView>(settings);
        // No viewer: the status bar says where the window looked; no box.
        QSignalSpy told(view.get(), &CKelvaraView::Told);
        view->OnCmdMsg(kCommandRating);
        QVERIFY(boxes->Shown().empty());
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0][0].toString(),
                 QStringLiteral("No standings viewer at sb/Scoreboard.exe (in %1).")
                     .arg(QString::fromStdString(dir.Path())));

        QVERIFY(QDir().mkdir("sb"));
        dir.Write("sb/Scoreboard.exe",
                  "#!/bin/sh\n"
                  "{ echo \"$$ $# $(pwd)\"; [ -e /proc/$$/fd/57 ] && echo inherited; }"
                  " > marker.tmp\n"
                  "mv marker.tmp marker\n");
        QVERIFY(::chmod(dir.File("sb/Scoreboard.exe").c_str(), 0755) == 0);
        // A descriptor that a careless start would hand on.
        const int held = ::dup2(::open("/dev/null", O_RDONLY), 57);
        QVERIFY(held == 57);
        view->OnCmdMsg(kCommandRating);
        ::close(held);

        QFile marker(QString::fromStdString(dir.File("sb/marker")));
        QVERIFY(QTest::qWaitFor([&] { return marker.exists(); }, kWaitMs));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        const QList<QByteArray> words = marker.readAll().trimmed().split(' ');
        QCOMPARE(words.size(), 3);            // no "inherited" line either
        QCOMPARE(words[1], QByteArray("0"));  // no arguments
        QCOMPARE(words[2], QByteArray::fromStdString(dir.File("sb")));
        // Reaped: a zombie would still answer kill(pid, 0).
        const pid_t pid = words[0].toInt();
        QVERIFY(QTest::qWaitFor([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, kWaitMs));
        QVERIFY(boxes->Shown().empty());
        QCOMPARE(told.size(), 1);
    }

    // The demo's layout: sb/Scoreboard.exe is the launcher that scripts/demo puts there,
    // and it opens the standings viewer, which asks the server that ../ini.txt names.
    void theRatingCommandInTheDemoLayoutOpensTheStandingsViewer() {
        test::TempDir dir(true);
        dir.Write("contest.conf", "listen = 127.0.0.1\nport = 0\nstart_in = 0\n" +
                                      std::string(kAlphaTeam) +
                                      "task = 1 Sum\ncompiler = gcc GNU C++ 12\n");
        test::BackgroundProcess demo({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        const int port = ListeningPort(demo.WaitForLine("listening on", 10s));
        QVERIFY2(port != 0, demo.ErrorOutput().c_str());
        dir.Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");
        QVERIFY(QDir().mkdir("sb"));
        QVERIFY(QFile::copy(KELVARA_SOURCE_DIR "/tools/Scoreboard.exe", "sb/Scoreboard.exe"));
        QVERIFY(::chmod("sb/Scoreboard.exe", 0755) == 0);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFileInfo(KELVARA_STANDINGS_PATH).absolutePath().toUtf8() + ":" + path);

        view = std::make_unique<CKelvaraView>(settings);
        view->OnCmdMsg(kCommandRating);
        qputenv("PATH", path);
        // The viewer has read ../ini.txt and asked that server.
        QVERIFY2(!demo.WaitForLine("RATING: 213", 10s).empty(), demo.ErrorOutput().c_str());
        const pid_t viewer = ChildNamed("kelvara-standin");  // the kernel keeps 15 characters
        QVERIFY(viewer > 0);
        // Rating again: the second viewer asks the first to come to the front and ends,
        // having asked the server nothing.
        qputenv("PATH", QFileInfo(KELVARA_STANDINGS_PATH).absolutePath().toUtf8() + ":" + path);
        test::BackgroundProcess again({dir.File("sb/Scoreboard.exe")}, dir.File("sb"));
        qputenv("PATH", path);
        const std::optional<int> status = again.WaitForExit(10s);
        QVERIFY2(status.has_value(), "the second viewer still runs");
        QVERIFY(WIFEXITED(*status));
        QCOMPARE(WEXITSTATUS(*status), 0);
        QVERIFY(::kill(viewer, 0) == 0);
        QVERIFY(::kill(viewer, SIGTERM) == 0);
        // Reaped: a zombie would still answer kill(pid, 0).
        QVERIFY(
            QTest::qWaitFor([&] { return ::kill(viewer, 0) == -1 && errno == ESRCH; }, kWaitMs));
        QVERIFY(boxes->Shown().empty());
    }

    // Events reach the view built last (the process has one listener). View `other` is
    // deleted as the ending answer it shows for this view's connection is answered,
    // while its own connection has an answer waiting to be shown: its end must neither
    // wait for the user-interface thread nor touch a client it has already let go.
    void deletingTheViewAsAnEndingAnswerIsShown() {
        ConnectedView();
        test::ScriptedServer second;
        const Settings secondSettings{"127.0.0.1", second.Port()};
        auto other = std::make_unique<CKelvaraView>(secondSettings, nullptr, Fast());
        Connect(*other);
        QVERIFY(QTest::qWaitFor([&] { return second.Requests().size() == 1; }, kWaitMs));
        boxes->WhileShown([&](const ShownMessageBox& box) {
            if (box.text != "Вы дисквалифицированы") return;
            QMetaObject::invokeMethod(
                qApp, [&] { other.reset(); }, Qt::QueuedConnection);
            second.PushRaw("ARENIKA/1.0 100 wait\n\n");
            // Long enough for the other connection's receive thread to read the answer
            // and hand it over.
            std::this_thread::sleep_for(200ms);
        });
        server->PushRaw("ARENIKA/1.0 402 x\n\n");
        QVERIFY(QTest::qWaitFor([&] { return !other; }, kWaitMs));
        boxes->WhileShown(nullptr);
        // The answer that was waiting belonged to a view that was going: never shown.
        QCOMPARE(BoxTexts(*boxes), std::vector<std::string>{"Вы дисквалифицированы"});
    }

    // A view that goes away stops being the listener: the events of a connection that is
    // left reach nobody, and nothing reaches the freed view.
    void anEventNeverReachesAViewThatIsGone() {
        ConnectedView();
        auto other = std::make_unique<CKelvaraView>(settings, nullptr, Fast());
        other.reset();
        server->PushRaw("ARENIKA/1.0 100 wait\n\n");
        server->DropConnection();
        QVERIFY(
            QTest::qWaitFor([&] { return !view->Controller().Client()->IsReceiving(); }, kWaitMs));
        QVERIFY(boxes->Shown().empty());
    }

    void closingTheViewWhileAnswersArriveEndsTheReceiveThreadFirst() {
        ConnectedView();
        std::string flood;
        for (int i = 0; i < 200; ++i) flood += "ARENIKA/1.0 100 a\n\n";
        server->PushRaw(flood);
        QVERIFY(QTest::qWaitFor([&] { return boxes->Shown().size() >= 3; }, kWaitMs));
        view.reset();
        const std::size_t shown = boxes->Shown().size();
        QTest::qWait(50);
        QCOMPARE(boxes->Shown().size(), shown);
        QVERIFY(shown < 200);
    }

    void eachAnswerIsPresented_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("box");  // empty: none
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ends");
        const QString kelvara = "Kelvara";
        const QString verdict = QString::fromUtf8("Результат тестирования");
        auto shown = [&](const char* name, const char* reply, const char* text, bool ends) {
            QTest::newRow(name) << QByteArray(reply) << QString::fromUtf8(text) << kelvara
                                << QString::fromUtf8(text) << ends;
        };
        auto silent = [&](const char* name, const QByteArray& reply) {
            QTest::newRow(name) << reply << QString() << QString() << QString() << false;
        };
        auto test = [&](const char* name, const char* headers, const char* text) {
            QTest::newRow(name) << QByteArray("ARENIKA/1.0 202 R\n") + headers + "\n"
                                << QString::fromUtf8(text) << verdict
                                << verdict + ": " + QString::fromUtf8(text) << false;
        };

        shown("100", "ARENIKA/1.0 100 wait\n\n", "Ждите начала олимпиады!", false);
        shown("101", "ARENIKA/1.0 101 q\nTask-Id: 7\n\n",
              "Программа поставлена в очередь на проверку!", false);
        shown("201", "ARENIKA/1.0 201 bye\n\n", "Соединение с сервером закрыто!", false);
        shown("210", "ARENIKA/1.0 210 s\nTask-Id: 3\n\n", "Задача 3 решена ранее", false);
        shown("403", "ARENIKA/1.0 403 x\n\n",
              "Ошибка приложения: отсутствует заголовок Content-Length", false);
        shown("404", "ARENIKA/1.0 404 E\nMessage: odd thing\n\n", "odd thing", false);
        shown("404 without a message", "ARENIKA/1.0 404 E\n\n", "Unknown error", false);
        // Server texts are shown whole however long, to the last Cyrillic letter.
        const QByteArray longId = QByteArray(600, '9') + "\xDF";  // "Я"
        QTest::newRow("210 long task id") << "ARENIKA/1.0 210 s\nTask-Id: " + longId + "\n\n"
                                          << QString::fromUtf8("Задача ") + QString(600, '9') +
                                                 QString::fromUtf8("Я решена ранее")
                                          << kelvara
                                          << QString::fromUtf8("Задача ") + QString(600, '9') +
                                                 QString::fromUtf8("Я решена ранее")
                                          << false;
        QTest::newRow("404 long message")
            << "ARENIKA/1.0 404 E\nMessage: " + QByteArray(700, 'm') + "\xDF\n\n"
            << QString(700, 'm') + QString::fromUtf8("Я") << kelvara
            << QString(700, 'm') + QString::fromUtf8("Я") << false;
        shown("409", "ARENIKA/1.0 409 early\n\n",
              "Выполнение запроса невозможно: oлимпиада еще не началась", false);
        shown("500", "ARENIKA/1.0 500 E\nMessage: disk full\n\n", "Ошибка сервера: disk full",
              false);
        shown("500 without a message", "ARENIKA/1.0 500 E\n\n", "Ошибка сервера: ", false);
        shown("214", "ARENIKA/1.0 214 end\n\n", "Олимпиада закончилась", true);
        shown("401", "ARENIKA/1.0 401 x\n\n", "Ошибка приложения: несоответствие каналу связи",
              true);
        shown("402", "ARENIKA/1.0 402 x\n\n", "Вы дисквалифицированы", true);
        shown("405", "ARENIKA/1.0 405 x\n\n", "Неверное кодовое слово", true);
        shown("502", "ARENIKA/1.0 502 x\n\n", "Версия протокола не поддерживается", true);
        // A lost connection has no reply; the row's empty reply stands for it.
        shown("connection lost", "", "Соединение с сервером потеряно", true);

        test("202 wrong answer", "Result: 6\nTask-Id: 7\nTest-Number: 12\n",
             "Программа: 7\nРезультат: Wrong answer на тесте 12\n");
        test("202 ok ignores the test", "Result: 0\nTask-Id: 7\nTest-Number: 3\n",
             "Программа: 7\nРезультат: OK\n");
        test("202 compilation", "Result: 1\nTask-Id: 2\nTest-Number: 3\n",
             "Программа: 2\nРезультат: Comppilation error\n");
        test("202 empty test number", "Result: 4\nTask-Id: 2\n",
             "Программа: 2\nРезультат: Runtime error на тесте \n");
        test("202 unknown result", "Result: 9\nTask-Id: 2\nTest-Number: 5\n",
             "Программа: 2\nРезультат: Unknown result 9\n");
        test("202 result beyond 32 bits", "Result: 99999999999\nTask-Id: 2\n",
             "Программа: 2\nРезультат: Unknown result 99999999999\n");
        // Its body stays in the stream, where it would be read as replies.
        shown("reply over the limit",
              "ARENIKA/1.0 211 T\nContent-Length: 99999999\n\nARENIKA/1.0 100 junk\n\n",
              "The server sent a reply larger than 16777216 bytes; the connection was closed",
              true);

        silent("200", "ARENIKA/1.0 200 OK\n\n");
        silent("208", "ARENIKA/1.0 208 part\nFrom: 10:00\n\n");
        silent("213", Sized("213", "h:p/d"));
        silent("220", "ARENIKA/1.0 220 X Y\n\n");
        silent("407", "ARENIKA/1.0 407 x\n\n");
        silent("408", "ARENIKA/1.0 408 x\n\n");
        silent("no handler", "ARENIKA/1.0 206 T\n\n");
    }

    void eachAnswerIsPresented() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, box);
        QFETCH(QString, caption);
        QFETCH(QString, line);
        QFETCH(bool, ends);
        ConnectedView();
        QVERIFY(PushAndSettle(kTaskReply + kCompilerReply));
        QCOMPARE(view->Controller().Tasks().size(), std::size_t{2});
        QCOMPARE(view->Controller().Compilers().size(), std::size_t{2});
        const QStringList linesBefore = LogLines(*view);
        const std::size_t boxesBefore = boxes->Shown().size();

        // Each box sees the log with its own line: it is written as the answer arrives.
        std::vector<qsizetype> logSizeAtBox;
        boxes->WhileShown(
            [&](const ShownMessageBox&) { logSizeAtBox.push_back(LogLines(*view).size()); });

        if (!ends) {
            QVERIFY(PushAndSettle(reply));
            std::vector<ShownMessageBox> shown = boxes->Shown();
            shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
            QStringList expectedLines = linesBefore;
            expectedLines << QString::fromUtf8(kSentinelText);
            if (box.isEmpty()) {
                QCOMPARE(shown.size(), std::size_t{1});
            } else {
                QCOMPARE(shown.size(), std::size_t{2});
                QCOMPARE(shown[0].text, box.toStdString());
                QCOMPARE(shown[0].caption, caption.toStdString());
                QCOMPARE(shown[0].buttons, MessageButtons::Ok);
                QCOMPARE(shown[0].icon, MessageIcon::None);
                QCOMPARE(shown[0].owner, static_cast<const QWidget*>(view.get()));
                // Never in the way of the window, and never answered by a stray key.
                QVERIFY(!shown[0].blocksWindows);
                QCOMPARE(shown[0].typingGuard, kTypingGuard);
                QCOMPARE(logSizeAtBox.front(), linesBefore.size() + 1);
                expectedLines << line;
            }
            QCOMPARE(LogLines(*view), Sorted(expectedLines));
            QVERIFY(view->Controller().IsConnected());
            return;
        }

        if (reply.isEmpty()) {
            server->DropConnection();
        } else {
            server->PushRaw(reply.toStdString());
        }
        QVERIFY(QTest::qWaitFor([&] { return !view->Controller().Client(); }, kWaitMs));
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), boxesBefore + 1);
        QCOMPARE(shown.back().text, box.toStdString());
        QCOMPARE(logSizeAtBox, std::vector<qsizetype>{linesBefore.size() + 1});
        // An end that connecting again mends keeps the contest's log for the next
        // connection; the others end it for good, and their log goes with the box.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const bool reconnects = tag == "connection lost" || tag == "reply over the limit";
        QCOMPARE(view->Controller().IsReconnecting(), reconnects);
        QCOMPARE(LogLines(*view).isEmpty(), !reconnects);
        QVERIFY(view->Controller().Tasks().empty() && view->Controller().Compilers().empty());

        // Idle now: Send does nothing, and a new Connect logs in afresh.
        view->OnCmdMsg(kCommandSend);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        boxes->WhileShown(nullptr);
        Connect(*view);
        QVERIFY(QTest::qWaitFor([&] { return RequestsOf("LOGIN").size() == 2; }, kWaitMs));
        QVERIFY(view->Controller().IsConnected());
    }
};

QTEST_MAIN(KelvaraViewTest)
#include "KelvaraViewTest.moc"
