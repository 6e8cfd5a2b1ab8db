/*
 * Builds the dock panel that lists a solution's tests, runs them through the controller and shows
 * one test or the compiler's messages beside the list. Tests live in the folder object and rows
 * are rebuilt from it, while results are kept by test name and so outlive a rebuild. An edit marks
 * the shown test as changed; it is written by a timer or before an action that changes the folder,
 * the list or the run. A run first copies its list of tests, because the controller reports
 * results by number and the panel turns them back into names. Errors and sums go to the summary
 * label and the Told signal.
 */
#include "ui/TestsPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "judge/CompilerMessages.h"
#include "judge/Language.h"
#include "judge/SolutionJudge.h"
#include "ui/LocalTestController.h"
#include "ui/SourceEditor.h"
#include "ui/TestComparisonView.h"

namespace kelvara {
namespace {

// How long typing in a test waits before it is written: every key would be a write.
constexpr int kSaveDelayMilliseconds = 400;
// The pages below the list.
constexpr int kTestPage = 0;
// Both values are the indexes at which the constructor inserts the pages into the stacked widget,
// so they must stay 0 and 1 in the order of insertion.
constexpr int kMessagesPage = 1;
const QColor kPassedColour(0, 128, 0);
const QColor kFailedColour(192, 0, 0);

// The object name lets the button be found with findChild or a style sheet. With auto-default off,
// Enter pressed elsewhere in a dialog would not press it.
QPushButton* MakeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Milliseconds become seconds with two decimals: 1500 gives 1500 / 1000 = "1.50 s".
QString TimeText(std::chrono::milliseconds cpu) {
    return QString::number(static_cast<double>(cpu.count()) / 1000.0, 'f', 2) +
           QStringLiteral(" s");
}

// Bytes become MiB with one decimal: 1572864 / 1048576 gives "1.5 MiB".
QString MemoryText(std::int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MiB");
}

}  // namespace

// Starts on the folder of a text never saved, since no source path is known yet. SetSourcePath
// later changes to the folder of a file.
TestsPanel::TestsPanel(SourceEditor& editor, std::function<std::string()> automaticKind,
                       const std::string& dataFolder, QWidget* parent)
    : QDockWidget(QStringLiteral("Tests"), parent),
      m_editor(editor),
      m_automaticKind(std::move(automaticKind)),
      m_dataFolder(dataFolder),
      m_folder(TestFolder::FolderFor({}, dataFolder)),
      m_runner(new LocalTestController(this)) {
    // QMainWindow::saveState and restoreState recognise a dock by its object name, so changing
    // this name loses its saved place.
    setObjectName(QStringLiteral("TestsPanel"));
    auto* body = new QWidget(this);
    auto* splitter = new QSplitter(Qt::Horizontal, body);

    auto* left = new QWidget(splitter);
    // Two rows of three: the panel shares the window's width with a test side by side.
    auto* buttons = new QGridLayout;
    m_run = MakeButton(QStringLiteral("&Run"), QStringLiteral("RunTests"), left);
    m_cancel = MakeButton(QStringLiteral("Ca&ncel"), QStringLiteral("CancelTests"), left);
    m_add = MakeButton(QStringLiteral("A&dd"), QStringLiteral("AddTest"), left);
    m_duplicate = MakeButton(QStringLiteral("D&uplicate"), QStringLiteral("DuplicateTest"), left);
    m_remove = MakeButton(QStringLiteral("Re&move"), QStringLiteral("RemoveTest"), left);
    m_paste = MakeButton(QStringLiteral("&Paste"), QStringLiteral("PasteTest"), left);
    m_paste->setToolTip(QStringLiteral("A new test whose input is the text on the clipboard"));
    int place = 0;
    // The order here, not that of creation, sets the grid: places 0 to 2 fill the first row (Run,
    // Cancel, Paste) and 3 to 5 the second, as 4 / 3 = 1 and 4 % 3 = 1 put Duplicate in its
    // middle.
    for (QPushButton* button : {m_run, m_cancel, m_paste, m_add, m_duplicate, m_remove}) {
        buttons->addWidget(button, place / 3, place % 3);
        ++place;
    }

    m_language = new QComboBox(left);
    m_language->setObjectName(QStringLiteral("TestLanguage"));
    // The empty data is what marks the automatic choice: LanguageKind asks the callback when it
    // reads an empty kind here.
    m_language->addItem(QStringLiteral("Automatic"), QString());
    for (const std::string& kind : judge::LanguageKinds()) {
        // Dereferenced without a check, so each kind that LanguageKinds lists must be one that
        // FindLanguage knows.
        const judge::Language& language = *judge::FindLanguage(kind);
        std::string missing;
        QString text = QString::fromStdString(kind);
        // A language whose tools are absent stays in the list and can be chosen. Only its text
        // gets the note; the item's data remains the bare kind that a run needs.
        if (!judge::ToolsPresent(language, missing)) {
            text += QStringLiteral(" (not installed: Debian package %1)")
                        .arg(QString::fromStdString(language.package));
        }
        m_language->addItem(text, QString::fromStdString(kind));
    }
    m_language->setToolTip(
        QStringLiteral("Automatic: the language of the file's extension, else of the "
                       "compiler chosen last in Send"));
    m_timeLimit = new QDoubleSpinBox(left);
    m_timeLimit->setObjectName(QStringLiteral("TestTimeLimit"));
    // Range and decimals are set before the value, because a spin box clamps and rounds a value to
    // those in force when it is set.
    m_timeLimit->setRange(0.1, judge::kMaxTimeLimitSeconds);
    m_timeLimit->setDecimals(1);
    m_timeLimit->setSingleStep(0.5);
    m_timeLimit->setSuffix(QStringLiteral(" s"));
    m_timeLimit->setValue(LocalTestLimits::kDefaultTimeLimitSeconds);
    m_memoryLimit = new QSpinBox(left);
    m_memoryLimit->setObjectName(QStringLiteral("TestMemoryLimit"));
    m_memoryLimit->setRange(16, static_cast<int>(LocalTestLimits::kMaxMemoryMiB));
    m_memoryLimit->setSingleStep(64);
    m_memoryLimit->setSuffix(QStringLiteral(" MiB"));
    m_memoryLimit->setValue(static_cast<int>(LocalTestLimits::kDefaultMemoryMiB));
    m_flags = new QLineEdit(left);
    m_flags->setObjectName(QStringLiteral("TestFlags"));
    m_flags->setPlaceholderText(QStringLiteral("as problem.yaml's validator_flags"));
    m_list = new QTreeWidget(left);
    m_list->setObjectName(QStringLiteral("TestList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Test"), QStringLiteral("Result"),
                             QStringLiteral("Time"), QStringLiteral("Memory")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_summary = new QLabel(left);
    m_summary->setObjectName(QStringLiteral("TestSummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addLayout(buttons);
    auto* flags = new QHBoxLayout;
    auto* flagsLabel = new QLabel(QStringLiteral("Fla&gs:"), left);
    flagsLabel->setBuddy(m_flags);
    flags->addWidget(flagsLabel);
    flags->addWidget(m_flags, 1);
    leftLayout->addLayout(flags);
    leftLayout->addWidget(m_list, 1);
    leftLayout->addWidget(m_summary);

    // The run's settings in one row above the test it shows.
    auto* right = new QWidget(splitter);
    auto* settings = new QHBoxLayout;
    const std::pair<const char*, QWidget*> fields[] = {
        {"&Language:", m_language}, {"T&ime:", m_timeLimit}, {"Memor&y:", m_memoryLimit}};
    // The three fields were created as children of the left side, so they are moved to the right
    // one, whose layout places them. The buddy makes the label's Alt key focus its field.
    for (const auto& [text, field] : fields) {
        auto* label = new QLabel(QString::fromLatin1(text), right);
        label->setBuddy(field);
        field->setParent(right);
        settings->addWidget(label);
        settings->addWidget(field);
    }
    settings->addStretch();
    m_details = new QStackedWidget(right);
    m_comparison = new TestComparisonView(m_details);
    m_messages = new QListWidget(m_details);
    m_messages->setObjectName(QStringLiteral("CompilerMessages"));
    m_messages->setFont(m_comparison->OutputView()->font());
    m_details->insertWidget(kTestPage, m_comparison);
    m_details->insertWidget(kMessagesPage, m_messages);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(settings);
    rightLayout->addWidget(m_details, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width is shared one part to the list and three to the test beside it.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);
    setWidget(body);

    // Each start of a running timer begins its wait anew, so a burst of typing is one write: keys
    // at 0, 100 and 300 ms lead to a write at 700 ms.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMilliseconds);
    connect(m_saveTimer, &QTimer::timeout, this, &TestsPanel::SaveShown);
    // The flag is what SaveShown tests; without it the timer would fire and nothing would be
    // written.
    connect(m_comparison, &TestComparisonView::Edited, this, [this] {
        m_shownEdited = true;
        m_saveTimer->start();
    });
    connect(m_run, &QPushButton::clicked, this, &TestsPanel::RunTests);
    connect(m_cancel, &QPushButton::clicked, this, &TestsPanel::CancelTests);
    connect(m_add, &QPushButton::clicked, this, [this] { AddTest({}); });
    connect(m_duplicate, &QPushButton::clicked, this, &TestsPanel::DuplicateTest);
    connect(m_remove, &QPushButton::clicked, this, &TestsPanel::RemoveTest);
    connect(m_paste, &QPushButton::clicked, this,
            [this] { AddTest(QGuiApplication::clipboard()->text().toStdString()); });
    // When this signal comes the list already has its new current row, but m_shownTest still names
    // the old test. Saving must therefore come first: ShowChosen drops the edit mark and replaces
    // the texts.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        SaveShown();
        ShowChosen();
    });
    // Enter gives itemActivated and a click gives itemClicked. On platforms where one click also
    // activates, both arrive, which does no harm as the second jump goes to the same place.
    connect(m_messages, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { GoToMessage(m_messages->row(item)); });
    connect(m_messages, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { GoToMessage(m_messages->row(item)); });
    connect(m_runner, &LocalTestController::TestFinished, this, &TestsPanel::OnTestFinished);
    connect(m_runner, &LocalTestController::RunFinished, this, &TestsPanel::OnRunFinished);
    // Comes last, as it uses the list, the comparison, the buttons and the runner made above.
    Reload();
}

// Writes an edit whose delay has not yet run out. The child widgets still exist here, since
// QWidget deletes them only after this body.
TestsPanel::~TestsPanel() {
    SaveShown();
}

// The shown test is saved before m_folder is replaced, because SaveShown writes through m_folder
// and would otherwise put the text in the new file's folder. Results are dropped as they are kept
// by name alone, and two folders may hold tests of the same name.
void TestsPanel::SetSourcePath(const std::string& path) {
    if (path == m_sourcePath && !m_folder.Path().empty()) return;
    SaveShown();
    m_sourcePath = path;
    m_folder = TestFolder(TestFolder::FolderFor(path, m_dataFolder));
    m_results.clear();
    // The last run was of another file's tests.
    m_summary->clear();
    m_messages->clear();
    Reload();
}

// Must follow SetSourcePath for the saved file: until then m_folder is itself the folder of
// unsaved tests, the two paths are equal and nothing moves. The list is reloaded even after a
// failed move, so it shows what the folder now holds.
void TestsPanel::AdoptUnsavedTests() {
    SaveShown();
    TestFolder unsaved(TestFolder::FolderFor({}, m_dataFolder));
    if (unsaved.Path() == m_folder.Path() || unsaved.List().empty()) return;
    if (!unsaved.MoveTo(m_folder)) Tell(QString::fromStdString(unsaved.LastError()));
    Reload();
}

bool TestsPanel::IsRunning() const {
    return m_runner->IsRunning();
}

// Rebuilds the rows from the folder and chooses `select`, else the test chosen before, else the
// first. It does not save: callers write or discard a pending edit beforehand, since ShowChosen at
// the end drops the edit mark.
void TestsPanel::Reload(const std::string& select) {
    // Read before the list is cleared, as the chosen name comes from the current row.
    const std::string keep = select.empty() ? ChosenTest() : select;
    m_shownTest.clear();
    // Clearing and choosing would raise currentItemChanged, and its handler would save and show
    // tests while the list is half built. ShowChosen is called directly below instead.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    QTreeWidgetItem* chosen = nullptr;
    for (const judge::TestCase& test : m_folder.List()) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kName, QString::fromStdString(test.name));
        item->setData(kName, Qt::UserRole, QString::fromStdString(test.name));
        const auto result = m_results.find(test.name);
        if (result != m_results.end()) ShowResult(*item, result->second);
        if (test.name == keep) chosen = item;
    }
    if (!m_folder.LastError().empty()) Tell(QString::fromStdString(m_folder.LastError()));
    // An empty list gives null here, which leaves no current row, and ShowChosen then clears the
    // comparison.
    if (chosen == nullptr) chosen = m_list->topLevelItem(0);
    m_list->setCurrentItem(chosen);
    ShowChosen();
    UpdateButtons();
}

