// What the window makes of the server's answers beyond the box and the log line: the
// history of solutions and its panel, the connection's status, the log's time prefix,
// Quiet Answers, and desktop notifications. Against a scripted server on a real loopback
// connection, the dialogs driven by real keys and clicks. Runs on a private session bus
// (dbus-run-session), where the test registers the notification service itself.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "client/SubmissionHistory.h"
#include "platform/AppFolders.h"
#include "platform/DesktopNotifier.h"
#include "platform/Dialog.h"
#include "platform/ListBox.h"
#include "platform/MessageBoxRecorder.h"
#include "protocol/Cp1251.h"
#include "protocol/Message.h"
#include "res/Languages.h"
#include "res/ResourceIds.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "ui/EventPresenter.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/SourceWindow.h"
#include "ui/SubmissionTracker.h"
#include "ui/SubmissionsPanel.h"
#include "ui/VerdictNotices.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 5000;
// A burst of answers is in the history within this (5 s); the sanitizers' builds run
// several times slower and get more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBurstMs = 6 * 5000;
#else
constexpr int kBurstMs = 5000;
#endif

std::string Cp(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

const std::string kLists = test::SizedReplyText("211", Cp("1\tСумма\n7\tЛабиринт\n")) +
                           test::SizedReplyText("212", "gcc\tGNU C++ 12\nfpc\tFree Pascal\n");

std::string Queued(const char* task) {
    return std::string("ARENIKA/1.0 101 OK\nTask-Id: ") + task + "\n\n";
}
std::string VerdictReply(const char* task, const char* result, const char* test = "") {
    return std::string("ARENIKA/1.0 202 OK\nTask-Id: ") + task + "\nResult: " + result +
           "\nTest-Number: " + test + "\n\n";
}
std::string SolvedEarlier(const char* task) {
    return std::string("ARENIKA/1.0 210 OK\nTask-Id: ") + task + "\n\n";
}
const std::string kStarted = "ARENIKA/1.0 209 OK\n\n";
const std::string kFinished = "ARENIKA/1.0 214 OK\n\n";

// The freedesktop notification service as a desktop runs it, on a connection of its own
// to the session bus: it records each notification.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Received {
        QString application;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    std::vector<Received> received;

  public slots:
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.push_back({application, summary, body, hints});
        return static_cast<uint>(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// The rows of the panel: each row's verdict text.
QStringList Verdicts(const SubmissionsPanel& panel) {
    QStringList texts;
    for (int i = 0; i < panel.List()->topLevelItemCount(); ++i) {
        texts << panel.List()->topLevelItem(i)->text(SubmissionsPanel::kVerdict);
    }
    return texts;
}

QStringList LogLines(const CKelvaraView& view) {
    QStringList lines;
    const ListBox* list = view.LogWindow().m_list;
    for (int i = 0; i < list->Count(); ++i) lines << list->Line(i);
    return lines;
}

}  // namespace

Q_DECLARE_METATYPE(kelvara::MessageResult)

class AnswersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<test::ScriptedServer> server;
    std::unique_ptr<test::TempDir> data;
    Settings settings;
    std::unique_ptr<CKelvaraView> view;
    std::unique_ptr<SubmissionsPanel> panel;

    static ClientTimings Fast() {
        ClientTimings timings;
        timings.pause = 5ms;
        return timings;
    }

    QString HistoryFile() const { return QString::fromStdString(data->File("history.sqlite3")); }

    // A view (and its panel) logged in to the scripted server with the lists received; a
    // second call is a restart of the program.
    void Open(ClientTimings timings = Fast()) {
        panel.reset();
        view.reset();
        view = std::make_unique<CKelvaraView>(settings, nullptr, timings, HistoryFile());
        panel = std::make_unique<SubmissionsPanel>(view->History(), *view, nullptr);
        const std::size_t logins = server->Requests().size();
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        view->OnCmdMsg(kCommandConnect);
        QVERIFY(QTest::qWaitFor([&] { return server->Requests().size() == logins + 1; }, kWaitMs));
        QVERIFY(server->PushRaw(kLists));
        // The lists are kept before their log lines are written: both are waited for, so
        // that a later Push counts only its own lines.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return view->Controller().Compilers().size() == 2 && LogLines(*view).size() == 2;
            },
            kWaitMs));
    }

    std::size_t Solutions() const {
        std::size_t count = 0;
        for (const Message& request : server->Requests()) count += request.command == "TASK";
        return count;
    }

    void SendSolution(const QString& text, int taskRow, int compilerRow) {
        view->setPlainText(text);
        const std::size_t before = Solutions();
        test::AnswerSendDialog(taskRow, compilerRow);
        view->OnCmdMsg(kCommandSend);
        // Arrived, and the window knows it left: the next Send opens its dialog again
        // instead of showing the send under way.
        QVERIFY(QTest::qWaitFor(
            [&] { return Solutions() == before + 1 && !view->Controller().IsBusy(); }, kWaitMs));
    }

    // Pushes `bytes` and waits until the log has grown by `lines`; with kEnds, until the
    // connection has ended and its log gone with it.
    static constexpr int kEnds = -1;
    void Push(const std::string& bytes, int lines) {
        const qsizetype before = LogLines(*view).size();
        QVERIFY(server->PushRaw(bytes));
        if (lines == kEnds) {
            QVERIFY(QTest::qWaitFor(
                [&] { return !view->Controller().Client() && LogLines(*view).isEmpty(); },
                kWaitMs));
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == before + lines; }, kWaitMs));
    }

  private slots:
    void init() {
        boxes = std::make_unique<MessageBoxRecorder>();
        server = std::make_unique<test::ScriptedServer>();
        data = std::make_unique<test::TempDir>();
        settings = Settings{"127.0.0.1", server->Port()};
    }

    void cleanup() {
        panel.reset();
        view.reset();
        server.reset();
        QVERIFY(!test::ModalWasMissed());
        boxes.reset();
    }

    // Each row: solutions sent (task row, compiler row), then answers, with a restart of
    // the window where "restart" stands; the panel's verdicts at the end, newest first.
    void theHistoryFollowsEachSolution_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("verdicts");
        QTest::newRow("send, queued, verdict")
            << QStringList{"send 0", "101 1", "202 1 6 4"} << QStringList{"Wrong answer on test 4"};
        QTest::newRow("queued is still waiting")
            << QStringList{"send 1", "101 7"} << QStringList{"\u2026"};
        QTest::newRow("two solutions of one task, answered in order")
            << QStringList{"send 0", "send 0", "101 1", "101 1", "202 1 0", "202 1 2 7"}
            << QStringList{"Time limit exceeded on test 7", "OK"};
        QTest::newRow("solved earlier")
            << QStringList{"send 0", "210 1"} << QStringList{"Solved earlier"};
        QTest::newRow("a late verdict after a restart")
            << QStringList{"send 0", "101 1", "restart", "202 1 0"} << QStringList{"OK"};
        QTest::newRow("a verdict for nothing sent from here")
            << QStringList{"send 1", "202 1 0"} << QStringList{"\u2026"};
    }

    void theHistoryFollowsEachSolution() {
        QFETCH(QStringList, script);
        QFETCH(QStringList, verdicts);
        Open();
        int sent = 0;
        for (const QString& step : script) {
            const QStringList w = step.split(' ');
            const std::string task = w.size() > 1 ? w[1].toStdString() : "";
            if (w[0] == "send") {
                SendSolution(QStringLiteral("solution %1").arg(++sent), w[1].toInt(), 1);
            } else if (w[0] == "restart") {
                Open();
            } else if (w[0] == "101") {
                Push(Queued(task.c_str()), 1);
            } else if (w[0] == "210") {
                Push(SolvedEarlier(task.c_str()), 1);
            } else {
                const std::string test = w.size() > 3 ? w[3].toStdString() : "";
                Push(VerdictReply(task.c_str(), w[2].toStdString().c_str(), test.c_str()), 1);
            }
        }
        QTRY_COMPARE(Verdicts(*panel), verdicts);
        // Every row names its task and compiler as the dialogs showed them.
        const QTreeWidgetItem* newest = panel->List()->topLevelItem(0);
        QVERIFY(newest->text(SubmissionsPanel::kTask).endsWith(QString::fromUtf8(": Сумма")) ||
                newest->text(SubmissionsPanel::kTask) == QString::fromUtf8("7: Лабиринт"));
        QCOMPARE(newest->text(SubmissionsPanel::kCompiler), QStringLiteral("Free Pascal"));
    }

    // An answer changes its row in place: the selection stays. The row shows the server's
    // number, the verdict column fits its text, and a row another program writes (a
    // second window, kelvara-cli) appears too.
    void thePanelKeepsItsRowsAndSeesOtherPrograms() {
        Open();
        SendSolution(QStringLiteral("a"), 0, 1);
        SendSolution(QStringLiteral("b"), 0, 1);
        Push("ARENIKA/1.0 101 OK\nSubmission-Id: 41\nTask-Id: 1\n\n", 1);
        QTreeWidget* list = panel->List();
        // The panel gathers the history's changes for a moment before it reads them.
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        QTRY_COMPARE(list->topLevelItem(1)->text(SubmissionsPanel::kNumber), QStringLiteral("41"));
        QTreeWidgetItem* older = list->topLevelItem(1);
        list->setCurrentItem(older);
        QVERIFY(older->isSelected());
        Push("ARENIKA/1.0 202 R\nResult: 6\nSubmission-Id: 41\nTask-Id: 1\nTest-Number: 12\n\n", 1);
        QTRY_COMPARE(older->text(SubmissionsPanel::kVerdict),
                     QStringLiteral("Wrong answer on test 12"));
        QCOMPARE(list->topLevelItem(1), older);
        QVERIFY(older->isSelected());
        QCOMPARE(older->text(SubmissionsPanel::kNumber), QStringLiteral("41"));
        QVERIFY(list->columnWidth(SubmissionsPanel::kVerdict) >=
                list->fontMetrics().horizontalAdvance(older->text(SubmissionsPanel::kVerdict)));

        SubmissionHistory other;
        QVERIFY(other.Open(HistoryFile().toStdString()));
        SubmissionRecord record;
        record.taskId = "7";
        record.taskName = "other";
        record.compilerId = "gcc";
        record.compilerName = "GNU C++ 12";
        QVERIFY(other.Add("127.0.0.1:" + std::to_string(server->Port()), record, "c") != 0);
        QVERIFY(QTest::qWaitFor([&] { return list->topLevelItemCount() == 3; }, kWaitMs));
        QCOMPARE(list->topLevelItem(2), older);
        QVERIFY(older->isSelected());
    }

    void theSourceSentComesBackReadOnlyAndCopiesToTheEditor() {
        Open();
        const QString sent = QString::fromUtf8("// решение\r\nint main() {}\n");
        SendSolution(sent, 0, 0);
        view->setPlainText(QStringLiteral("something else"));
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QTreeWidget* list = panel->List();
        QTRY_COMPARE(list->topLevelItemCount(), 1);
        // On the row's time, which is in view however wide the other columns are.
        const QPoint row(5, list->visualItemRect(list->topLevelItem(0)).center().y());
        // A double click as a mouse gives it: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        QVERIFY(QTest::qWaitFor([&] { return panel->OpenSource() != nullptr; }, kWaitMs));
        SourceWindow* source = panel->OpenSource();
        QVERIFY(source->Viewer()->isReadOnly());
        // Sent with GNU C++: coloured as C++.
        QVERIFY(source->Viewer()->CurrentLanguage() != nullptr);
        QCOMPARE(QString::fromLatin1(source->Viewer()->CurrentLanguage()->name),
                 QStringLiteral("C++"));
        QCOMPARE(source->Viewer()->toPlainText(), QString::fromUtf8("// решение\nint main() {}\n"));
        QTest::mouseClick(source->CopyButton(), Qt::LeftButton);
        QCOMPARE(view->toPlainText(), QString::fromUtf8("// решение\nint main() {}\n"));
        // The bytes sent again are the bytes sent before.
        std::string bytes;
        QVERIFY(view->SourceText(bytes));
        std::string stored;
        QVERIFY(view->History().Source(view->History().List().at(0).id, stored));
        QCOMPARE(bytes, stored);
        // One step back for Undo.
        view->undo();
        QCOMPARE(view->toPlainText(), QStringLiteral("something else"));
        // Escape closes it, as it closes a dialog.
        QPointer<SourceWindow> open(source);
        source->raise();
        source->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == source);
        source->Viewer()->setFocus();
        QTest::keyClick(source->Viewer(), Qt::Key_Escape);
        QTRY_VERIFY(open.isNull());
    }

    // The compiler follows the file's extension where it names a language, the last
    // choice where not; the task is the one chosen last for the same file (a text never
    // saved: the last one), across a restart.
    void theSendDialogOpensWithTheFilesChoice_data() {
        QTest::addColumn<QString>("sentAs");  // the file sent before (task 7, Free Pascal)
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("compiler");
        const QString maze = QString::fromUtf8("7: Лабиринт");
        QTest::newRow("nothing sent, a Pascal file") << ""
                                                     << "a.pas"
                                                     << ""
                                                     << "Free Pascal";
        QTest::newRow("nothing sent, a C++ file") << ""
                                                  << "a.cpp"
                                                  << ""
                                                  << "GNU C++ 12";
        QTest::newRow("nothing sent, no known extension") << ""
                                                          << "a.txt"
                                                          << ""
                                                          << "";
        QTest::newRow("a C++ file after a Pascal send") << "untitled"
                                                        << "a.cpp"
                                                        << ""
                                                        << "GNU C++ 12";
        QTest::newRow("no known extension takes the last compiler") << "untitled"
                                                                    << "a.txt"
                                                                    << ""
                                                                    << "Free Pascal";
        QTest::newRow("the same file: its own task and compiler")
            << "a.pas"
            << "a.pas" << maze << "Free Pascal";
        QTest::newRow("another file: not that file's task") << "a.pas"
                                                            << "b.pas"
                                                            << ""
                                                            << "Free Pascal";
        QTest::newRow("a text never saved takes the last choice") << "untitled"
                                                                  << "" << maze << "Free Pascal";
    }

    void theSendDialogOpensWithTheFilesChoice() {
        QFETCH(QString, sentAs);
        QFETCH(QString, fileName);
        QFETCH(QString, task);
        QFETCH(QString, compiler);
        OpenSettings()->remove(QStringLiteral("SendChoices"));
        Open();
        const QString folder = QString::fromStdString(data->Path()) + QStringLiteral("/");
        if (!sentAs.isEmpty()) {
            view->SetFileName(sentAs == "untitled" ? QString() : folder + sentAs);
            SendSolution(QStringLiteral("x"), 1, 1);
            Open();  // remembered across a restart
        }
        view->SetFileName(fileName.isEmpty() ? QString() : folder + fileName);
        QString shownTask, shownCompiler;
        test::WhenModalShown([&](QWidget* dlg) {
            auto* send = static_cast<Dialog*>(dlg);
            shownTask = send->ControlAs<QLineEdit>(kControlChosenTask)->text();
            shownCompiler = send->ControlAs<QLineEdit>(kControlChosenCompiler)->text();
            test::PressKey(dlg, Qt::Key_Escape);
        });
        view->OnCmdMsg(kCommandSend);
        QCOMPARE(shownTask, task);
        QCOMPARE(shownCompiler, compiler);
    }

    // A compiler of another language than the file's is asked about; No sends nothing.
    void aCompilerOfAnotherLanguageAsksFirst_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("compilerRow");
        QTest::addColumn<MessageResult>("answer");
        QTest::addColumn<QString>("question");  // empty: none
        QTest::addColumn<bool>("sent");
        QTest::newRow("C++ as Pascal, no")
            << "product.cpp" << 1 << MessageResult::No
            << "product.cpp looks like C++; send it as Free Pascal?" << false;
        QTest::newRow("C++ as Pascal, yes")
            << "product.cpp" << 1 << MessageResult::Yes
            << "product.cpp looks like C++; send it as Free Pascal?" << true;
        QTest::newRow("C++ as C++") << "product.cpp" << 0 << MessageResult::Ok << "" << true;
        QTest::newRow("no known extension") << "notes.txt" << 1 << MessageResult::Ok << "" << true;
    }

    void aCompilerOfAnotherLanguageAsksFirst() {
        QFETCH(QString, fileName);
        QFETCH(int, compilerRow);
        QFETCH(MessageResult, answer);
        QFETCH(QString, question);
        QFETCH(bool, sent);
        Open();
        view->SetFileName(QString::fromStdString(data->Path()) + QStringLiteral("/") + fileName);
        view->setPlainText(QStringLiteral("x"));
        const std::size_t boxesBefore = boxes->Shown().size();
        const std::size_t before = Solutions();
        boxes->QueueAnswer(answer);
        test::AnswerSendDialog(0, compilerRow);
        view->OnCmdMsg(kCommandSend);
        QTRY_VERIFY(!view->Controller().IsBusy());
        QTest::qWait(100);
        QCOMPARE(Solutions(), before + (sent ? 1 : 0));
        std::vector<ShownMessageBox> shown = boxes->Shown();
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
        const bool asked = !shown.empty() && shown.front().buttons == MessageButtons::YesNo;
        QCOMPARE(asked, !question.isEmpty());
        if (asked) QCOMPARE(QString::fromStdString(shown.front().text), question);
    }

    void theStatusFollowsTheConnection() {
        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast(), HistoryFile());
        const ConnectionController& controller = view->Controller();
        QCOMPARE(controller.StatusText(), QStringLiteral("Not connected"));
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        view->OnCmdMsg(kCommandConnect);
        // The connect runs beside the window, which says so meanwhile.
        QCOMPARE(controller.StatusText(), QStringLiteral("Connecting\u2026"));
        const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server->Port());
        QVERIFY(QTest::qWaitFor([&] { return controller.StatusText() == connected; }, kWaitMs));
        QVERIFY(controller.ShowsConnected());
        QVERIFY(server->PushRaw(kFinished));
        QVERIFY(QTest::qWaitFor([&] { return !controller.Client(); }, kWaitMs));
        QCOMPARE(controller.StatusText(), QStringLiteral("Contest finished"));
        QVERIFY(!controller.ShowsConnected());
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        view->OnCmdMsg(kCommandConnect);
        QVERIFY(QTest::qWaitFor([&] { return controller.StatusText() == connected; }, kWaitMs));
        // While the "connection lost" box is open, nothing says "connected" any more: the
        // window counts down to its first attempt to connect again.
        QString statusWhileShown;
        bool connectedWhileShown = true;
        boxes->WhileShown([&](const ShownMessageBox&) {
            statusWhileShown = controller.StatusText();
            connectedWhileShown = controller.ShowsConnected();
        });
        server->DropConnection();
        QVERIFY(QTest::qWaitFor([&] { return !controller.Client(); }, kWaitMs));
        QCOMPARE(statusWhileShown, QStringLiteral("Reconnecting in 1 s (attempt 1)"));
        QVERIFY(!connectedWhileShown);
        QVERIFY(controller.IsReconnecting());
        view->Controller().OnStopReconnectingCommand();
        QCOMPARE(controller.StatusText(), QStringLiteral("Not connected"));
        boxes->WhileShown(nullptr);
    }

    // Send without a connection is no silent nothing: the status bar says so and a box
    // offers Connect; No leaves it, Yes connects.
    void sendWithoutAConnectionSaysSoAndOffersConnect() {
        view = std::make_unique<CKelvaraView>(settings, nullptr, Fast(), HistoryFile());
        QSignalSpy told(&view->Controller(), &ConnectionController::Told);
        view->setPlainText(QStringLiteral("int main() {}"));
        boxes->QueueAnswer(MessageResult::No);
        view->OnCmdMsg(kCommandSend);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Not connected: nothing was sent"));
        QCOMPARE(boxes->Shown().size(), 1u);
        QCOMPARE(boxes->Shown().back().buttons, MessageButtons::YesNo);
        QVERIFY(boxes->Shown().back().text.find("Connect now?") != std::string::npos);
        QVERIFY(!view->Controller().IsConnected());
        QVERIFY(server->Requests().empty());
        boxes->QueueAnswer(MessageResult::Yes);
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        view->OnCmdMsg(kCommandSend);
        QVERIFY(QTest::qWaitFor([&] { return server->Requests().size() == 1; }, kWaitMs));
        QCOMPARE(server->Requests().at(0).command, std::string("LOGIN"));
        QCOMPARE(Solutions(), 0u);
    }

    void eachLogLineStartsWithItsArrivalTime() {
        // Open() logs lines of its own (the lists arrive), which count too.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Open();
        Push(kStarted, 1);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        for (const QString& line : LogLines(*view)) {
            QCOMPARE(line.at(19), QLatin1Char(' '));
            const QDateTime stamp =
                QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(stamp.isValid(), qPrintable(line));
            QVERIFY2(stamp >= before && stamp <= after, qPrintable(line));
        }
        QVERIFY(LogLines(*view).filter(QString::fromUtf8(" Олимпиада началась")).size() == 1);
        QCOMPARE(EventPresenter::TimePrefix(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
                 QStringLiteral("2026-01-02 03:04:05 "));
    }

    // With real boxes: quiet, nothing opens and every answer is logged at once; not
    // quiet, every answer is taken in at once too (its log line, its row in the panel),
    // while the boxes come one at a time: the second once the first is answered.
    void quietAnswersOpenNoBoxAndHoldNothing_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("quiet") << true;
        QTest::newRow("not quiet") << false;
    }

    void quietAnswersOpenNoBoxAndHoldNothing() {
        QFETCH(bool, quiet);
        Open();
        SendSolution(QStringLiteral("x"), 0, 0);
        boxes.reset();
        view->Presenter().SetQuiet(quiet);
        QSignalSpy told(view.get(), &CKelvaraView::AnswerShown);
        const qsizetype before = LogLines(*view).size();
        QVERIFY(server->PushRaw(Queued("1") + VerdictReply("1", "0")));
        const auto openBoxes = [] {
            int count = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                count += qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
            }
            return count;
        };
        if (quiet) {
            QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == before + 2; }, kWaitMs));
            QCOMPARE(openBoxes(), 0);
            QTRY_COMPARE(Verdicts(*panel), QStringList{"OK"});
            QCOMPARE(told.size(), 2);
            QCOMPARE(told.at(1).at(0).toString(), QString::fromUtf8("Программа: 1; Результат: OK"));
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return openBoxes() == 1; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return LogLines(*view).size() == before + 2; }, kWaitMs));
        QTRY_COMPARE(Verdicts(*panel), QStringList{"OK"});
        QCOMPARE(told.size(), 2);
        const auto openText = [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    return box->text();
                }
            }
            return QString();
        };
        QCOMPARE(openText(), QString::fromUtf8("Программа поставлена в очередь на проверку!"));
        QTest::qWait(200);
        QCOMPARE(openBoxes(), 1);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
            }
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return openText().startsWith(QString::fromUtf8("Программа: 1")); }, kWaitMs));
        QCOMPARE(openBoxes(), 1);
        view->Presenter().Retire();
    }

    // A burst of answers is taken as it comes, with the receive thread's own pause of a
    // second: quiet, 200 verdicts are all in the history within 5 s; with
    // boxes, each box opens as soon as the one before is answered.
    void aBurstOfAnswersIsTakenAtOnce_data() {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("solutions");
        QTest::newRow("quiet, 200 verdicts") << true << 200;
        QTest::newRow("boxes, 20 solutions") << false << 20;
    }

    void aBurstOfAnswersIsTakenAtOnce() {
        QFETCH(bool, quiet);
        QFETCH(int, solutions);
        Open(ClientTimings());
        view->Presenter().SetQuiet(quiet);
        const TaskList tasks = view->Controller().Tasks();
        const CompilerList compilers = view->Controller().Compilers();
        std::string burst;
        for (int i = 0; i < solutions; ++i) {
            QVERIFY(view->Session().SendSolution(tasks[0], compilers[0], "x"));
            burst += Queued("1");
        }
        for (int i = 0; i < solutions; ++i) burst += VerdictReply("1", i % 3 == 0 ? "6" : "0", "2");
        const std::size_t boxesBefore = boxes->Shown().size();
        QVERIFY(server->PushRaw(burst));
        const auto answered = [&] {
            const std::vector<SubmissionRecord> rows =
                view->Session().History(view->Session().Server());
            return std::count_if(rows.begin(), rows.end(), [](const SubmissionRecord& row) {
                return row.State() == SubmissionState::Accepted ||
                       row.State() == SubmissionState::Rejected;
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(answered(), solutions, kBurstMs);
        if (!quiet) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes->Shown().size(),
                                      boxesBefore + 2 * static_cast<std::size_t>(solutions),
                                      kBurstMs);
        }
        // Each verdict on its own solution, in the order sent.
        const std::vector<SubmissionRecord> rows =
            view->Session().History(view->Session().Server());
        for (int i = 0; i < solutions; ++i) {
            const SubmissionRecord& row = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
            QCOMPARE(row.State(),
                     i % 3 == 0 ? SubmissionState::Rejected : SubmissionState::Accepted);
        }
    }

    // Which answers reach the desktop, and how.
    void verdictsAndTheContestsStartAndEndAreNotified_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("lines");
        QTest::newRow("verdict") << QByteArray::fromStdString(VerdictReply("7", "6", "3"))
                                 << QString::fromUtf8("Результат тестирования")
                                 << QString::fromUtf8(
                                        "Программа: 7\nРезультат: Wrong answer на тесте 3")
                                 << 1;
        QTest::newRow("started") << QByteArray::fromStdString(kStarted) << "Kelvara"
                                 << QString::fromUtf8("Олимпиада началась") << 1;
        QTest::newRow("finished") << QByteArray::fromStdString(kFinished) << "Kelvara"
                                  << QString::fromUtf8("Олимпиада закончилась") << kEnds;
        QTest::newRow("queued is not") << QByteArray::fromStdString(Queued("7")) << ""
                                       << "" << 1;
        QTest::newRow("markup is text")
            << QByteArray::fromStdString(VerdictReply("<b>&", "0"))
            << QString::fromUtf8("Результат тестирования")
            << QString::fromUtf8("Программа: &lt;b&gt;&amp;\nРезультат: OK") << 1;
    }

    void verdictsAndTheContestsStartAndEndAreNotified() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(int, lines);
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
        QVERIFY2(bus.isConnected(), "run under dbus-run-session");
        NotificationService service;
        QVERIFY(bus.registerObject(QString::fromLatin1(DesktopNotifier::kPath), &service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QString::fromLatin1(DesktopNotifier::kService)));
        Open();
        QSignalSpy delivered(&view->Notifier(), &DesktopNotifier::Delivered);
        Push(reply.toStdString(), lines);
        if (summary.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(service.received.empty());
            QCOMPARE(delivered.size(), 0);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 1; }, kWaitMs));
            QCOMPARE(delivered.at(0).at(0).value<DesktopNotifier::Route>(),
                     DesktopNotifier::Route::Notification);
            QCOMPARE(service.received.size(), std::size_t{1});
            QCOMPARE(service.received[0].application, QStringLiteral("Kelvara"));
            QCOMPARE(service.received[0].summary, summary);
            QCOMPARE(service.received[0].body, body);
            QCOMPARE(service.received[0].hints.value("desktop-entry").toString(),
                     QStringLiteral("kelvara"));
        }
        bus.unregisterService(QString::fromLatin1(DesktopNotifier::kService));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    // A burst of verdicts is a notice for the first and one for the rest; the start is
    // told once per contest, not again when the server says it again, and a new contest
    // after the end is told.
    void aBurstIsOneNoticeAndTheStartIsToldOnce() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
        QVERIFY2(bus.isConnected(), "run under dbus-run-session");
        NotificationService service;
        QVERIFY(bus.registerObject(QString::fromLatin1(DesktopNotifier::kPath), &service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QString::fromLatin1(DesktopNotifier::kService)));
        Open();
        view->Presenter().SetQuiet(true);
        std::string burst;
        for (int i = 0; i < 12; ++i) burst += VerdictReply("1", i % 4 == 3 ? "6" : "0", "2");
        Push(burst, 12);
        QVERIFY(QTest::qWaitFor([&] { return service.received.size() == 2; }, kWaitMs));
        QCOMPARE(service.received[0].body, QString::fromUtf8("Программа: 1\nРезультат: OK"));
        QCOMPARE(service.received[1].body, QStringLiteral("11 new verdicts: 8 OK, 3 rejected"));
        QTest::qWait(static_cast<int>(VerdictNotices::kBurstWindow.count()) + 300);
        QCOMPARE(service.received.size(), std::size_t{2});

        Push(kStarted + kStarted, 2);
        Push(kFinished, kEnds);
        QVERIFY(QTest::qWaitFor([&] { return service.received.size() == 4; }, kWaitMs));
        QCOMPARE(service.received[2].body, QString::fromUtf8("Олимпиада началась"));
        QCOMPARE(service.received[3].body, QString::fromUtf8("Олимпиада закончилась"));
        // The next contest, in the same window.
        QVERIFY(QTest::qWaitFor([&] { return !view->Controller().Client(); }, kWaitMs));
        const std::size_t requests = server->Requests().size();
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        view->OnCmdMsg(kCommandConnect);
        QVERIFY(
            QTest::qWaitFor([&] { return server->Requests().size() == requests + 1; }, kWaitMs));
        Push(kStarted, 1);
        QVERIFY(QTest::qWaitFor([&] { return service.received.size() == 5; }, kWaitMs));
        QCOMPARE(service.received[4].body, QString::fromUtf8("Олимпиада началась"));
        bus.unregisterService(QString::fromLatin1(DesktopNotifier::kService));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    void withoutANotificationServiceTheWindowAsksForAttention() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(DesktopNotifier::kService)));
        Open();
        QSignalSpy delivered(&view->Notifier(), &DesktopNotifier::Delivered);
        Push(VerdictReply("1", "0"), 1);
        QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 1; }, kWaitMs));
        QCOMPARE(delivered.at(0).at(0).value<DesktopNotifier::Route>(),
                 DesktopNotifier::Route::Alert);
    }
};

QTEST_MAIN(AnswersTest)
#include "AnswersTest.moc"
