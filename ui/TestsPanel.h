#pragma once

#include <QDockWidget>
#include <functional>
#include <map>
#include <string>

#include "client/LocalTests.h"
#include "client/TestFolder.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

namespace judge {
struct Language;
}
class LocalTestController;
class SourceEditor;
class TestComparisonView;

// The dock panel "Tests": the solution's own tests (TestFolder) with the result, CPU
// time and peak memory of each one's last run; buttons to run, cancel, add, duplicate,
// remove and paste a test; the language, time limit, memory limit and comparison flags
// of a run; and below, the test chosen side by side (TestComparisonView) or, after a
// compilation error, the compiler's messages, where Enter or a click on one moves the
// editor's cursor to its line. A run goes beside the window and opens no box; its sum
// goes to Told. User-interface thread only.
class TestsPanel : public QDockWidget {
    Q_OBJECT

  public:
    enum Column { kName, kResult, kTime, kMemory, kColumnCount };
    static constexpr const char* kWaitingText = "\u2026";

    // `editor` is borrowed: the text run and the cursor moved. `automaticKind` tells the
    // judge's language of the text when the panel's choice is "Automatic". The tests of a
    // text never saved are in `dataFolder`.
    TestsPanel(SourceEditor& editor, std::function<std::string()> automaticKind,
               const std::string& dataFolder, QWidget* parent);
    ~TestsPanel() override;

    // The document's file is now `path` (empty: none): its tests are shown.
    void SetSourcePath(const std::string& path);
    // The text was first saved as `path`: the tests it had move beside it.
    void AdoptUnsavedTests();

    // Runs every test on the editor's text, starting over when a run is under way.
    void RunTests();
    void CancelTests();
    bool IsRunning() const;

    const TestFolder& Folder() const { return m_folder; }
    QTreeWidget* List() const { return m_list; }
    QListWidget* CompilerMessages() const { return m_messages; }
    TestComparisonView* Comparison() const { return m_comparison; }
    QLabel* Summary() const { return m_summary; }
    QComboBox* LanguageChoice() const { return m_language; }
    QDoubleSpinBox* TimeLimit() const { return m_timeLimit; }
    QSpinBox* MemoryLimit() const { return m_memoryLimit; }
    QPushButton* CancelButton() const { return m_cancel; }
    // Whether the compiler's messages, not a test, are shown below the list.
    bool ShowsCompilerMessages() const;

  signals:
    // The sum of a run, and what went wrong with a test's file: for the status bar.
    void Told(const QString& text);

  private:
    void Reload(const std::string& select = {});
    // The test chosen in the list, shown below it.
    void ShowChosen();
    // Writes the shown test's input and answer when they were changed.
    void SaveShown();
    std::string ChosenTest() const;
    // The list's row of the test `name`; null when it has none.
    QTreeWidgetItem* ItemOf(const std::string& name) const;
    // A run's result, time and memory in its row.
    static void ShowResult(QTreeWidgetItem& item, const judge::TestRun& run);
    void AddTest(const std::string& input);
    void DuplicateTest();
    void RemoveTest();
    void OnTestFinished(const judge::TestRun& run);
    void OnRunFinished(const LocalTestSummary& summary);
    void GoToMessage(int row);
    // The kind the run compiles with: the panel's choice, else the automatic one.
    std::string LanguageKind() const;
    void Tell(const QString& text);
    void UpdateButtons();

    SourceEditor& m_editor;
    std::function<std::string()> m_automaticKind;
    std::string m_dataFolder;
    std::string m_sourcePath;
    TestFolder m_folder;
    LocalTestController* m_runner;
    // The tests of the run under way or the last one, in its order, and their results.
    std::vector<judge::TestCase> m_runTests;
    std::map<std::string, judge::TestRun> m_results;
    std::string m_shownTest;
    bool m_shownEdited = false;
    // The language of the run under way or last (its kind, its file as the compiler's
    // messages name it); null before any.
    const judge::Language* m_runLanguage = nullptr;

    QPushButton* m_run;
    QPushButton* m_cancel;
    QPushButton* m_add;
    QPushButton* m_duplicate;
    QPushButton* m_remove;
    QPushButton* m_paste;
    QComboBox* m_language;
    QDoubleSpinBox* m_timeLimit;
    QSpinBox* m_memoryLimit;
    QLineEdit* m_flags;
    QTreeWidget* m_list;
    QLabel* m_summary;
    QStackedWidget* m_details;
    TestComparisonView* m_comparison;
    QListWidget* m_messages;
    QTimer* m_saveTimer;
};

}  // namespace kelvara