// Compares the name stored as the row's data, not its visible text, so the text can change without
// breaking the search.
QTreeWidgetItem* TestsPanel::ItemOf(const std::string& name) const {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->data(kName, Qt::UserRole).toString().toStdString() == name) return item;
    }
    return nullptr;
}

// Green is for Ok alone; any other outcome is red. The reason is found in the tooltip of the
// result.
void TestsPanel::ShowResult(QTreeWidgetItem& item, const judge::TestRun& run) {
    item.setText(kResult, QString::fromLatin1(OutcomeText(run)));
    item.setForeground(kResult, run.outcome == judge::Outcome::Ok ? kPassedColour : kFailedColour);
    item.setToolTip(kResult, QString::fromStdString(run.reason));
    item.setText(kTime, TimeText(run.cpu));
    item.setText(kMemory, MemoryText(run.peakMemoryBytes));
}

// An empty string means that no row is chosen, and callers test for that before they touch the
// folder.
std::string TestsPanel::ChosenTest() const {
    const QTreeWidgetItem* item = m_list->currentItem();
    return item == nullptr ? std::string()
                           : item->data(kName, Qt::UserRole).toString().toStdString();
}

// Fills the comparison from the folder and adds the last run's result when there is one. It also
// leaves the page of compiler messages. A pending edit is dropped here, so save before calling it.
void TestsPanel::ShowChosen() {
    m_saveTimer->stop();
    m_shownEdited = false;
    m_shownTest = ChosenTest();
    m_details->setCurrentIndex(kTestPage);
    if (m_shownTest.empty()) {
        m_comparison->Clear();
        UpdateButtons();
        return;
    }
    std::string input, answer;
    if (!m_folder.Read(m_shownTest, input, answer))
        Tell(QString::fromStdString(m_folder.LastError()));
    m_comparison->ShowTest(input, answer);
    const auto result = m_results.find(m_shownTest);
    if (result != m_results.end()) m_comparison->ShowRun(result->second);
    UpdateButtons();
}

