// The program as a whole: start-up, the main window's menu, keys, toolbar and status bar,
// and the document's files, on the offscreen platform with real key and mouse events.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "GuiDriver.h"
#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "client/ContestClient.h"
#include "client/SubmissionHistory.h"
#include "platform/AppFolders.h"
#include "platform/MessageBoxRecorder.h"
#include "platform/RecentFileList.h"
#include "res/ResourceIds.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "ui/FindBar.h"
#include "ui/KelvaraView.h"
#include "ui/LogDlg.h"
#include "ui/SubmissionsPanel.h"
#include "ui/TestsPanel.h"

using namespace kelvara;
using namespace std::chrono_literals;

// The data tables further down hold std::string and TextEncoding cells, which QTest stores as
// QVariant; these macros make both types known to Qt's meta-type system. They specialise a Qt
// template, so they have to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(kelvara::TextEncoding)

namespace {

QString Q(const std::string& path) {
    return QString::fromStdString(path);
}

// The window's menu as text: each pop-up, then its visible items ("-" for a separator).
QStringList MenuText(QMenuBar* bar) {
    // The bar's actions are the pop-ups themselves, so each one must have a menu; an action
    // without one would be a null dereference on the next loop.
    QStringList lines;
    for (QAction* popup : bar->actions()) {
        QString line = popup->text() + ":";
        for (QAction* item : popup->menu()->actions()) {
            if (!item->isVisible()) continue;
            // The command's number is kept in the action's data, and the shortcut is part of the
            // text after a tab. An item "&New\tCtrl+N" with data 57600 thus becomes
            // "&New\tCtrl+N=57600", so one comparison covers wording, keys, order and number.
            line += " " + (item->isSeparator() ? QStringLiteral("-")
                                               : item->text() + "=" + item->data().toString());
        }
        lines << line;
    }
    return lines;
}

// A file's bytes as a solution carries them: no byte-order mark, every line break CR LF.
std::string AsSent(std::string bytes) {
    // The mark is removed before the loop, because the loop copies whatever is not a line break
    // unchanged. The encoding is left as it is: Windows-1251 bytes stay Windows-1251.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            // A CR followed by LF is one break, so the LF is skipped here. The bytes "a\r\n\n\r"
            // give "a" and three CR LF pairs: one for the pair, one for the lone LF, one for the
            // final CR. The size check comes before the look ahead, for text that ends in CR.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// While it exists, this thread meets file permissions as any user does, root included:
// it lowers the capabilities that let root write where the mode says no.
class WithoutPermissionOverride {
  public:
    // Capabilities belong to the thread, so the code under test has to run on the thread that made
    // this object, within its lifetime.
    WithoutPermissionOverride() {
        syscall(SYS_capget, &header, saved);
        // The change is made on a copy, so that `saved` still holds the first state when the
        // destructor needs it.
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        // Only the effective set is lowered. The permitted set keeps the three bits, and that is
        // what lets the destructor raise them again without any further privilege. All three
        // capability numbers are below 32, so the first of the two words is enough. For an
        // ordinary user the bits are clear already and nothing changes.
        lowered[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header, lowered);
    }
    ~WithoutPermissionOverride() { syscall(SYS_capset, &header, saved); }

  private:
    // Version 3 of the interface passes 64 capability bits as two 32-bit words, hence the arrays
    // of two. Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
};

}  // namespace

// Each private slot is a test that QTest runs between init() and cleanup(), once for each row
// where a matching _data slot exists. A test calls Start(), then works through Frame(), Doc() and
// View(), giving commands by number or by key. Dialogs are answered from `boxes`, so answers are
// queued before the command that asks, and the boxes shown are counted afterwards. The settings
// folder is shared by the whole run, while its contents, the working folder and the program are
// renewed for each test.
class MainFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> configHome;
    // Start() writes ini.txt here and InitInstance is given no path to it, so this folder has to
    // be the one where the program looks.
    std::unique_ptr<test::TempDir> folder;
    // Shown() grows through the whole test, so tests compare its size before and after a step; an
    // unchanged size proves that no question was asked.
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<CKelvaraApp> app;

    // These three are valid after Start() has returned true and until app is reset. References
    // taken from them, such as a panel or the document, must not be kept across a restart.
    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraDoc& Doc() { return *Frame().GetActiveDocument(); }
    CKelvaraView& View() { return *Frame().GetActiveView(); }

