// The Tests panel: the solution's own tests compiled and run in the real sandbox from the
// real window, with real keys and clicks, on the offscreen platform.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "judge/Sandbox.h"
#include "platform/AppFolders.h"
#include "platform/MessageBoxRecorder.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"
#include "ui/TestComparisonView.h"
#include "ui/TestsPanel.h"

using namespace kelvara;

namespace {

// Compiling a first C++ program and running it can take a while on a busy machine.
constexpr int kRunMilliseconds = 60000;

constexpr const char* kSum =
    "#include <cstdio>\n"
    "int main() {\n"
    "    long a, b;\n"
    "    std::scanf(\"%ld %ld\", &a, &b);\n"
    "    std::printf(\"%ld\\n\", a + b);\n"
    "}\n";
constexpr const char* kSumWrongAtFive =
    "#include <cstdio>\n"
    "int main() {\n"
    "    long a, b;\n"
    "    std::scanf(\"%ld %ld\", &a, &b);\n"
    "    std::printf(\"%ld\\n\", a + b + (a == 5));\n"
    "}\n";

QStringList Results(const TestsPanel& panel) {
    QStringList results;
    for (int i = 0; i < panel.List()->topLevelItemCount(); ++i) {
        results << panel.List()->topLevelItem(i)->text(TestsPanel::kResult);
    }
    return results;
}

}  // namespace

class TestsPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> folder;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<CKelvaraApp> app;

    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraView& View() { return *Frame().GetActiveView(); }
    TestsPanel& Panel() { return *Frame().Tests(); }

    // The solution `name` with `text` and its tests (input and answer by turns), opened
    // in a fresh window.
    bool Open(const std::string& name, const std::string& text, const QStringList& tests) {
        folder->Write(name, text);
        const std::string stem = std::filesystem::path(name).stem().string();
        std::filesystem::create_directory(folder->File(stem + ".tests"));
        for (qsizetype i = 0; i + 1 < tests.size(); i += 2) {
            const std::string number = std::to_string(i / 2 + 1);
            folder->Write(stem + ".tests/" + number + ".in", tests[i].toStdString());
            folder->Write(stem + ".tests/" + number + ".ans", tests[i + 1].toStdString());
        }
        folder->Write("ini.txt", "127.0.0.1\n1\n");
        app = std::make_unique<CKelvaraApp>();
        if (!app->InitInstance({QString::fromStdString(folder->File(name))})) return false;
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame());
    }

    // A window with a text never saved.
    bool StartUntitled() {
        folder->Write("ini.txt", "127.0.0.1\n1\n");
        app = std::make_unique<CKelvaraApp>();
        if (!app->InitInstance({})) return false;
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame());
    }

    // Ctrl+R from the editor, as a contestant presses it, and the run's end.
    bool RunFromTheKeyboard() {
        View().setFocus();
        QTest::keyClick(&View(), Qt::Key_R, Qt::ControlModifier);
        return QTest::qWaitFor([&] { return !Panel().IsRunning(); }, kRunMilliseconds);
    }

  private slots:
    void initTestCase() {
        std::string why;
        if (!judge::Sandbox::Check(why)) QFAIL(why.c_str());
    }

    void init() {
        folder = std::make_unique<test::TempDir>(true);
        boxes = std::make_unique<MessageBoxRecorder>();
        OpenSettings()->clear();
    }

    void cleanup() {
        app.reset();
        QCOMPARE(boxes->Shown().size(), std::size_t{0});  // nothing of a run opens a box
        boxes.reset();
        folder.reset();
    }

    void runTests_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("tests");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("reason");  // part of the shown test's difference line

        const QStringList sumTests = {"1 2\n", "3\n", "5 5\n", "10\n"};
        QTest::newRow("a correct solution passes")
            << "sum.cpp" << kSum << sumTests << "cpp: 2 of 2 tests passed"
            << QStringList{"OK", "OK"} << "";
        QTest::newRow("a wrong one shows where it differs")
            << "sum.cpp" << kSumWrongAtFive << sumTests << "cpp: 1 of 2 tests passed"
            << QStringList{"OK", "Wrong answer"} << "First difference: line 1, column 1";
        QTest::newRow("reading its own answers is a security violation")
            << "peek.py"
            << "print(open('@/peek.tests/1.ans').read())\n"
            << QStringList{"1 2\n", "3\n"} << "python3: 0 of 1 test passed"
            << QStringList{"Security violation"} << "Opened 1.ans outside its folder";
        QTest::newRow("a socket is a security violation")
            << "net.c"
            << "#include <sys/socket.h>\n#include <stdio.h>\n"
               "int main(void) { socket(AF_INET, SOCK_STREAM, 0); puts(\"3\"); return 0; }\n"
            << QStringList{"1 2\n", "3\n"} << "c: 0 of 1 test passed"
            << QStringList{"Security violation"} << "A forbidden system call";
    }

    void runTests() {
        QFETCH(QString, file);
        QFETCH(QString, source);
        QFETCH(QStringList, tests);
        QFETCH(QString, summary);
        QFETCH(QStringList, results);
        QFETCH(QString, reason);
        // "@" is the contestant's folder, where the solution and its tests are.
        source.replace('@', QString::fromStdString(folder->Path()));
        QVERIFY(Open(file.toStdString(), source.toStdString(), tests));
        QVERIFY(!Panel().isVisible());
        QVERIFY(RunFromTheKeyboard());
        QVERIFY(Panel().isVisible());
        QCOMPARE(Panel().Summary()->text(), summary);
        QCOMPARE(Results(Panel()), results);
        // The first failed test, else the first, is the one shown side by side.
        const TestComparisonView& shown = *Panel().Comparison();
        const int failed = static_cast<int>(results.indexOf(QRegularExpression("^(?!OK).*")));
        QCOMPARE(Panel().List()->indexOfTopLevelItem(Panel().List()->currentItem()),
                 std::max(failed, 0));
        QCOMPARE(shown.InputEdit()->toPlainText(), tests[2 * std::max(failed, 0)]);
        QVERIFY2(shown.DifferenceLabel()->text().contains(reason),
                 qPrintable(shown.DifferenceLabel()->text()));
        if (results.contains("Wrong answer")) {
            QCOMPARE(shown.OutputView()->toPlainText(), QStringLiteral("11\n"));
            const auto marks = shown.AnswerEdit()->extraSelections();
            QCOMPARE(marks.size(), 1);
            QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("10"));
            QCOMPARE(shown.OutputView()->extraSelections().value(0).cursor.selectedText(),
                     QStringLiteral("11"));
        }
        QVERIFY(Frame().statusBar()->currentMessage().startsWith(summary));
    }

    void compileErrorMovesTheCursor_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("byClick");  // else Enter on the chosen message
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("kind");
        const char* undeclared = "#include <cstdio>\nint main() {\n    return x;\n}\n";
        QTest::newRow("g++ by Enter") << "sum.cpp" << undeclared << false << 3 << 12 << "cpp";
        QTest::newRow("g++ by a click") << "sum.cpp" << undeclared << true << 3 << 12 << "cpp";
        QTest::newRow("python3") << "sum.py"
                                 << "a = 1\nif a\n    print(a)\n"
                                 << false << 2 << 1 << "python3";
    }

    void compileErrorMovesTheCursor() {
        QFETCH(QString, file);
        QFETCH(QString, source);
        QFETCH(bool, byClick);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, kind);
        QVERIFY(Open(file.toStdString(), source.toStdString(), {"1\n", "1\n"}));
        QVERIFY(RunFromTheKeyboard());
        QCOMPARE(Panel().Summary()->text(), kind + QStringLiteral(": Compilation error"));
        QVERIFY(Panel().ShowsCompilerMessages());
        QCOMPARE(View().CursorLine(), 1);
        QListWidget* messages = Panel().CompilerMessages();
        QListWidgetItem* chosen = messages->currentItem();
        QVERIFY(chosen != nullptr);
        QCOMPARE(chosen->data(Qt::UserRole).toInt(), line);
        // The contestant's file, by its own name.
        QVERIFY2(chosen->text().contains(file + (kind == "cpp" ? QStringLiteral(":") : QString())),
                 qPrintable(chosen->text()));
        if (byClick) {
            const QRect place = messages->visualItemRect(chosen);
            QTest::mouseClick(messages->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
        } else {
            messages->setFocus();
            QTest::keyClick(messages, Qt::Key_Return);
        }
        QCOMPARE(View().CursorLine(), line);
        if (column > 1) QCOMPARE(View().CursorColumn(), column);
        QVERIFY(View().hasFocus());
    }

    // A solution that never ends: the window goes on taking keys while it runs, and
    // Cancel ends it within half a second, long before its time limit.
    void aLoopIsCancelledWhileTheWindowTakesKeys() {
        QVERIFY(Open("loop.cpp", "int main() { for (volatile long i = 0;; ++i) {} }\n",
                     {"1\n", "1\n"}));
        QDoubleSpinBox* limit = Panel().TimeLimit();
        Frame().OnCmdMsg(32785);  // View, Tests
        limit->setFocus();
        limit->selectAll();
        test::TypeText(limit, "30");
        QCOMPARE(limit->value(), 30.0);
        View().setFocus();
        QTest::keyClick(&View(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(Panel().IsRunning());
        // Running the test, not compiling: the program has had time to start.
        QTest::qWait(1500);
        QVERIFY(Panel().IsRunning());
        View().moveCursor(QTextCursor::End);
        test::TypeText(&View(), "// typed");
        QVERIFY(View().toPlainText().endsWith("// typed"));
        QVERIFY(Panel().CancelButton()->isEnabled());
        QElapsedTimer clock;
        clock.start();
        test::ClickControl(Panel().CancelButton());
        QTRY_VERIFY_WITH_TIMEOUT(!Panel().IsRunning(), 500);
        qInfo("cancelled after %lld ms", static_cast<long long>(clock.elapsed()));
        QCOMPARE(Panel().Summary()->text(), QStringLiteral("cpp: Cancelled"));
    }

    // A test typed in the panel: Add, its input, Tab, its answer; written to the
    // solution's tests folder and run.
    void aTestTypedInThePanelIsWrittenAndRun() {
        QVERIFY(Open("sum.cpp", kSum, {}));
        Frame().OnCmdMsg(32785);
        QVERIFY(Panel().isVisible());
        test::ClickControl(Panel().findChild<QPushButton*>("AddTest"));
        QVERIFY(Panel().Comparison()->InputEdit()->hasFocus());
        test::TypeText(&Frame(), "20 22");
        QTest::keyClick(Panel().Comparison()->InputEdit(), Qt::Key_Tab);
        QVERIFY(Panel().Comparison()->AnswerEdit()->hasFocus());
        test::TypeText(&Frame(), "42");
        QVERIFY(RunFromTheKeyboard());
        QCOMPARE(Results(Panel()), QStringList{"OK"});
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.in")), std::string("20 22"));
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.ans")), std::string("42"));
    }

    // A text never saved keeps its tests in the data folder; its first save takes them
    // beside the file, and nothing typed into them is lost on the way.
    void theTestsOfAnUnsavedTextMoveBesideItsFile() {
        QVERIFY(StartUntitled());
        Frame().OnCmdMsg(32785);
        const std::string unsaved = Panel().Folder().Path();
        QCOMPARE(unsaved, (DataFolderPath() + "/unsaved.tests").toStdString());
        test::ClickControl(Panel().findChild<QPushButton*>("AddTest"));
        test::TypeText(&Frame(), "20 22");
        QTest::keyClick(Panel().Comparison()->InputEdit(), Qt::Key_Tab);
        test::TypeText(&Frame(), "42");
        View().setFocus();
        test::TypeText(&View(), "a, b = map(int, input().split())");
        test::PressKey(&View(), Qt::Key_Return);
        test::TypeText(&View(), "print(a + b)");
        // Saved at once, before the panel's own pause for typing has passed.
        boxes->QueueFileName(QString::fromStdString(folder->File("sum.py")));
        QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.in")), std::string("20 22"));
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.ans")), std::string("42"));
        QVERIFY(!std::filesystem::exists(unsaved));
        QCOMPARE(Panel().Folder().Path(), folder->File("sum.tests"));
        QVERIFY(RunFromTheKeyboard());
        QCOMPARE(Results(Panel()), QStringList{"OK"});
    }

    // The panel is made only when first used; the tests an earlier run left for an
    // unsaved text still go beside its file at its first save, the panel never opened.
    void theTestsOfAnEarlierUnsavedTextMoveWithoutThePanelOpened() {
        const std::string unsaved = (DataFolderPath() + "/unsaved.tests").toStdString();
        std::filesystem::create_directories(unsaved);
        std::ofstream(unsaved + "/1.in") << "20 22";
        std::ofstream(unsaved + "/1.ans") << "42";
        QVERIFY(StartUntitled());
        QVERIFY(!Frame().FindCommand(32785)->isChecked());
        test::TypeText(&View(), "print(42)");
        boxes->QueueFileName(QString::fromStdString(folder->File("sum.py")));
        QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.in")), std::string("20 22"));
        QCOMPARE(test::ReadFile(folder->File("sum.tests/1.ans")), std::string("42"));
        QVERIFY(!std::filesystem::exists(unsaved));
        QVERIFY(!Panel().isVisible());
    }
};

QTEST_MAIN(TestsPanelTest)
#include "TestsPanelTest.moc"