// Writes under m_shownTest rather than the list's current name, since during a change of row the
// list is already on the next test. Does nothing without an edit, so calling it before any action
// is cheap.
void TestsPanel::SaveShown() {
    m_saveTimer->stop();
    if (!m_shownEdited || m_shownTest.empty()) return;
    m_shownEdited = false;
    if (!m_folder.Write(m_shownTest, m_comparison->Input(), m_comparison->Answer())) {
        Tell(QString::fromStdString(m_folder.LastError()));
    }
}

// The new test starts with an empty answer. An empty name from the folder means failure, and the
// list then stays as it was. Focus is set after Reload so that typing goes into the new test's
// input.
void TestsPanel::AddTest(const std::string& input) {
    SaveShown();
    const std::string name = m_folder.Add(input, {});
    if (name.empty()) {
        Tell(QString::fromStdString(m_folder.LastError()));
        return;
    }
    Reload(name);
    m_details->setCurrentIndex(kTestPage);
    m_comparison->InputEdit()->setFocus(Qt::OtherFocusReason);
}

void TestsPanel::DuplicateTest() {
    // The folder is given only a name to copy, so text typed in the last moments must be written
    // first to be part of the copy.
    SaveShown();
    if (ChosenTest().empty()) return;
    const std::string name = m_folder.Duplicate(ChosenTest());
    if (name.empty()) {
        Tell(QString::fromStdString(m_folder.LastError()));
        return;
    }
    Reload(name);
}

