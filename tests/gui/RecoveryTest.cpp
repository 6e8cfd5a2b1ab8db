// Unsaved text survives the window's death: the window program typed into, killed with
// kill -9, and started again. The typing runs in a second process of this test, started
// with --type-and-wait, so that the kill is a real one.

#include <signal.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "app/RecoveryKeeper.h"
#include "client/RecoveryStore.h"
#include "platform/MessageBoxRecorder.h"
#include "res/ResourceIds.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"
#include "ui/KelvaraView.h"

using namespace kelvara;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kTyped = "typed";

// Types `text` into the window as a keyboard does, Return for each line feed; a letter
// no key names (Cyrillic) comes as a key press that carries its text, as from a layout.
void Type(QWidget* editor, const QString& text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(editor, Qt::Key_Return);
        } else {
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// The second process: the window on `file` ("-": a new text) with `text` typed at the
// top, then left running with a copy kept every 100 ms, until it is killed.
int TypeAndWait(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString file = QString::fromUtf8(argv[2]);
    CKelvaraApp app;
    if (!app.InitInstance(file == QStringLiteral("-") ? QStringList() : QStringList{file})) {
        return 3;
    }
    CMainFrame& frame = *app.m_pMainWnd;
    frame.Recovery().SetInterval(100ms);
    CKelvaraView& view = *frame.GetActiveView();
    view.setFocus();
    Type(&view, QString::fromUtf8(argv[3]));
    std::fprintf(stderr, "%s\n", kTyped);
    return qapp.exec();
}

std::vector<std::string> CopyFiles(const std::string& folder, const char* suffix = ".copy") {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(suffix)) files.push_back(entry.path().string());
    }
    return files;
}