    // Starts the program in a fresh working folder with an ini.txt naming `port`.
    bool Start(const QStringList& arguments = {}, int port = 1) {
        // The host is on the first line and the port on the second. Port 1 serves the tests that
        // do not connect; the one that does passes the port of its ScriptedServer.
        folder->Write("ini.txt", "127.0.0.1\n" + std::to_string(port) + "\n");
        // The new program is built before the assignment destroys an old one. Tests that restart
        // therefore call app.reset() first, so that two programs do not exist at once and the old
        // one has finished with its settings.
        app = std::make_unique<CKelvaraApp>();
        // After a failed start `app` stays set but has no main window, so callers check the result
        // before they use Frame().
        if (!app->InitInstance(arguments)) return false;
        // Keys reach the window's shortcuts only while it is the active window.
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame());
    }

    // Focus is set first because an earlier step may have left it in a panel or the find bar. The
    // cursor is not moved: text goes in where it stands, which after opening a file is the
    // beginning.
    void Type(const QString& text) {
        View().setFocus();
        test::TypeText(&View(), text);
    }

  private slots:
    void initTestCase() {
        // The recent files go to a settings file of the test's own.
        configHome = std::make_unique<test::TempDir>();
        // init() opens the settings before each test, so the variable has to be set here, once,
        // ahead of the first of those calls.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome->Path()));
    }

    void init() {
        folder = std::make_unique<test::TempDir>(true);
        boxes = std::make_unique<MessageBoxRecorder>();
        // Recent files and View choices left by the test before would change the menu and the
        // editor's defaults that the tests compare. The temporary settings object is destroyed at
        // the end of the statement, which writes the cleared state out.
        OpenSettings()->clear();
    }

    void cleanup() {
        // The program goes first, while the recorder can still answer a box it shows on the way
        // out and its working folder still exists. The members' own destruction order is not
        // relied on.
        app.reset();
        boxes.reset();
        folder.reset();
        // A failure here counts against the test that has just run, even if all its own checks
        // passed.
        QVERIFY(!test::ModalWasMissed());
    }

    void menuAndToolbarFollowTheResources() {
        QVERIFY(Start());
        // Settings are clear at this point, so the list of recent files is empty and shows as the
        // single item "Recent File". Print is not in any menu; its command 57607 is found on the
        // toolbar below.
        QCOMPARE(
            MenuText(Frame().menuBar()),
            QStringList({
                "&File: &New\tCtrl+N=57600 &Open...\tCtrl+O=57601 &Save\tCtrl+S=57603 "
                "Save &As...=57604 - Recent File=57616 - E&xit=57665",
                "&Edit: &Undo\tCtrl+Z=57643 - Cu&t\tCtrl+X=57635 &Copy\tCtrl+C=57634 "
                "&Paste\tCtrl+V=57637 - &Find...\tCtrl+F=57636 R&eplace...\tCtrl+H=57641 "
                "Find &Next\tF3=57640 &Go to Line...\tCtrl+G=32773 &Redo\tCtrl+Y=57644",
                "&Actions: &Connect=130 &Disconnect=131 - &Tasks=135 C&ompilers=137 &Log=32771 "
                "&Rating=32772 - &Send=138 - Reconnect &Now=32782 Sto&p Reconnecting=32783 "
                "Reconnect &Automatically=32784 - Run T&ests\tCtrl+R=32786",
                "&View: &Toolbar=59392 &Status Bar=59393 - S&ubmissions=32774 "
                "&Quiet Answers=32775 &Word Wrap=32776 &Tabs of 4 Columns=32777 T&ests=32785 - "
                "Zoom &In\tCtrl++=32778 Zoom &Out\tCtrl+-=32779 &Actual Size\tCtrl+0=32780",
                "&Help: &About Kelvara...=57664",
            }));

        QStringList toolbar;
        for (QAction* action : Frame().m_wndToolBar->actions()) {
            toolbar << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
            if (!action->isSeparator()) {
                // The icon is asked for at up to 64 by 64 and answers with the largest size it
                // has. Getting 16 by 15 back shows that the pictures are the small ones and are
                // not scaled up.
                QCOMPARE(action->icon().actualSize(QSize(64, 64)), QSize(16, 15));
            }
        }
        QCOMPARE(toolbar.join(' '),
                 QStringLiteral("57600 57601 57603 - 57635 57634 57637 - 57607 57664"));
        QVERIFY(Frame().m_wndToolBar->isMovable());
        QCOMPARE(Frame().m_wndToolBar->allowedAreas(), Qt::AllToolBarAreas);
        QCOMPARE(Frame().toolBarArea(Frame().m_wndToolBar), Qt::TopToolBarArea);
    }

    void commands_data() {
        // `keys` is the whole list of shortcuts joined by ", " in their order, the one the menu
        // shows first. `prompt` is the status bar's text. An empty `tip` means that commands()
        // does not compare the tool tip.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tip");
        QTest::newRow("New") << 57600 << "Ctrl+N"
                             << "Create a new document"
                             << "New";
        QTest::newRow("Open") << 57601 << "Ctrl+O"
                              << "Open an existing document"
                              << "Open";
        QTest::newRow("Save") << 57603 << "Ctrl+S"
                              << "Save the active document"
                              << "Save";
        QTest::newRow("Save As") << 57604 << ""
                                 << "Save the active document with a new name"
                                 << "Save As";
        QTest::newRow("Exit") << 57665 << "Ctrl+Q"
                              << "Quit the application; prompts to save documents"
                              << "Exit";
        QTest::newRow("Undo") << 57643 << "Ctrl+Z, Alt+Backspace"
                              << "Undo the last action"
                              << "Undo";
        QTest::newRow("Cut") << 57635 << "Ctrl+X, Shift+Del"
                             << "Cut the selection and put it on the Clipboard"
                             << "Cut";
        QTest::newRow("Copy") << 57634 << "Ctrl+C, Ctrl+Ins"
                              << "Copy the selection and put it on the Clipboard"
                              << "Copy";
        QTest::newRow("Paste") << 57637 << "Ctrl+V, Shift+Ins"
                               << "Insert Clipboard contents"
                               << "Paste";
        QTest::newRow("Redo") << 57644 << "Ctrl+Y"
                              << "Redo the previously undone action"
                              << "";
        QTest::newRow("Print") << 57607 << ""
                               << ""
                               << "";
        QTest::newRow("Connect") << 130 << "Ctrl+Shift+C"
                                 << "Connect to server"
                                 << "";
        QTest::newRow("Disconnect") << 131 << ""
                                    << "Disconnect from server"
                                    << "";
        QTest::newRow("Tasks") << 135 << ""
                               << "Show task's window"
                               << "";
        QTest::newRow("Compilers") << 137 << ""
                                   << "Show compiler's window"
                                   << "";
        QTest::newRow("Log") << 32771 << "Ctrl+Shift+L"
                             << "Show log's window"
                             << "";
        QTest::newRow("Rating") << 32772 << ""
                                << "Show rating window"
                                << "";
        // Return and Enter are two keys to Qt, the second being the one on the number pad, so both
        // are bound. contestKeysFromTheEditor presses each of them.
        QTest::newRow("Send") << 138 << "Ctrl+Return, Ctrl+Enter"
                              << "Send solution to checking"
                              << "";
        QTest::newRow("Tabs of 4 Columns") << 32777 << ""
                                           << "Make a tab as wide as 4 spaces instead of 8"
                                           << "Tabs of 4 Columns";
        // On a US keyboard the plus is Shift with the equals key, so the second shortcut lets the
        // same key work without Shift.
        QTest::newRow("Zoom In") << 32778 << "Ctrl++, Ctrl+="
                                 << "Make the editor's text larger"
                                 << "Zoom In";
        QTest::newRow("Zoom Out") << 32779 << "Ctrl+-"
                                  << "Make the editor's text smaller"
                                  << "Zoom Out";
        QTest::newRow("Actual Size") << 32780 << "Ctrl+0"
                                     << "Show the editor's text at its usual size"
                                     << "Actual Size";
        // This command, like the two pane commands at the end, is in no menu. FindCommand must
        // find it by number all the same.
        QTest::newRow("Answer Box") << 32781 << "Ctrl+Shift+A"
                                    << "Answer the message box in front"
                                    << "Answer Box";
        QTest::newRow("Tests") << 32785 << ""
                               << "Show or hide the solution's own tests and their results"
                               << "Tests";
        QTest::newRow("Run Tests") << 32786 << "Ctrl+R"
                                   << "Compile the text and run it on its own tests"
                                   << "Run Tests";
        QTest::newRow("Toolbar") << 59392 << ""
                                 << "Show or hide the toolbar"
                                 << "Toggle ToolBar";
        QTest::newRow("Status Bar") << 59393 << ""
                                    << "Show or hide the status bar"
                                    << "Toggle StatusBar";
        QTest::newRow("About") << 57664 << ""
                               << "Display program information, version number and copyright"
                               << "About";
        QTest::newRow("Next Pane") << 57680 << "F6"
                                   << "Switch to the next window pane"
                                   << "Next Pane";
        QTest::newRow("Previous Pane") << 57681 << "Shift+F6"
                                       << "Switch back to the previous window pane"
                                       << "Previous Pane";
    }

    void commands() {
        QFETCH(int, id);
        QFETCH(QString, keys);
        QFETCH(QString, prompt);
        QFETCH(QString, tip);
        QVERIFY(Start());
        const QAction* action = Frame().FindCommand(id);
        QVERIFY(action != nullptr);
        QStringList shortcuts;
        // toString() without an argument gives the portable form, such as "Shift+Del", which does
        // not change with the user's language.
        for (const QKeySequence& key : action->shortcuts()) shortcuts << key.toString();
        QCOMPARE(shortcuts.join(", "), keys);
        QCOMPARE(action->statusTip(), prompt);
        // Only the toolbar's commands have tips of their own; Print has none at all.
        if (!tip.isEmpty()) QCOMPARE(action->toolTip(), tip);
        if (id == kCommandFilePrint) QVERIFY(action->toolTip().isEmpty());
    }

    void statusBarShowsPromptWhileItemIsHighlighted() {
        QVERIFY(Start());
        Frame().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Frame()));
        QLabel* idle = nullptr;
        // The idle text has no name to look it up by, so it is found by what it says; if no label
        // says "Ready" the pointer stays null and the check below fails before using it.
        for (QLabel* label : Frame().m_wndStatusBar->findChildren<QLabel*>()) {
            if (label->text() == "Ready") idle = label;
        }
        QVERIFY(idle != nullptr && idle->isVisible());
        // The lights are looked up by object name, so the test does not depend on the keyboard's
        // lock state or on what the labels show.
        for (const char* light : {"CAP", "NUM", "SCRL"}) {
            QVERIFY(Frame().m_wndStatusBar->findChild<QLabel*>(light) != nullptr);
        }

        // The third pop-up is Actions. popup() returns at once, where exec() would hold the test
        // until the menu closed.
        QMenu* actions = Frame().menuBar()->actions().at(2)->menu();
        actions->popup(Frame().mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(actions));
        QAction* send = Frame().FindCommand(kCommandSend);
        QTest::mouseMove(actions, actions->actionGeometry(send).center());
        // The prompt comes with the events that follow the mouse move, so the check retries while
        // the event loop runs.
        QTRY_COMPARE(Frame().m_wndStatusBar->currentMessage(),
                     QStringLiteral("Send solution to checking"));
        // A temporary message hides a status bar's ordinary widgets, so the idle text must be gone
        // while the prompt is up and be back once the menu has closed.
        QVERIFY(!idle->isVisible());
        actions->hide();
        QTRY_VERIFY(Frame().m_wndStatusBar->currentMessage().isEmpty());
        QVERIFY(idle->isVisible());
    }

    // The steps go from both bars shown to toolbar hidden, both hidden, then toolbar shown with
    // the status bar still hidden. Both bars are checked each time, so a command that touched the
    // other bar would be noticed.
    void viewMenuHidesBarsIndependently() {
        QVERIFY(Start());
        QToolBar* toolbar = Frame().m_wndToolBar;
        QStatusBar* status = Frame().m_wndStatusBar;
        QVERIFY(toolbar->isVisible() && status->isVisible());
        Frame().FindCommand(kCommandViewToolbar)->trigger();
        QVERIFY(!toolbar->isVisible() && status->isVisible());
        QVERIFY(!Frame().FindCommand(kCommandViewToolbar)->isChecked());
        Frame().FindCommand(kCommandViewStatusBar)->trigger();
        QVERIFY(!toolbar->isVisible() && !status->isVisible());
        Frame().FindCommand(kCommandViewToolbar)->trigger();
        QVERIFY(toolbar->isVisible() && !status->isVisible());
        QVERIFY(Frame().FindCommand(kCommandViewToolbar)->isChecked());
        QVERIFY(!Frame().FindCommand(kCommandViewStatusBar)->isChecked());
    }

    void newAfterTypingAsksThenEmpties() {
        QVERIFY(Start());
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled - Kelvara"));
        Type("int x;");
        // Ctrl+N, as the user presses it, answered Cancel: nothing changes.
        boxes->QueueAnswer(MessageResult::Cancel);
        QTest::keyClick(&View(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(boxes->Shown().size(), 1u);
        const ShownMessageBox asked = boxes->Shown().back();
        // The question names the document without the star that the title carries once the text
        // has changed.
        QCOMPARE(asked.text, std::string("Save changes to Untitled?"));
        QCOMPARE(asked.caption, std::string("Kelvara"));
        QCOMPARE(asked.buttons, MessageButtons::YesNoCancel);
        QCOMPARE(View().toPlainText(), QStringLiteral("int x;"));

        // No drops the text without saving: the document ends up empty and unmodified, which is
        // why the next Ctrl+N has nothing to ask.
        boxes->QueueAnswer(MessageResult::No);
        QTest::keyClick(&View(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(boxes->Shown().size(), 2u);
        QVERIFY(View().toPlainText().isEmpty());
        QVERIFY(!Doc().IsModified());

        // An unchanged document is left without a question.
        QTest::keyClick(&View(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(boxes->Shown().size(), 2u);
    }

    void closingAChangedDocumentAsks() {
        QVERIFY(Start());
        Frame().show();
        Type("x");
        // Exit and the window's own close must ask the same question. Cancel at Exit leaves the
        // window open with its text, so the second half can close it the other way.
        boxes->QueueAnswer(MessageResult::Cancel);
        Frame().FindCommand(kCommandAppExit)->trigger();
        QVERIFY(Frame().isVisible());

        // Yes with an untitled document saves it under the name the user gives.
        boxes->QueueAnswer(MessageResult::Yes);
        // One close() meets two dialogs, the question and then the file name, so both answers are
        // queued before it. The spy also has to exist before the signal is sent.
        boxes->QueueFileName(Q(folder->File("kept.cpp")));
        QSignalSpy closed(&Frame(), &CMainFrame::Closed);
        Frame().close();
        QVERIFY(!Frame().isVisible());
        QCOMPARE(closed.count(), 1);
        // The file holds exactly the one character typed; no final line break is added.
        QCOMPARE(test::ReadFile(folder->File("kept.cpp")), std::string("x"));
    }

    void filesComeBackByteForByte_data() {
        // `bytes` is the file on disk, `shown` the editor's text with each break as LF, and
        // `encoding` what opening must decide. The rows are cases where converting to text could
        // lose something that saving has to give back.
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, std::string bytes, TextEncoding encoding,
                            QString shown) { QTest::newRow(name) << bytes << encoding << shown; };
        const TextEncoding utf8 = TextEncoding::Utf8;
        const TextEncoding cp1251 = TextEncoding::Cp1251;
        row("UTF-8", "// привет\nint main() {}\n", utf8, "// привет\nint main() {}\n");
        // The mark does not appear in the text, yet it must be there again after saving, so it has
        // to be remembered apart from the text.
        row("UTF-8 with BOM", "\xEF\xBB\xBFx = 'ё'\n", utf8, "x = 'ё'\n");
        row("Windows-1251 Cyrillic", "// \xEF\xF0\xE8\xE2\xE5\xF2\r\n", cp1251, "// привет\n");
        // Windows-1251 assigns no character to 0x98, and the byte alone is not valid UTF-8. It is
        // shown as U+0098, which can be turned back into the same byte.
        row("0x98", "a\x98z", cp1251, QString("a") + QChar(0x98) + "z");
        // The length is given because a string made from the bare literal would end at the NUL and
        // hold one byte instead of four.
        row("NUL", std::string("a\0b\n", 4), utf8, QString("a") + QChar(0) + "b\n");
        // C3 needs a continuation byte and 28 is not one; E0 80 80 is an overlong form. The file
        // as a whole then counts as Windows-1251, where C3 is "Г", E0 is "а" and 80 is U+0402.
        row("broken UTF-8", "\xC3\x28 \xE0\x80\x80", cp1251, "Г( а\u0402\u0402");
        // These bytes are valid UTF-8 for U+2029, but a QTextDocument takes that character as the
        // end of a paragraph, and it could not be told from a line break when saving. Read as
        // Windows-1251 the three bytes become three ordinary characters that can be written back.
        row("UTF-8 with a paragraph separator", "a\xE2\x80\xA9z", cp1251, "aвЂ©z");
        row("LF", "a\nb\n", utf8, "a\nb\n");
        row("CR LF", "a\r\nb\r\n", utf8, "a\nb\n");
        row("CR", "a\rb\r", utf8, "a\nb\n");
        // After the "d" come CR LF, LF, CR and CR LF: four breaks, shown as four LFs. Each line's
        // own kind must be kept, as one kind for the whole file could not rebuild these bytes.
        row("mixed", "a\r\nb\nc\rd\r\n\n\r\r\n", utf8, "a\nb\nc\nd\n\n\n\n");
        row("no final line break", "a\r\nb", utf8, "a\nb");
        row("empty", "", utf8, "");
    }

    // Each file twice: with the editor's look as plain as it goes (no language, no wrap)
    // and with everything on (colours finished, line numbers, wrap, a search, a jump).
    void filesComeBackByteForByte() {
        QFETCH(std::string, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(QString, shown);
        for (const bool features : {false, true}) {
            // The extension selects the language: .cpp has one, .txt has none, and so nothing is
            // coloured in the plain pass.
            const QString name =
                features ? QStringLiteral("original.cpp") : QStringLiteral("original.txt");
            QVERIFY(Start());
            // Wrap is on by default with cleared settings, so a single trigger turns it off.
            if (!features) Frame().FindCommand(kCommandViewWordWrap)->trigger();
            QCOMPARE(View().WordWrap(), features);
            const std::string original = folder->File(name.toStdString());
            folder->Write(name.toStdString(), bytes);
            QVERIFY(app->OpenDocumentFile(Q(original)));
            QCOMPARE(View().toPlainText(), shown);
            QCOMPARE(View().Encoding(), encoding);
            QCOMPARE(View().CurrentLanguage() != nullptr, features);
            QTRY_VERIFY(View().IsColouringDone());
            if (features) {
                // Neither step may change the text or show a message box. Rows with fewer than two
                // lines and rows without an "a" go through here too, so a jump past the end and a
                // search that finds nothing are covered.
                boxes->QueueNumber(2);
                Frame().FindCommand(kCommandEditGoToLine)->trigger();
                Frame().Finder()->FindField()->setText(QStringLiteral("a"));
                Frame().FindCommand(kCommandEditRepeat)->trigger();
            }
            // Opening is not an edit: nothing to undo, nothing changed.
            QVERIFY(!View().document()->isUndoAvailable());
            QVERIFY(!Doc().IsModified());
            QCOMPARE(Frame().windowTitle(), name + " - Kelvara");

            // Save under the same name, then Save As under another.
            QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
            // The same bytes must come back whether or not Save writes an unmodified document.
            QCOMPARE(test::ReadFile(original), bytes);
            boxes->QueueFileName(Q(folder->File("copy.cpp")));
            Frame().FindCommand(kCommandFileSaveAs)->trigger();
            QCOMPARE(test::ReadFile(folder->File("copy.cpp")), bytes);
            QCOMPARE(Frame().windowTitle(), QStringLiteral("copy.cpp - Kelvara"));
            // What Send would send is the text as it was read, whatever the look.
            std::string sent;
            // SourceText fills `sent` and reports success. It is compared after both saves, so it
            // also shows that saving under another name did not change what would be sent.
            QVERIFY(View().SourceText(sent));
            QCOMPARE(sent, AsSent(bytes));
            QVERIFY(boxes->Shown().empty());
            // The first pass has turned wrap off and that choice is remembered, so the settings
            // are cleared for the second pass, which expects wrap on. The program goes first, so
            // that nothing it writes at its end survives the clearing.
            app.reset();
            OpenSettings()->clear();
        }
    }

    // The colouring keeps a state on every line, which must not touch the lines' breaks.
    void editingKeepsTheOtherLinesBreaks() {
        QVERIFY(Start());
        folder->Write("a.cpp", "one\r\ntwo\nthree\rfour");
        QVERIFY(app->OpenDocumentFile(Q(folder->File("a.cpp"))));
        QTRY_VERIFY(View().IsColouringDone());
        // Blocks count from 0, so this puts the cursor before "two". Typing "2" and Return leaves
        // "2" on a line of its own: that line ends in CR LF, while "two" keeps its LF and "three"
        // its CR.
        QTextCursor cursor(View().document()->findBlockByNumber(1));
        View().setTextCursor(cursor);
        Type("2");
        QTest::keyClick(&View(), Qt::Key_Return);
        QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        // The new line ends as the file's first line does.
        QCOMPARE(test::ReadFile(folder->File("a.cpp")),
                 std::string("one\r\n2\r\ntwo\nthree\rfour"));
    }

    void cp1251TextGainingOtherCharactersAsksForUtf8() {
        QVERIFY(Start());
        // EF alone is not valid UTF-8, so the file opens as Windows-1251, where it is "п".
        folder->Write("a.cpp", "\xEF\n");
        QVERIFY(app->OpenDocumentFile(Q(folder->File("a.cpp"))));
        View().moveCursor(QTextCursor::End);
        // The euro sign exists in Windows-1251 but the arrow does not, so it is the arrow, U+2192,
        // that the question has to name.
        Type("€→");
        boxes->QueueAnswer(MessageResult::No);
        QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        // No means no save at all: the old bytes stay on disk and the document stays modified, so
        // the text can still be saved another way.
        QCOMPARE(test::ReadFile(folder->File("a.cpp")), std::string("\xEF\n"));
        QVERIFY(Doc().IsModified());
        QVERIFY(boxes->Shown().back().text.find("(U+2192)") != std::string::npos);

        boxes->QueueAnswer(MessageResult::Yes);
        QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        // After Yes the whole file is UTF-8, so the "п" that was one byte on disk is now two. The
        // editor's encoding changes with it, and later saves have nothing to ask.
        QCOMPARE(test::ReadFile(folder->File("a.cpp")), std::string("п\n€→"));
        QCOMPARE(View().Encoding(), TextEncoding::Utf8);
    }

    void openFailuresTellAndKeepTheText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "gone.cpp"
                                 << "No such file or directory";
        QTest::newRow("folder") << "sub"
                                << "it is a folder, not a file";
        // The file is one byte over the limit, the smallest size that must be refused. Both
        // numbers come from the constant, so the row follows it if it changes.
        QTest::newRow("too large")
            << "big.cpp"
            << QString("the file has %1 bytes, more than a solution can carry (%2 bytes)")
                   .arg(ContestClient::kMaxSourceBytes + 1)
                   .arg(ContestClient::kMaxSourceBytes);
    }

    void openFailuresTellAndKeepTheText() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(Start());
        std::filesystem::create_directory(folder->File("sub"));
        folder->Write("big.cpp", "");
        // Setting the length makes a file of that size without writing its contents from the test.
        std::filesystem::resize_file(folder->File("big.cpp"), ContestClient::kMaxSourceBytes + 1);
        Type("kept");
        const QString path = Q(folder->File(name.toStdString()));
        boxes->QueueAnswer(MessageResult::No);  // leave the changed text
        // The order is the user's: the question about the changed text, then the file's name, then
        // the error. The name dialog is not counted in Shown(), hence two boxes.
        boxes->QueueFileName(path);
        Frame().FindCommand(kCommandFileOpen)->trigger();
        QCOMPARE(boxes->Shown().size(), 2u);
        const ShownMessageBox told = boxes->Shown().back();
        QCOMPARE(QString::fromStdString(told.text),
                 "Cannot open \"" + path + "\": " + reason + ".");
        QCOMPARE(told.icon, MessageIcon::Error);
        // Answering No allows the text to be dropped, but it may go only once the new file has
        // been read. After a failure the text, its star and the title are as before.
        QCOMPARE(View().toPlainText(), QStringLiteral("kept"));
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled* - Kelvara"));
    }

    void saveIntoReadOnlyFolderFailsAndKeepsTheOldFile() {
        QVERIFY(Start());
        const std::string locked = folder->File("locked");
        std::filesystem::create_directory(locked);
        folder->Write("locked/a.cpp", "old");
        QVERIFY(app->OpenDocumentFile(Q(locked + "/a.cpp")));
        Type("new ");
        ::chmod(locked.c_str(), 0555);
        {
            // Root could write into the folder in spite of its mode, and the save would succeed.
            // The object covers just the key press, so the rest of the test runs with its usual
            // rights. The file's own mode is untouched: it is the folder that refuses.
            WithoutPermissionOverride asAUser;
            QTest::keyClick(&View(), Qt::Key_S, Qt::ControlModifier);
        }
        ::chmod(locked.c_str(), 0755);
        // The folder's mode is restored before the first check, because a failing check returns
        // from the test at once and would leave the folder locked.
        QCOMPARE(boxes->Shown().size(), 1u);
        QCOMPARE(boxes->Shown().back().text,
                 "Cannot save \"" + locked +
                     "/a.cpp\": Permission denied.\n\nThe text is still "
                     "in the editor; save it somewhere else with File, Save As.");
        QCOMPARE(test::ReadFile(locked + "/a.cpp"), std::string("old"));
        // One entry means that a.cpp is alone in the folder and the failed save left no other file
        // beside it.
        QCOMPARE(static_cast<int>(std::distance(std::filesystem::directory_iterator(locked), {})),
                 1);
        QCOMPARE(View().toPlainText(), QStringLiteral("new old"));
        QVERIFY(Doc().IsModified());
    }

    void recentFilesNewestFirstAcrossARestart() {
        QVERIFY(Start());
        QStringList saved;
        for (const char* name : {"a.cpp", "b.cpp", "c.cpp", "d.cpp", "e.cpp", "c.cpp"}) {
            // The text grows with every round, since nothing is cleared: a.cpp holds "a.cpp" and
            // b.cpp holds "a.cppb.cpp". This is what the last part of the test recognises the file
            // by.
            Type(name);
            saved.prepend(Q(folder->File(name)));
            boxes->QueueFileName(saved.front());
            Frame().FindCommand(kCommandFileSaveAs)->trigger();
        }
        // After six saves, newest first, `saved` is c e d c b a. The second save of c.cpp moves it
        // to the front in place of its older entry, so index 3 is skipped; the list holds four, so
        // a.cpp has dropped off.
        const QStringList expected = {saved[0], saved[1], saved[2], saved[4]};  // c e d b
        QCOMPARE(app->m_recentFiles.Files(), expected);
        QMenu* file = Frame().menuBar()->actions().at(0)->menu();
        QStringList shown;
        for (QAction* item : file->actions()) {
            // The recent files have a block of 16 command numbers starting at kCommandRecentFile1;
            // the range picks them out from the other items of the File menu.
            if (item->isVisible() && item->data().toInt() >= kCommandRecentFile1 &&
                item->data().toInt() < kCommandRecentFile1 + 16) {
                shown << item->text();
            }
        }
        QCOMPARE(shown, QStringList({"&1 " + expected[0], "&2 " + expected[1], "&3 " + expected[2],
                                     "&4 " + expected[3]}));

        // A second list reads the settings while the program is still running, which shows that
        // they are written as files are saved and not just at exit.
        RecentFileList afterRestart(CKelvaraApp::kRecentFileCount);
        afterRestart.ReadList();
        QCOMPARE(afterRestart.Files(), expected);

        // The fourth entry opens its file.
        Frame().FindCommand(kCommandRecentFile1 + 3)->trigger();
        QCOMPARE(Doc().GetPathName(), expected[3]);
        QCOMPARE(View().toPlainText(), QStringLiteral("a.cppb.cpp"));
        // Opening an entry counts as use, so the file moves from fourth place to first.
        QCOMPARE(app->m_recentFiles.Files().front(), expected[3]);
    }

    void settingsMoveFromTheOldPlaceOnce_data() {
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("newFile");
        QTest::addColumn<QString>("recentFile");
        QTest::addColumn<bool>("oldLeft");
        // For the file that was moved, `oldLeft` is false: it must be gone, its folder too. With
        // both files present nothing is moved, and the old one stays where it was.
        QTest::newRow("only the old file: moved") << true << false << "/old/a.cpp" << false;
        QTest::newRow("both: the new one wins, the old stays")
            << true << true << "/new/b.cpp" << true;
        QTest::newRow("neither") << false << false << "" << false;
    }

    void settingsMoveFromTheOldPlaceOnce() {
        QFETCH(bool, oldFile);
        QFETCH(bool, newFile);
        QFETCH(QString, recentFile);
        QFETCH(bool, oldLeft);
        const QString oldPath = OldSettingsFilePath();
        QVERIFY(oldPath.endsWith("/Local AppWizard-Generated Applications/Kelvara.conf"));
        QCOMPARE(SettingsFilePath(), Q(configHome->Path()) + "/kelvara/Kelvara.conf");
        // init() has just used the settings at the new place. Whatever file that left would count
        // as a new one, so it is removed before the rows set up their own.
        QFile::remove(SettingsFilePath());
        if (oldFile) {
            // The temporary QSettings writes its file when it is destroyed at the end of the
            // statement, so the file is there before Start() looks for it.
            QSettings(oldPath, QSettings::IniFormat)
                .setValue("Recent File List/File1", "/old/a.cpp");
        }
        if (newFile) OpenSettings()->setValue("Recent File List/File1", "/new/b.cpp");
        QVERIFY(Start());
        // value(0) gives an empty string for an empty list, which is what the row without any file
        // expects.
        QCOMPARE(app->m_recentFiles.Files().value(0), recentFile);
        QCOMPARE(QFileInfo::exists(oldPath), oldLeft);
        QCOMPARE(QFileInfo::exists(QFileInfo(oldPath).absolutePath()), oldLeft);
        // The data folder is the one the terminal client reads.
        QCOMPARE(DataFolderPath(), Q(DataFolder()));
        // The row where both exist leaves the old file behind; removed here, it cannot be taken
        // for the old file of the next row. rmdir takes the folder away only when it is empty.
        QFile::remove(oldPath);
        QDir().rmdir(QFileInfo(oldPath).absolutePath());
    }

    void viewChoicesAreRememberedAcrossARestart() {
        QVERIFY(Start());
        // The defaults are checked first, because the loop below flips each choice: without a
        // known start, a flip could not be told from a setting that was ignored.
        QVERIFY(!Frame().Submissions()->isVisible());
        QVERIFY(!View().Presenter().IsQuiet());
        QVERIFY(View().WordWrap());
        for (const int id :
             {kCommandViewSubmissions, kCommandViewQuietAnswers, kCommandViewWordWrap}) {
            Frame().FindCommand(id)->trigger();
        }
        QVERIFY(Frame().Submissions()->isVisible());
        QVERIFY(View().Presenter().IsQuiet());
        QVERIFY(!View().WordWrap());
        QCOMPARE(View().lineWrapMode(), QPlainTextEdit::NoWrap);
        // The program ends here without its window being closed first, so the choices must not
        // depend on a close to be written.
        app.reset();
        QVERIFY(Start());
        QVERIFY(Frame().Submissions()->isVisible());
        QVERIFY(View().Presenter().IsQuiet());
        QVERIFY(!View().WordWrap());
        // The menu's check marks are compared as well as the state itself: a restored choice with
        // a wrong mark would make the next trigger look reversed.
        QVERIFY(Frame().FindCommand(kCommandViewSubmissions)->isChecked());
        QVERIFY(Frame().FindCommand(kCommandViewQuietAnswers)->isChecked());
        QVERIFY(!Frame().FindCommand(kCommandViewWordWrap)->isChecked());
        // The panel's own close button is remembered too.
        Frame().Submissions()->close();
        QVERIFY(Frame().close());
        app.reset();
        QVERIFY(Start());
        QVERIFY(!Frame().Submissions()->isVisible());
        QVERIFY(!Frame().FindCommand(kCommandViewSubmissions)->isChecked());
    }

    // Zoom by keys, the tab's width by the View menu, and the window's size and place:
    // all as the last session left them.
    void theEditorsLookAndTheWindowAreRememberedAcrossARestart() {
        QVERIFY(Start());
        // The usual size depends on the platform's font, so later sizes are compared relative to
        // it.
        const int points = View().font().pointSize();
        // The width is measured with the font of the moment, since zooming changes the width of a
        // space and the tabs have to follow it.
        const auto spaces = [&](int count) {
            return QFontMetricsF(View().font()).horizontalAdvance(QString(count, ' '));
        };
        QCOMPARE(View().tabStopDistance(), spaces(8));
        QTest::keyClick(&View(), Qt::Key_Plus, Qt::ControlModifier);
        QTest::keyClick(&View(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(View().font().pointSize(), points + 2);
        QTest::keyClick(&View(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(View().font().pointSize(), points);
        QTest::keyClick(&View(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(View().font().pointSize(), points - 1);
        // However far the keys go, the text stays readable and comes back.
        for (int i = 0; i < 40; ++i) QTest::keyClick(&View(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(View().font().pointSize(), SourceEditor::kSmallestPoints);
        // One press is one point, so the loop presses points - 1 - kSmallestPoints times. With a
        // usual size of 10 and a smallest of 6 that would be three presses, from 6 to 9.
        for (int i = SourceEditor::kSmallestPoints; i < points - 1; ++i) {
            QTest::keyClick(&View(), Qt::Key_Plus, Qt::ControlModifier);
        }
        QCOMPARE(View().font().pointSize(), points - 1);
        // The zoom keys must not type their own characters. An unchanged document also lets
        // close() below go through without a question.
        QCOMPARE(View().toPlainText(), QString());
        Frame().FindCommand(kCommandViewNarrowTabs)->trigger();
        QCOMPARE(View().tabStopDistance(), spaces(4));
        QVERIFY(Frame().FindCommand(kCommandViewNarrowTabs)->isChecked());
        Frame().setGeometry(QRect(40, 50, 640, 480));
        QVERIFY(Frame().close());
        app.reset();

        QVERIFY(Start());
        QCOMPARE(View().font().pointSize(), points - 1);
        // The tab is four spaces of the smaller font, so the zoom has to be restored as well for
        // this to match.
        QCOMPARE(View().tabStopDistance(), spaces(4));
        QVERIFY(Frame().FindCommand(kCommandViewNarrowTabs)->isChecked());
        QCOMPARE(Frame().size(), QSize(640, 480));
        QCOMPARE(Frame().geometry().topLeft(), QPoint(40, 50));
        Frame().FindCommand(kCommandViewNarrowTabs)->trigger();
        QCOMPARE(View().tabStopDistance(), spaces(8));
    }

    // The size and place are on disk a moment after they change, before any exit: a
    // window that is killed keeps them. Read as the next start reads them.
    void theWindowsPlaceIsWrittenWithoutAnExit() {
        QVERIFY(Start());
        Frame().setGeometry(QRect(60, 70, 700, 500));
        // The write follows the change after a short delay, so the wait has to be longer than that
        // delay.
        QTest::qWait(1500);
        const std::unique_ptr<QSettings> settings = OpenSettings();
        QWidget restored;
        // The first settings object just supplies the file's name. The value is then unpacked by a
        // bare QWidget, whose size and place show what a new window would get from it.
        QVERIFY(restored.restoreGeometry(QSettings(settings->fileName(), QSettings::IniFormat)
                                             .value(QStringLiteral("Window/Geometry"))
                                             .toByteArray()));
        QCOMPARE(restored.size(), QSize(700, 500));
        QCOMPARE(restored.geometry().topLeft(), QPoint(60, 70));
    }

    // Alt and a menu's letter open that menu wherever the keyboard is in the window: no
    // button or field of a panel takes a letter of the menu bar's.
    void noPanelTakesAMenusLetter() {
        QVERIFY(Start());
        // Both panels are opened because the loop below skips hidden widgets and would otherwise
        // not look at theirs.
        Frame().FindCommand(kCommandViewTests)->trigger();
        Frame().FindCommand(kCommandViewSubmissions)->trigger();
        QVERIFY(Frame().Tests()->isVisible());
        const auto letter = [](const QString& text) {
            // A doubled ampersand is a plain "&" on screen, so it is taken out before the search
            // for the marker: "R&&D &Go" becomes "RD &Go" and gives 'g'. Text without a marker, or
            // with one at its very end, gives a null QChar.
            const QString plain = QString(text).replace(QStringLiteral("&&"), QString());
            const qsizetype at = plain.indexOf('&');
            return at >= 0 && at + 1 < plain.size() ? plain.at(at + 1).toLower() : QChar();
        };
        QSet<QChar> menus;
        for (QAction* popup : Frame().menuBar()->actions()) menus.insert(letter(popup->text()));
        // If the letters were not read from the menu at all, the set would be empty and no clash
        // could be found; this check rules that out.
        QVERIFY(menus.contains('a') && menus.contains('f'));
        QStringList clashes;
        for (QWidget* widget : Frame().findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&Frame())) continue;
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
            // A label's letter acts as a key only when the label has a buddy to pass the focus to,
            // so other labels are left out.
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) {
                text = label->text();
            }
            if (!text.isEmpty() && menus.contains(letter(text))) clashes << text;
        }
        // Comparing the list, not its size, makes a failure print the texts that clash.
        QCOMPARE(clashes, QStringList());
    }

    // Each file's Tests panel starts without the last file's summary.
    void theTestsSummaryBelongsToItsFile() {
        QVERIFY(Start());
        Frame().FindCommand(kCommandViewTests)->trigger();
        folder->Write("first.cpp", "int main() {}\n");
        folder->Write("second.cpp", "int main() {}\n");
        QVERIFY(Doc().OnOpenDocument(Q(folder->File("first.cpp"))));
        // No tests: the run says so in the summary.
        Frame().FindCommand(kCommandRunTests)->trigger();
        // The same label is read before and after the second file is opened, so it must belong to
        // the panel and not be replaced with the document.
        QLabel* summary = Frame().Tests()->Summary();
        QVERIFY(summary->text().startsWith(QStringLiteral("No tests yet")));
        QVERIFY(Doc().OnOpenDocument(Q(folder->File("second.cpp"))));
        QCOMPARE(summary->text(), QString());
    }

    // A status message longer than its pane ends between words; the whole of it is the
    // bar's tip. Rating without a viewer says where it looked.
    void aLongStatusMessageEndsBetweenWords() {
        QVERIFY(Start());
        Frame().resize(300, 300);
        // The resize has to be laid out before the message comes, as the room it gets is measured
        // from the bar's width.
        QTest::qWait(0);
        Frame().FindCommand(kCommandRating)->trigger();
        const QString whole = QStringLiteral("No standings viewer at sb/Scoreboard.exe (in %1).")
                                  .arg(Q(folder->Path()));
        const QString shown = Frame().m_wndStatusBar->currentMessage();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(whole.startsWith(shown.chopped(1)));
        // `shown` is a beginning of the whole text plus one ellipsis, so its size minus one is the
        // index of the first character left out. With "No standings…" the size is 13, and index 12
        // of the whole is the space after "standings". A cut inside a word would find a letter
        // there.
        QCOMPARE(whole.at(shown.size() - 1), QChar(' '));
        QCOMPARE(Frame().m_wndStatusBar->toolTip(), whole);
        QVERIFY(boxes->Shown().empty());
    }

    void titleAndStatusPanesFollowTheTextAndTheConnection() {
        // The server has to be listening before Start(), because its port goes into ini.txt.
        test::ScriptedServer server;
        QVERIFY(Start({}, server.Port()));
        QLabel* connection = Frame().ConnectionPane();
        QLabel* position = Frame().PositionPane();
        QCOMPARE(connection->text(), QStringLiteral("Not connected"));
        QCOMPARE(position->text(), QStringLiteral("Ln 1, Col 1"));
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled - Kelvara"));
        Type("ab");
        QTest::keyClick(&View(), Qt::Key_Return);
        Type("c");
        QCOMPARE(position->text(), QStringLiteral("Ln 2, Col 2"));
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled* - Kelvara"));

        // The answer is prepared first: the dialog is modal and opens inside trigger(), which does
        // not return until it has been dealt with.
        test::AnswerConnectDialog(QStringLiteral("alpha-2026"));
        Frame().FindCommand(kCommandConnect)->trigger();
        QCOMPARE(connection->text(), QStringLiteral("Connecting\u2026"));
        const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server.Port());
        QTRY_COMPARE(connection->text(), connected);
        // The star and the connection mark are independent: one follows the text, the other the
        // connection, and both can show at once.
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled* - Kelvara [connected]"));

        // However narrow the window, the connection is shown whole; with room, all is.
        for (const int width : {120, 900}) {
            Frame().resize(width, 300);
            QTest::qWait(20);
            // At 120 wide there is no room for all the panes; others may give way, but the
            // connection must keep its full width and end inside the bar.
            QVERIFY(connection->isVisible());
            QVERIFY(connection->width() >= connection->sizeHint().width());
            QVERIFY(connection->geometry().right() <= Frame().m_wndStatusBar->width());
        }
        // The last width of the loop was 900, so from here on there is room: each visible pane
        // must be as wide as its text needs.
        for (QLabel* pane : Frame().m_wndStatusBar->findChildren<QLabel*>()) {
            QVERIFY2(!pane->isVisible() || pane->width() >= pane->sizeHint().width(),
                     qPrintable(pane->text()));
        }
        QVERIFY(position->isVisible());

        // The server sends this without being asked. The pane then reports the end of the contest
        // and the title loses its connection mark, while the star stays since the text is still
        // unsaved.
        QVERIFY(server.PushRaw("ARENIKA/1.0 214 OK\n\n"));
        QTRY_COMPARE(connection->text(), QStringLiteral("Contest finished"));
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Untitled* - Kelvara"));
    }

    void editorCommandsByKeys() {
        QVERIFY(Start());
        for (const char* line : {"alpha beta", "Alpha gamma", "alpha"}) {
            Type(line);
            QTest::keyClick(&View(), Qt::Key_Return);
        }
        Type("end");
        // Ctrl+G: the line asked for; beyond the text, its last line.
        boxes->QueueNumber(3);
        QTest::keyClick(&View(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(View().CursorLine(), 3);
        QCOMPARE(Frame().PositionPane()->text(), QStringLiteral("Ln 3, Col 1"));
        boxes->QueueNumber(0);  // cancelled
        QTest::keyClick(&View(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(View().CursorLine(), 3);

        // Ctrl+F, a word, Enter; F3 on from there, round past the end; case ignored
        // until asked for.
        View().moveCursor(QTextCursor::Start);
        QTest::keyClick(&View(), Qt::Key_F, Qt::ControlModifier);
        FindBar* find = Frame().Finder();
        QVERIFY(find->isVisible());
        QVERIFY(find->FindField()->hasFocus());
        test::TypeText(find->FindField(), "alpha");
        QTest::keyClick(find->FindField(), Qt::Key_Return);
        QCOMPARE(View().CursorLine(), 1);
        QCOMPARE(View().textCursor().selectedText(), QStringLiteral("alpha"));
        // The key goes to the editor, although the focus was last in the bar's field, and still
        // repeats the search typed there.
        QTest::keyClick(&View(), Qt::Key_F3);
        QCOMPARE(View().CursorLine(), 2);
        QTest::keyClick(&View(), Qt::Key_F3);
        QCOMPARE(View().CursorLine(), 3);
        QTest::keyClick(&View(), Qt::Key_F3);
        QCOMPARE(View().CursorLine(), 1);
        find->MatchCase()->setChecked(true);
        QTest::keyClick(&View(), Qt::Key_F3);
        QCOMPARE(View().CursorLine(), 3);
        find->FindField()->setText("omega");
        QTest::keyClick(&View(), Qt::Key_F3);
        QCOMPARE(Frame().m_wndStatusBar->currentMessage(), QStringLiteral("Cannot find \"omega\""));

        // Ctrl+H: Replace All in one step, which one Undo takes back.
        find->MatchCase()->setChecked(false);
        QTest::keyClick(&View(), Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(find->ReplaceField()->isVisible());
        find->FindField()->setText("alpha");
        find->ReplaceField()->setText("x");
        // Case is ignored again, so "Alpha" counts as well and there are three replacements. The
        // count is both returned and shown in the status bar.
        QCOMPARE(find->ReplaceAll(), 3);
        QCOMPARE(View().toPlainText(), QStringLiteral("x beta\nx gamma\nx\nend"));
        QCOMPARE(Frame().m_wndStatusBar->currentMessage(), QStringLiteral("Replaced 3"));
        View().undo();
        QCOMPARE(View().toPlainText(), QStringLiteral("alpha beta\nAlpha gamma\nalpha\nend"));
        // The same by keys alone: Tab from the replacement to Replace, to Replace All, and
        // Space presses it.
        find->ReplaceField()->setFocus();
        QTest::keyClick(find->ReplaceField(), Qt::Key_Tab);
        QCOMPARE(qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text(),
                 QStringLiteral("Replace"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text(),
                 QStringLiteral("Replace All"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(View().toPlainText(), QStringLiteral("x beta\nx gamma\nx\nend"));
        View().undo();
        // Escape leaves the bar for the text.
        find->FindField()->setFocus();
        QTest::keyClick(find->FindField(), Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QVERIFY(View().hasFocus());
    }

    // Kelvara's keys, pressed in the editor as a contestant would.
    void contestKeysFromTheEditor() {
        QVERIFY(Start());
        Frame().show();
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        View().setFocus();
        Type("int main() {}");
        // Ctrl+Enter sends; not connected, it offers Connect (No) and types nothing.
        for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            // The list of boxes is not emptied between the two keys, so each round compares with
            // the count it started from.
            const std::size_t before = boxes->Shown().size();
            QTest::keyClick(&View(), enter, Qt::ControlModifier);
            QCOMPARE(boxes->Shown().size(), before + 1);
            QVERIFY(boxes->Shown().back().text.find("Connect now?") != std::string::npos);
        }
        QCOMPARE(View().toPlainText(), QStringLiteral("int main() {}"));
        // Ctrl+Z takes the typing back, Ctrl+Y brings it again.
        QTest::keyClick(&View(), Qt::Key_Z, Qt::ControlModifier);
        // How much typing one undo takes back is left open: the text just has to differ, and one
        // redo has to bring all of it back.
        QVERIFY(View().toPlainText() != QStringLiteral("int main() {}"));
        QTest::keyClick(&View(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(View().toPlainText(), QStringLiteral("int main() {}"));
        // Ctrl+Shift+C opens the Connect dialog.
        bool connectShown = false;
        // The handler is set up before the key press, because the dialog runs its own event loop
        // and would hold the test until someone closed it. Escape closes it without connecting.
        test::WhenModalShown([&](QWidget* dlg) {
            connectShown = dlg->windowTitle() == QStringLiteral("Connect");
            test::PressKey(dlg, Qt::Key_Escape);
        });
        QTest::keyClick(&View(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(connectShown);
        // Ctrl+Shift+H shows and hides the Submissions panel; Ctrl+Shift+L the log.
        // The window is active again once the dialog has gone.
        Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        View().setFocus();
        // The panel's state is read and not assumed, so the two presses are checked as a change
        // and its reversal.
        const bool panel = Frame().Submissions()->isVisibleTo(&Frame());
        QTest::keyClick(&View(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Frame().Submissions()->isVisibleTo(&Frame()), !panel);
        // Showing the panel may move the focus, so the editor gets it back before the next key.
        View().setFocus();
        QTest::keyClick(&View(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Frame().Submissions()->isVisibleTo(&Frame()), panel);
        View().setFocus();
        QTest::keyClick(&View(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(View().LogWindow().isVisible());
        View().LogWindow().hide();
        // None of the key combinations above may leave a character in the text.
        QCOMPARE(View().toPlainText(), QStringLiteral("int main() {}"));
    }

    void printsTheTextToAPdfFile() {
        QVERIFY(Start());
        Type("int main() { return 42; }");
        const std::string pdf = folder->File("out.pdf");
        // The function plays the user in the print dialog: it directs the printer to a PDF file
        // and returns true to accept.
        boxes->QueuePrintDialog([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(Q(pdf));
            return true;
        });
        Frame().FindCommand(kCommandFilePrint)->trigger();
        QCOMPARE(boxes->DialogsAnswered(), 1);
        // "-" makes pdftotext write to its standard output, which RunProcess collects. Finding the
        // line there shows that it was printed as text and not as a picture.
        const test::ProcessResult text =
            test::RunProcess({"/usr/bin/pdftotext", pdf, "-"}, "", folder->Path(), 10s);
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.find("int main() { return 42; }") != std::string::npos, text.out.c_str());
    }

    void startupWithoutSettingsShowsNoWindow_data() {
        // `setup` is either one of the words "none" and "folder" or the contents to write into
        // ini.txt.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<std::string>("text");
        QTest::newRow("no ini.txt") << "none" << std::string("Can not open ini.txt file");
        QTest::newRow("ini.txt a folder") << "folder" << std::string("Can not open ini.txt file");
        QTest::newRow("empty ini.txt") << "" << std::string("Can not read ini.txt file");
        QTest::newRow("host only") << "localhost\n" << std::string("Can not read ini.txt file");
        // 2147483648 is one more than the largest signed 32-bit number, 2147483647, so the value
        // cannot be held as a port in an int.
        QTest::newRow("port out of range") << "localhost 2147483648\n"
                                           << std::string("Can not read ini.txt file");
    }

    void startupWithoutSettingsShowsNoWindow() {
        QFETCH(QString, setup);
        QFETCH(std::string, text);
        if (setup == "folder") {
            std::filesystem::create_directory(folder->File("ini.txt"));
        } else if (setup != "none") {
            folder->Write("ini.txt", setup.toStdString());
        }
        // The program is made here and not by Start(), which would write a good ini.txt over the
        // one under test.
        CKelvaraApp failing;
        QVERIFY(!failing.InitInstance({}));
        QVERIFY(failing.m_pMainWnd == nullptr);
        // A null m_pMainWnd alone would not show a window that was made and then left behind, so
        // the application's own list of windows is searched too.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY(qobject_cast<CMainFrame*>(window) == nullptr);
        }
        QCOMPARE(boxes->Shown().size(), 1u);
        QCOMPARE(boxes->Shown()[0].text, text);
        QCOMPARE(boxes->Shown()[0].caption, std::string("Error"));
        QCOMPARE(boxes->Shown()[0].icon, MessageIcon::Error);
        // The box has no owner because there is no main window yet to own it.
        QVERIFY(boxes->Shown()[0].owner == nullptr);
    }

    void startupOpensTheFileNamedOnTheCommandLine() {
        folder->Write("a.cpp", "int a;\n");
        QVERIFY(Start({Q(folder->File("a.cpp"))}));
        QVERIFY(Frame().isVisible());
        QCOMPARE(app->m_host, std::string("127.0.0.1"));
        QCOMPARE(View().toPlainText(), QStringLiteral("int a;\n"));
        QCOMPARE(Frame().windowTitle(), QStringLiteral("a.cpp - Kelvara"));
        QVERIFY(!Frame().windowIcon().isNull());
        app.reset();

        // A file that cannot be opened ends the start, after telling why.
        QVERIFY(!Start({Q(folder->File("gone.cpp"))}));
        // Start() returned false, but the program object is still there to be asked; cleanup()
        // takes it away.
        QVERIFY(app->m_pMainWnd == nullptr);
        QCOMPARE(boxes->Shown().size(), 1u);
    }

    void aboutShowsTheVersion() {
        QVERIFY(Start());
        QStringList texts;
        QString caption;
        test::WhenModalShown([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            // The texts are collected while the dialog is open, since its labels need not outlive
            // it. A label with a picture adds "(icon)" in place of text.
            for (QLabel* label : dlg->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) texts << label->text();
                if (label->pixmap().isNull() == false) texts << "(icon)";
            }
            test::PressKey(dlg, Qt::Key_Return);
        });
        Frame().FindCommand(kCommandAppAbout)->trigger();
        QCOMPARE(caption, QStringLiteral("About Kelvara"));
        // Sorting makes the comparison independent of the order in which the labels were created.
        texts.sort();
        QCOMPARE(texts, QStringList({"(icon)", "Kelvara Version 1.0"}));
    }

    void withoutADisplayItSaysSoAndEnds() {
        // The real program runs as a process of its own, since a missing display ends it before
        // there is a window to test. QT_QPA_PLATFORM is removed along with the display variables:
        // inherited from this test run, it could let the program start on the offscreen platform.
        const test::ProcessResult result =
            test::RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                              "QT_QPA_PLATFORM", KELVARA_PATH},
                             "", folder->Path(), 20s);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QString::fromStdString(result.err),
                 QStringLiteral("kelvara: needs a display to show its window, and none is set "
                                "(DISPLAY, WAYLAND_DISPLAY)\n"));
        QVERIFY(result.out.empty());
    }
};

// The macro supplies main() with a QApplication and runs the slots. The .moc file is included
// after it because a class with Q_OBJECT that is defined in a .cpp file needs its generated code
// in the same translation unit.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