void TestsPanel::RemoveTest() {
    const std::string name = ChosenTest();
    if (name.empty()) return;
    // The pending edit is discarded, not saved: a later write would bring back files under the
    // removed name.
    m_saveTimer->stop();
    m_shownEdited = false;
    if (!m_folder.Remove(name)) Tell(QString::fromStdString(m_folder.LastError()));
    // Otherwise a later test given the same name would show this one's result.
    m_results.erase(name);
    // The next test takes the removed one's place.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    Reload();
    // Reload no longer finds the name and chooses the first row, so the place is restored here.
    // Removing row 2 of three leaves two rows, and min(2, 1) chooses row 1. After the sole test is
    // removed the index is -1, which gives null and no choice.
    m_list->setCurrentItem(m_list->topLevelItem(std::min(row, m_list->topLevelItemCount() - 1)));
}

// Without an automatic callback the result is an empty kind.
std::string TestsPanel::LanguageKind() const {
    const std::string chosen = m_language->currentData().toString().toStdString();
    return chosen.empty() && m_automaticKind ? m_automaticKind() : chosen;
}

// Checks the text, the tests and the flags before anything of the last run is cleared, so a
// refused run leaves the earlier results in view. Saving comes first so that the folder holds what
// was just typed.
void TestsPanel::RunTests() {
    SaveShown();
    LocalTestRequest request;
    std::string offending;
    if (!m_editor.SourceText(request.source, &offending)) {
        Tell(QStringLiteral("The text cannot be run: %1 has no form in the file's encoding")
                 .arg(QString::fromStdString(offending)));
        return;
    }
    request.languageKind = LanguageKind();
    request.tests = m_folder.List();
    if (request.tests.empty()) {
        Tell(QStringLiteral("No tests yet: Add or Paste one, or put NAME.in and NAME.ans in %1")
                 .arg(QString::fromStdString(m_folder.Path())));
        return;
    }
    request.limits.timeLimitSeconds = m_timeLimit->value();
    request.limits.memoryMiB = m_memoryLimit->value();
    std::string error;
    if (!judge::ParseValidatorFlags(m_flags->text().toStdString(), request.flags, error)) {
        Tell(QStringLiteral("Flags: %1").arg(QString::fromStdString(error)));
        return;
    }
    // A text never saved has no folder of its own to add; the tests' folder is added in either
    // case.
    if (!m_sourcePath.empty()) {
        request.guardedFolders.push_back(
            std::filesystem::path(m_sourcePath).parent_path().string());
    }
    request.guardedFolders.push_back(m_folder.Path());
    // May be null for an unknown kind, which OnRunFinished allows for.
    m_runLanguage = judge::FindLanguage(request.languageKind);

    // Copied because the request is moved into the runner below. OnTestFinished needs this order
    // to turn a number into a name, even if the list changes during the run.
    m_runTests = request.tests;
    m_results.clear();
    m_messages->clear();
    m_details->setCurrentIndex(kTestPage);
    Reload();
    // Set after Reload, which makes new rows and would lose the marks.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        m_list->topLevelItem(i)->setText(kResult, QString::fromUtf8(kWaitingText));
    }
    m_summary->setText(
        QStringLiteral("Running %1 on %2 %3\u2026")
            .arg(QString::fromStdString(request.languageKind))
            .arg(request.tests.size())
            .arg(request.tests.size() == 1 ? QStringLiteral("test") : QStringLiteral("tests")));
    // Started last, so that the run's tests, language and empty results are in place before its
    // signals are handled.
    m_runner->Start(std::move(request));
    UpdateButtons();
}