// True once a copy in `folder` holds `bytes`.
bool CopyHolds(const std::string& folder, const std::string& bytes) {
    return QTest::qWaitFor(
        [&] {
            for (const std::string& file : CopyFiles(folder)) {
                if (test::ReadFile(file).find(bytes) != std::string::npos) return true;
            }
            return false;
        },
        kWaitMs);
}

}  // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> folder;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<CKelvaraApp> app;
    std::string recovery;

    CMainFrame& Frame() { return *app->m_pMainWnd; }
    CKelvaraDoc& Document() { return *Frame().GetActiveDocument(); }

    bool Start() {
        app = std::make_unique<CKelvaraApp>();
        return app->InitInstance({});
    }

    // The window in a process of its own, `typed` typed into `file`, a copy of it kept;
    // `expected` is what the copy holds.
    std::unique_ptr<test::BackgroundProcess> TypeInAnotherProcess(const std::string& file,
                                                                  const QString& typed) {
        auto child = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString(),
                                     "--type-and-wait", file, typed.toStdString()},
            folder->Path());
        if (child->WaitForLine(kTyped, std::chrono::milliseconds(kWaitMs)).empty()) {
            qWarning("the typing window: %s", child->ErrorOutput().c_str());
            return nullptr;
        }
        return child;
    }

    std::size_t Choices() const {
        std::size_t count = 0;
        for (const ShownMessageBox& box : boxes->Shown()) count += box.choices.empty() ? 0 : 1;
        return count;
    }

  private slots:
    void init() {
        folder = std::make_unique<test::TempDir>(true);
        folder->Write("ini.txt", "127.0.0.1\n4000\n");
        boxes = std::make_unique<MessageBoxRecorder>();
        recovery = RecoveryFolder();
        std::filesystem::remove_all(recovery);
    }

    void cleanup() {
        app.reset();
        boxes.reset();
        folder.reset();
    }

    void killedAfterTyping_data() {
        QTest::addColumn<QByteArray>("file");  // the file's bytes; null: a new text
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");  // the file after Restore and Save
        QTest::newRow("UTF-8") << QByteArray("int main() {}\n") << QString::fromUtf8("// привет\n")
                               << QByteArray(
                                      "// \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"
                                      "int main() {}\n");
        QTest::newRow("Windows-1251, CR LF")
            << QByteArray("\xEF\xF0\xE8\xE2\xE5\xF2\r\nint main() {}\r\n")
            << QString::fromUtf8("// ещё\n")
            << QByteArray("// \xE5\xF9\xB8\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\nint main() {}\r\n");
        QTest::newRow("a new text") << QByteArray() << QString::fromUtf8("новый\nтекст")
                                    << QByteArray(
                                           "\xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9\n"
                                           "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82");
    }

    void killedAfterTyping() {
        QFETCH(QByteArray, file);
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        const std::string path = folder->File("solution.cpp");
        if (!file.isNull()) folder->Write("solution.cpp", file.toStdString());
        auto child = TypeInAnotherProcess(file.isNull() ? "-" : path, typed);
        QVERIFY(child != nullptr);
        QVERIFY(CopyHolds(recovery, expected.toStdString()));

        // A window that runs keeps its copy: another one offers nothing.
        QVERIFY(Start());
        QCOMPARE(Choices(), std::size_t{0});
        app.reset();

        child->Stop(SIGKILL);
        boxes->QueueChoice(0);  // Restore
        QVERIFY(Start());
        QCOMPARE(Choices(), std::size_t{1});
        const ShownMessageBox offer = boxes->Shown().back();
        QCOMPARE(offer.choices,
                 (std::vector<std::string>{"Restore", "Discard", "Show Differences"}));
        QVERIFY2(offer.text.find(file.isNull() ? "a new text" : path) != std::string::npos,
                 offer.text.c_str());
        QVERIFY(Document().IsModified());
        QCOMPARE(Document().GetPathName().toStdString(), file.isNull() ? std::string() : path);
        const std::string saved = file.isNull() ? folder->File("new.txt") : path;
        if (file.isNull()) boxes->QueueFileName(QString::fromStdString(saved));
        Frame().OnCmdMsg(kCommandFileSave);
        QVERIFY(!Document().IsModified());
        QCOMPARE(QByteArray::fromStdString(test::ReadFile(saved)), expected);
        // Saved: no copy is left, the restored one included.
        QVERIFY(CopyFiles(recovery).empty());
    }

    // Show Differences shows the copy against the file, then the offer again; Discard
    // throws the copy away and leaves the window as it started.
    void showDifferencesThenDiscard() {
        folder->Write("a.cpp", "int main() {}\n");
        auto child = TypeInAnotherProcess(folder->File("a.cpp"), QStringLiteral("// added\n"));
        QVERIFY(child != nullptr);
        QVERIFY(CopyHolds(recovery, "// added\nint main"));
        child->Stop(SIGKILL);
        boxes->QueueChoice(2);  // Show Differences
        boxes->QueueChoice(1);  // Discard
        QVERIFY(Start());
        const std::vector<ShownMessageBox> shown = boxes->Shown();
        QCOMPARE(shown.size(), std::size_t{3});
        QVERIFY(!shown[0].choices.empty());
        const std::string& differences = shown[1].text;
        QVERIFY2(differences.find("+// added\n") != std::string::npos, differences.c_str());
        QVERIFY2(differences.find(" int main() {}\n") != std::string::npos, differences.c_str());
        QVERIFY2(differences.find("(saved)") != std::string::npos, differences.c_str());
        QVERIFY(!shown[2].choices.empty());
        QVERIFY(!Document().IsModified());
        QCOMPARE(Document().GetPathName(), QString());
        QVERIFY(CopyFiles(recovery).empty());
        QVERIFY(CopyFiles(recovery, ".lock").empty());
        app.reset();
        QVERIFY(Start());
        QCOMPARE(Choices(), std::size_t{2});  // nothing more is offered
    }

    // The copy lives only while the text has unsaved changes: a save removes it, and so
    // does a clean exit, whether the changes were saved or not.
    void noCopyOutlivesTheChanges_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("closed without saving") << false;
    }

    void noCopyOutlivesTheChanges() {
        QFETCH(bool, save);
        folder->Write("a.cpp", "x\n");
        app = std::make_unique<CKelvaraApp>();
        QVERIFY(app->InitInstance({QString::fromStdString(folder->File("a.cpp"))}));
        Frame().Recovery().SetInterval(20ms);
        Type(Frame().GetActiveView(), QStringLiteral("y"));
        QVERIFY(CopyHolds(recovery, "yx\n"));
        if (save) {
            Frame().OnCmdMsg(kCommandFileSave);
            Frame().Recovery().Flush();
            QVERIFY(CopyFiles(recovery).empty());
            Type(Frame().GetActiveView(), QStringLiteral("z"));
            QVERIFY(CopyHolds(recovery, "yzx\n"));
        }
        boxes->QueueAnswer(MessageResult::No);  // Save changes? No
        QVERIFY(Frame().close());
        app.reset();
        QVERIFY(CopyFiles(recovery).empty());
        QVERIFY(CopyFiles(recovery, ".lock").empty());
        QCOMPARE(test::ReadFile(folder->File("a.cpp")), std::string(save ? "yx\n" : "x\n"));
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--type-and-wait") == 0) return TypeAndWait(argc, argv);
    QApplication qapp(argc, argv);
    RecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RecoveryTest.moc"
