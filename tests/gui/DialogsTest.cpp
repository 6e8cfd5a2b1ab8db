/*
 * Drives the dialogs through key presses, typed text and clicks, then checks return codes, public
 * fields and recorded message boxes. DoModal blocks, so a test first hands WhenModalShown a
 * handler, which acts on the open dialog and copies what it sees into locals of the test. Those
 * locals are compared after DoModal returns, because a failing QCOMPARE inside a lambda would
 * leave only the lambda. Dialogs that open another dialog nest the same pattern: the inner handler
 * is registered just before the key or click that opens the chooser. A fresh message box recorder
 * surrounds each test run.
 */
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiDriver.h"
#include "platform/ListBox.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/UiThread.h"
#include "protocol/Cp1251.h"
#include "res/ResourceIds.h"
#include "ui/CompilersDlg.h"
#include "ui/ConnectDlg.h"
#include "ui/LogDlg.h"
#include "ui/SendDlg.h"
#include "ui/TasksDlg.h"

using namespace kelvara;

namespace {

// "number|name" pairs, Windows-1251 on the way in, as the server sends them.
TaskList Tasks(const QStringList& rows) {
    // Each row needs a "|", because parts[1] is read without a check; text after a second "|"
    // would be dropped. "3|Лабиринт" becomes number "3" and an eight-byte name.
    TaskList tasks;
    for (const QString& row : rows) {
        const QStringList parts = row.split('|');
        tasks.push_back(
            {Utf8ToCp1251(parts[0].toStdString()), Utf8ToCp1251(parts[1].toStdString())});
    }
    return tasks;
}

// Borrows the splitting and conversion of Tasks, so "gcc|GNU C++ 12" passes through taskNumber and
// taskName before becoming a compiler record.
CompilerList Compilers(const QStringList& rows) {
    CompilerList compilers;
    for (const TaskInfo& row : Tasks(rows)) compilers.push_back({row.taskNumber, row.taskName});
    return compilers;
}

// Reads the lines back from the widget rather than from the records, so order and formatting are
// those of the list itself.
QStringList LinesOf(const ListBox* list) {
    QStringList lines;
    for (int i = 0; i < list->Count(); ++i) lines << list->Line(i);
    return lines;
}

QString TextOf(const Dialog& dialog, int id) {
    return dialog.ControlAs<QLineEdit>(id)->text();
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init and cleanup around each data row too, so box counts in a test start from
    // a new recorder.
    void init() { boxes = std::make_unique<MessageBoxRecorder>(); }
    void cleanup() {
        QVERIFY(!test::ModalWasMissed());
        boxes.reset();
    }

    // "typed" is Unicode text, "sent" the Windows-1251 bytes expected in m_password. The Cyrillic
    // word has six letters and gives six bytes, where UTF-8 would give twelve.
    void connectDialogReturnsTheCodeWordAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("plain") << "alpha-2026" << QByteArray("alpha-2026");
        // An empty code word is accepted: OK closes the dialog without a message.
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("blanks kept") << "  two words " << QByteArray("  two words ");
        QTest::newRow("cyrillic") << QString::fromUtf8("Пароль")
                                  << QByteArray("\xCF\xE0\xF0\xEE\xEB\xFC");
    }

    void connectDialogReturnsTheCodeWordAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        CConnectDlg dlg;
        auto* field = dlg.ControlAs<QLineEdit>(kControlPassword);
        // Starts as false so that the check below also fails if the handler never runs.
        bool focusedOnOpen = false;
        test::WhenModalShown([&](QWidget* shown) {
            focusedOnOpen = shown->focusWidget() == field;
            test::TypeText(shown, typed);
            test::PressKey(shown, Qt::Key_Return);
        });
        QCOMPARE(dlg.DoModal(), kIdOk);
        QVERIFY(focusedOnOpen);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Compared as bytes, since m_password holds encoded text and not UTF-8.
        QCOMPARE(QByteArray::fromStdString(dlg.m_password), sent);
        QVERIFY(boxes->Shown().empty());
    }

    // Windows-1251 has neither "ü" nor "ß". The message is expected to name U+00FC, the "ü", which
    // comes first in "grüße". The same opening of the dialog must then accept a second attempt.
    void connectDialogRefusesACodeWordItCannotSend() {
        CConnectDlg dlg;
        bool stayedOpen = false;
        test::WhenModalShown([&](QWidget* shown) {
            test::TypeText(shown, QString::fromUtf8("grüße"));
            test::PressKey(shown, Qt::Key_Return);
            // Must be read before the second Return, which closes the dialog.
            stayedOpen = shown->isVisible();
            // Emptied first so that the second word cannot be joined to what the field still
            // holds.
            dlg.ControlAs<QLineEdit>(kControlPassword)->clear();
            test::TypeText(shown, QStringLiteral("gruesse"));
            test::PressKey(shown, Qt::Key_Return);
        });
        QCOMPARE(dlg.DoModal(), kIdOk);
        QVERIFY(stayedOpen);
        QCOMPARE(dlg.m_password, std::string("gruesse"));
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].owner, &dlg);
        QCOMPARE(shown[0].caption, std::string("Kelvara"));
        QVERIFY(shown[0].text.find("cannot be sent (U+00FC)") != std::string::npos);
    }

    // The list dialogs: lines in list order, the first selected on opening, and the
    // position of the chosen line after OK.
    void listDialogsPickByPosition_data() {
        // "compilers" chooses which dialog is built from "records"; "keys" are pressed in turn and
        // the last one closes it. "lines" is the list on opening, "selected" the position expected
        // after OK.
        QTest::addColumn<bool>("compilers");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("selected");
        const QList<int> enter{Qt::Key_Return};
        QTest::newRow("OK at once picks the first")
            << false << QStringList{"1|Sum", "2|Product"} << enter << kIdOk
            << QStringList{"1: Sum", "2: Product"} << 0;
        // The records are not sorted by number: 3, 1, 2 stays 3, 1, 2. Two Downs from position 0
        // reach position 2, the record numbered 2.
        QTest::newRow("order as received")
            << false << QStringList{"3|Лабиринт", "1|Сумма", "2|Аб"}
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << kIdOk
            << QStringList{"3: Лабиринт", "1: Сумма", "2: Аб"} << 2;
        // With nothing to choose, Enter still counts as OK and the selection is -1.
        QTest::newRow("empty list")
            << false << QStringList{} << enter << kIdOk << QStringList{} << -1;
        // The final -1 is not compared, because m_selected is checked only after OK.
        QTest::newRow("cancel") << false << QStringList{"1|Sum"} << QList<int>{Qt::Key_Escape}
                                << kIdCancel << QStringList{"1: Sum"} << -1;
        QTest::newRow("compiler names only")
            << true << QStringList{"gcc|GNU C++ 12", "fpc|Free Pascal"}
            << QList<int>{Qt::Key_Down, Qt::Key_Return} << kIdOk
            << QStringList{"GNU C++ 12", "Free Pascal"} << 1;
    }

    void listDialogsPickByPosition() {
        QFETCH(bool, compilers);
        QFETCH(QStringList, records);
        QFETCH(QList<int>, keys);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(int, selected);
        // Declared before dlg so that they outlive it: the tasks dialog goes back to the caller's
        // list when it is shown, as listDialogsReadTheListEachTimeTheyAreShown relies on.
        const TaskList taskList = Tasks(records);
        const CompilerList compilerList = Compilers(records);
        std::unique_ptr<ListChooserDlg> dlg;
        if (compilers) {
            dlg = std::make_unique<CCompilersDlg>(nullptr, compilerList);
        } else {
            dlg = std::make_unique<CTasksDlg>(nullptr, taskList);
        }
        QStringList shownLines;
        bool listFocused = false;
        // -2 is neither a position nor the -1 of an empty list, so a handler that did not run
        // cannot pass for a right answer.
        int currentOnOpen = -2;
        test::WhenModalShown([&](QWidget* shown) {
            // The opening state is taken before the keys, which move the selection.
            shownLines = LinesOf(dlg->m_list);
            listFocused = shown->focusWidget() == dlg->m_list;
            currentOnOpen = dlg->m_list->SelectedPosition();
            for (int key : keys) test::PressKey(shown, key);
        });
        QCOMPARE(dlg->DoModal(), result);
        QCOMPARE(shownLines, lines);
        QVERIFY(listFocused);
        QCOMPARE(currentOnOpen, lines.isEmpty() ? -1 : 0);
        if (result == kIdOk) QCOMPARE(dlg->m_selected, selected);
    }

    // Fifty thousand tasks of 300 characters: every one listed in order, the keys reach
    // the end of the list, and the choice names the record at that place.
    void aChooserOverFiftyThousandTasks() {
        constexpr int kTasks = 50000;
        TaskList tasks;
        tasks.reserve(kTasks);
        for (int i = 0; i < kTasks; ++i) {
            // The names cycle through the alphabet, so neighbouring records differ in their text
            // as well as in their number.
            tasks.push_back({std::to_string(i), std::string(300, static_cast<char>('a' + i % 26))});
        }
        CTasksDlg dlg(nullptr, tasks);
        int count = 0;
        QString last;
        test::WhenModalShown([&](QWidget* shown) {
            count = dlg.m_list->Count();
            last = dlg.m_list->Line(kTasks - 1);
            // End goes to position 49999 and Up to 49998, which is kTasks - 2.
            test::PressKey(shown, Qt::Key_End);
            test::PressKey(shown, Qt::Key_Up);
            test::PressKey(shown, Qt::Key_Return);
        });
        QCOMPARE(dlg.DoModal(), kIdOk);
        QCOMPARE(count, kTasks);
        // 49999 % 26 is 1, so the last name is 300 times "b".
        QCOMPARE(last, QStringLiteral("49999: ") + QString(300, QChar('a' + 49999 % 26)));
        QCOMPARE(dlg.m_selected, kTasks - 2);
        // Lets Qt take one row's size for all of them instead of measuring fifty thousand.
        QVERIFY(dlg.m_list->uniformItemSizes());
    }

    // Uses show and hide without DoModal, so no handler is needed. Assigning to tasks changes the
    // very list the dialog was given; the second showing must replace the old line, not add to it,
    // and select the first again.
    void listDialogsReadTheListEachTimeTheyAreShown() {
        TaskList tasks = Tasks({"1|Sum"});
        CTasksDlg dlg(nullptr, tasks);
        dlg.show();
        QCOMPARE(LinesOf(dlg.m_list), QStringList{"1: Sum"});
        dlg.hide();
        tasks = Tasks({"7|Seven", "8|Eight"});
        dlg.show();
        QCOMPARE(LinesOf(dlg.m_list), (QStringList{"7: Seven", "8: Eight"}));
        QCOMPARE(dlg.m_list->SelectedPosition(), 0);
    }

    // The whole Send dialog as a contestant uses it: refusals in order, choices through
    // both list dialogs, Cancel in a chooser changing nothing, read-only boxes.
    void sendDialogChoosesTaskAndCompiler() {
        TaskList tasks = Tasks({"1|Sum", "2|Product"});
        const CompilerList compilers = Compilers({"gcc|GNU C++ 12", "fpc|Free Pascal"});
        CSendDlg dlg(nullptr, tasks, compilers);
        QString typedIntoTask;
        int taskAfterChoice = -2;
        QString taskTextAfterCancel;
        int taskAfterCancel = -2;
        int compilerAfterCancel = -2;
        test::WhenModalShown([&](QWidget* shown) {
            // The box takes the focus but is read-only, so the typed text must not appear in it.
            dlg.Control(kControlChosenTask)->setFocus();
            test::TypeText(shown, QStringLiteral("typed"));
            typedIntoTask = TextOf(dlg, kControlChosenTask);

            // With both choices missing only the task is complained about; the compiler's message
            // comes at the next refusal.
            test::ClickControl(dlg.Control(kIdOk));  // neither chosen

            // Registered before the click, since the click returns only once the chooser has
            // closed. Down moves from position 0 to 1, "2: Product".
            test::WhenModalShown([](QWidget* chooser) {
                test::PressKey(chooser, Qt::Key_Down);
                test::PressKey(chooser, Qt::Key_Return);
            });
            test::ClickControl(dlg.Control(kControlChooseTask));
            taskAfterChoice = dlg.m_taskIndex;

            test::ClickControl(dlg.Control(kIdOk));  // no compiler yet

            // Up moves the chooser's selection off the chosen task before Escape, so the test
            // shows that a moved selection is dropped and index 1 stays.
            test::WhenModalShown([](QWidget* chooser) {
                test::PressKey(chooser, Qt::Key_Up);
                test::PressKey(chooser, Qt::Key_Escape);
            });
            test::ClickControl(dlg.Control(kControlChooseTask));
            taskAfterCancel = dlg.m_taskIndex;
            taskTextAfterCancel = TextOf(dlg, kControlChosenTask);

            // The chooser opens with its first line selected, yet Escape must leave the compiler
            // at -1 and not at 0.
            test::WhenModalShown([](QWidget* chooser) { test::PressKey(chooser, Qt::Key_Escape); });
            test::ClickControl(dlg.Control(kControlChooseCompiler));
            compilerAfterCancel = dlg.m_compilerIndex;

            test::WhenModalShown([](QWidget* chooser) {
                test::PressKey(chooser, Qt::Key_Down);
                // Accepts by mouse where the task's chooser was accepted by Return; the compiler
                // index becomes 1.
                test::ClickControl(chooser->findChild<QWidget*>("control1"));
            });
            test::ClickControl(dlg.Control(kControlChooseCompiler));
            // Both are chosen now, so this OK closes the dialog and adds no third message.
            test::ClickControl(dlg.Control(kIdOk));
        });
        QCOMPARE(dlg.DoModal(), kIdOk);

        QCOMPARE(typedIntoTask, QString());
        QCOMPARE(taskAfterChoice, 1);
        QCOMPARE(taskAfterCancel, 1);
        QCOMPARE(taskTextAfterCancel, QStringLiteral("2: Product"));
        QCOMPARE(compilerAfterCancel, -1);
        QCOMPARE(dlg.m_taskIndex, 1);
        QCOMPARE(dlg.m_compilerIndex, 1);
        QCOMPARE(TextOf(dlg, kControlChosenCompiler), QStringLiteral("Free Pascal"));
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].text, std::string("You didn't select a task"));
        QCOMPARE(shown[1].text, std::string("You didn't select a compiler"));
        for (const ShownMessageBox& box : shown) {
            QCOMPARE(box.owner, &dlg);
            QCOMPARE(box.caption, std::string("Kelvara"));
            QCOMPARE(box.buttons, MessageButtons::Ok);
        }
    }

    // Opened to look: the first key goes to the task's chooser, which opens on the task
    // chosen, so Enter, Enter changes nothing; so does the compiler's chooser.
    void sendDialogOpenedToLookChangesNothing() {
        const TaskList tasks = Tasks({"1|Sum", "2|Product", "3|Maze"});
        const CompilerList compilers = Compilers({"gcc|GNU C++ 12", "fpc|Free Pascal"});
        // The last two arguments are the task and compiler positions already chosen: "3: Maze" and
        // "Free Pascal".
        CSendDlg dlg(nullptr, tasks, compilers, 2, 1);
        bool focusOnTaskChooser = false;
        int taskShownAt = -2, compilerShownAt = -2;
        test::WhenModalShown([&](QWidget* shown) {
            focusOnTaskChooser = shown->focusWidget() == dlg.Control(kControlChooseTask);
            test::WhenModalShown([&](QWidget* chooser) {
                // The cast is unchecked and holds only because the widget opened here is a list
                // chooser.
                taskShownAt = static_cast<ListChooserDlg*>(chooser)->m_list->SelectedPosition();
                test::PressKey(chooser, Qt::Key_Return);
            });
            // Return goes to the focused button and opens the task's chooser; it does not act as
            // OK for the Send dialog.
            test::PressKey(shown, Qt::Key_Return);
            test::WhenModalShown([&](QWidget* chooser) {
                compilerShownAt = static_cast<ListChooserDlg*>(chooser)->m_list->SelectedPosition();
                test::PressKey(chooser, Qt::Key_Return);
            });
            test::ClickControl(dlg.Control(kControlChooseCompiler));
            // Leaves by Cancel, and the indexes must still be 2 and 1 afterwards.
            test::PressKey(shown, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), kIdCancel);
        QVERIFY(focusOnTaskChooser);
        QCOMPARE(taskShownAt, 2);
        QCOMPARE(compilerShownAt, 1);
        QCOMPARE(dlg.m_taskIndex, 2);
        QCOMPARE(dlg.m_compilerIndex, 1);
        QCOMPARE(TextOf(dlg, kControlChosenTask), QStringLiteral("3: Maze"));
    }

    // OK in a chooser over an empty list takes the Send dialog back to "no task" while
    // its box keeps the earlier text, and the Send dialog refuses OK again.
    void sendDialogAfterAnEmptyChoice() {
        // Not const, because the list is emptied while the Send dialog is open.
        TaskList tasks = Tasks({"5|Five"});
        const CompilerList compilers = Compilers({"gcc|GNU C++ 12"});
        CSendDlg dlg(nullptr, tasks, compilers);
        test::WhenModalShown([&](QWidget*) {
            // The first pass chooses "5: Five" at position 0. The second opens the chooser over
            // the emptied list, where Return gives -1.
            for (bool empty : {false, true}) {
                if (empty) tasks.clear();
                test::WhenModalShown(
                    [](QWidget* chooser) { test::PressKey(chooser, Qt::Key_Return); });
                test::ClickControl(dlg.Control(kControlChooseTask));
            }
            // A compiler is chosen so that the missing task is the only reason left for refusing
            // OK.
            test::WhenModalShown([](QWidget* chooser) { test::PressKey(chooser, Qt::Key_Return); });
            test::ClickControl(dlg.Control(kControlChooseCompiler));
            test::ClickControl(dlg.Control(kIdOk));
            // The refused OK leaves the dialog open, so Cancel has to end DoModal.
            test::ClickControl(dlg.Control(kIdCancel));
        });
        QCOMPARE(dlg.DoModal(), kIdCancel);
        QCOMPARE(dlg.m_taskIndex, -1);
        QCOMPARE(dlg.m_compilerIndex, 0);
        QCOMPARE(TextOf(dlg, kControlChosenTask), QStringLiteral("5: Five"));
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].text, std::string("You didn't select a task"));
    }

    void logWindowSortsItsLines_data() {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("B then A") << QStringList{"B", "A"} << QStringList{"A", "B"};
        // By character code "C" would come before "a" and "b".
        QTest::newRow("case does not count")
            << QStringList{"b", "C", "a"} << QStringList{"a", "b", "C"};
        QTest::newRow("cyrillic, case does not count")
            << QStringList{"Банан", "арбуз"} << QStringList{"арбуз", "Банан"};
        // By code "ё" (U+0451) follows the whole run from "а" to "я", which would put "ёж" after
        // "Жук".
        QTest::newRow("yo sorts with ye") << QStringList{"Жук", "ёж"} << QStringList{"ёж", "Жук"};
        // An answer with line breaks inside stays one entry of the list.
        QTest::newRow("the server's answers")
            << QStringList{"Список задач получен",
                           "Результат тестирования: Программа: 1\nРезультат: OK\n",
                           "Олимпиада началась"}
            << QStringList{"Олимпиада началась",
                           "Результат тестирования: Программа: 1\nРезультат: OK\n",
                           "Список задач получен"};
    }

    void logWindowSortsItsLines() {
        QFETCH(QStringList, added);
        QFETCH(QStringList, listed);
        CLogDlg log;
        // toStdString gives UTF-8, so AddLine is fed UTF-8 here, unlike the Windows-1251 records
        // of the choosers.
        for (const QString& line : added) log.AddLine(line.toStdString());
        QCOMPARE(LinesOf(log.m_list), listed);
    }

    // Created hidden and alone; closing only hides; lines stay until deleted.
    void logWindowHidesShowsAndEmpties() {
        CLogDlg log;
        QVERIFY(log.isWindow());
        QCOMPARE(log.parentWidget(), nullptr);
        QVERIFY(!log.isVisible());
        // isVisible would be false for any child of a hidden window; isHidden tells that the
        // buttons themselves were hidden.
        QVERIFY(log.Control(kIdOk)->isHidden());
        QVERIFY(log.Control(kIdCancel)->isHidden());

        log.AddLine("while hidden");
        log.ShowLog();
        QVERIFY(log.isVisible());
        QCOMPARE(LinesOf(log.m_list), QStringList{"while hidden"});

        test::PressKey(&log, Qt::Key_Escape);
        QVERIFY(!log.isVisible());
        log.AddLine("after closing");
        log.ShowLog();
        // Sorted, not in order of arrival: the line added last comes first.
        QCOMPARE(LinesOf(log.m_list), (QStringList{"after closing", "while hidden"}));
        // Closing the window must act like Escape, hiding it and keeping both lines.
        log.close();
        QVERIFY(!log.isVisible());
        QCOMPARE(log.m_list->Count(), 2);

        while (log.m_list->Count() > 0) log.m_list->DeleteString(0);
        log.ShowLog();
        QCOMPARE(log.m_list->Count(), 0);
        // Deleting from an empty list is reported with -1.
        QCOMPARE(log.m_list->DeleteString(0), -1);
    }

    // A receive-like thread logs while the user-interface thread waits for it: every
    // line arrives once, none is lost, and neither thread waits for the other for ever.
    void logLinesFromAnotherThread() {
        CLogDlg log;
        constexpr int kLines = 300;
        std::atomic<bool> finished{false};
        // Atomic because the worker reads it while the slot, whose context object is log, runs in
        // the user-interface thread.
        std::atomic<int> inserted{0};
        std::atomic<int> returnedEarly{0};
        QObject::connect(log.m_list->model(), &QAbstractItemModel::rowsInserted, &log,
                         [&] { ++inserted; });
        std::thread receiver([&] {
            for (int i = 0; i < kLines; ++i) {
                log.AddLine("line " + std::to_string(1000 + i));
                // AddLine must return only once its row is in the list: after the first call, i is
                // 0 and the count has to be 1.
                if (inserted.load() != i + 1) ++returnedEarly;
            }
            finished = true;
        });
        // qWaitFor keeps handling events while it waits. Joining straight away would block this
        // thread, while the worker waits in AddLine for it to insert the line.
        QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, 10000));
        receiver.join();
        QCOMPARE(returnedEarly.load(), 0);
        QCOMPARE(log.m_list->Count(), kLines);
        for (int i = 0; i < kLines; ++i) {
            QCOMPARE(log.m_list->Line(i), QStringLiteral("line %1").arg(1000 + i));
        }
    }

  private:
    std::unique_ptr<MessageBoxRecorder> boxes;
};

// The generated main creates the application object that widgets need. The moc file is included
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