void TestsPanel::CancelTests() {
    m_runner->Cancel();
}

// Numbers count from 1, so test 3 is index 2. A number of 0 would become -1 and, cast to an
// unsigned type, a huge index that the range check rejects.
void TestsPanel::OnTestFinished(const judge::TestRun& run) {
    const std::size_t index = static_cast<std::size_t>(run.number - 1);
    if (index >= m_runTests.size()) return;
    const std::string& name = m_runTests[index].name;
    m_results[name] = run;
    // The row may be gone if the test was removed while the run went on.
    if (QTreeWidgetItem* item = ItemOf(name)) ShowResult(*item, run);
    if (name == m_shownTest) m_comparison->ShowRun(run);
}

void TestsPanel::OnRunFinished(const LocalTestSummary& summary) {
    // Which language was used, however it was chosen.
    QString text = QString::fromStdString(SummaryText(summary));
    if (m_runLanguage != nullptr) {
        text = QString::fromStdString(m_runLanguage->kind) + QStringLiteral(": ") + text;
    }
    m_summary->setText(text);
    // Rows still waiting got no result, for instance when compilation failed, and their mark is
    // taken away.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->text(kResult) == QString::fromUtf8(kWaitingText))
            item->setText(kResult, QString());
    }
    // A run that failed in itself or was cancelled takes the other branch, so its output is not
    // presented as the compiler's messages.
    if (summary.judgement.outcome == judge::Outcome::CompilationError &&
        !summary.judgement.failed && !summary.judgement.cancelled) {
        for (const judge::CompilerMessage& message : judge::ReadCompilerMessages(
                 summary.judgement.compilerOutput,
                 m_runLanguage != nullptr ? m_runLanguage->sourceName : std::string(),
                 std::filesystem::path(m_sourcePath).filename().string())) {
            auto* item = new QListWidgetItem(QString::fromStdString(message.text), m_messages);
            // Line and column travel with the item under two data roles, and GoToMessage reads
            // them back from the same two.
            item->setData(Qt::UserRole, message.line);
            item->setData(Qt::UserRole + 1, message.column);
        }
        m_details->setCurrentIndex(kMessagesPage);
        // The first message that names a line is where the contestant looks first.
        for (int i = 0; i < m_messages->count(); ++i) {
            // A line of 0 marks a message without a place. Choosing a row in code raises neither a
            // click nor an activation, so the editor's cursor stays where it is.
            if (m_messages->item(i)->data(Qt::UserRole).toInt() > 0) {
                m_messages->setCurrentRow(i);
                break;
            }
        }
    } else {
        // The first failed test is shown, so its difference is in sight.
        for (const judge::TestCase& test : m_runTests) {
            // Goes in the run's order and passes over tests that have no result, as after a
            // cancel. Choosing the row raises currentItemChanged, which saves any edit and shows
            // the failed test.
            const auto result = m_results.find(test.name);
            if (result == m_results.end() || result->second.outcome == judge::Outcome::Ok) continue;
            if (QTreeWidgetItem* item = ItemOf(test.name)) m_list->setCurrentItem(item);
            break;
        }
    }
    UpdateButtons();
    emit Told(text);
}

bool TestsPanel::ShowsCompilerMessages() const {
    return m_details->currentIndex() == kMessagesPage;
}

// Ignores a missing row and a message without a line. A line without a column goes to column 1,
// since max(1, 0) is 1.
void TestsPanel::GoToMessage(int row) {
    const QListWidgetItem* item = m_messages->item(row);
    if (item == nullptr) return;
    const int line = item->data(Qt::UserRole).toInt();
    if (line <= 0) return;
    m_editor.GoToLine(line, std::max(1, item->data(Qt::UserRole + 1).toInt()));
    m_editor.setFocus(Qt::OtherFocusReason);
}

void TestsPanel::Tell(const QString& text) {
    m_summary->setText(text);
    emit Told(text);
}

// Run is left out as it may be pressed during a run, which then starts over. Called after each
// change of the choice or of the running state that the panel handles.
void TestsPanel::UpdateButtons() {
    const bool chosen = !ChosenTest().empty();
    m_cancel->setEnabled(m_runner->IsRunning());
    m_duplicate->setEnabled(chosen);
    m_remove->setEnabled(chosen);
}

}  // namespace kelvara
