/*
 * Keeps a list widget in step with the recorded submissions and opens the source behind a row.
 * Each Changed signal leads to Reload, which drops rows whose id is gone, inserts new ones and has
 * Show rewrite the texts and colours of each row. The ids and compiler bytes that Show stores in
 * the items are what Reload later matches rows by and what ShowSource looks the source up with, so
 * both depend on Show having filled the row.
 */
#include "ui/SubmissionsPanel.h"

#include <QBrush>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "platform/NarrowText.h"
#include "res/Languages.h"
#include "res/ScoreboardCells.h"
#include "res/SubmissionTexts.h"
#include "ui/SourceEditor.h"
#include "ui/SourceWindow.h"
#include "ui/SubmissionTracker.h"
#include "ui/TasksDlg.h"

namespace kelvara {
namespace {

constexpr const char* kTitle = "Submissions";
// In the order of Column, one header for each value before kColumnCount.
constexpr const char* kHeaders[] = {"Time", "No.", "Task", "Compiler", "Verdict"};
constexpr const char* kTimeFormat = "HH:mm:ss";
constexpr const char* kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
// A task's title is cut to this many characters; the tooltip has it whole.
constexpr int kTaskCharacters = 18;
// The solution's id on the time column, the compiler's id and name (as the server wrote
// them) on the compiler column.
constexpr int kIdRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

// A verdict's colours are the standings' colours of the same outcome.
const CellStyle* StyleOfState(SubmissionState state) {
    switch (state) {
        case SubmissionState::Accepted:
            return &StyleOf(CellKind::Solved);
        case SubmissionState::Rejected:
            return &StyleOf(CellKind::Rejected);
        case SubmissionState::Waiting:
            return &StyleOf(CellKind::Pending);
        // Null stands for no colours of its own: Show then gives the cell empty brushes.
        case SubmissionState::SolvedEarlier:
        case SubmissionState::AnswerLost:
        case SubmissionState::NotSent:
            return nullptr;
    }
    return nullptr;
}

// The time of day for today's solutions, with the date for older ones.
QString TimeText(std::int64_t seconds) {
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds);
    // Both dates are in local time, and the choice is made when the row is shown: a row gains its
    // date only at a Reload after midnight.
    const bool today = moment.date() == QDate::currentDate();
    return moment.toString(QString::fromLatin1(today ? kTimeFormat : kDateTimeFormat));
}

}  // namespace

SubmissionsPanel::SubmissionsPanel(SubmissionTracker& tracker, SourceEditor& editor,
                                   QWidget* parent)
    : QDockWidget(QString::fromLatin1(kTitle), parent),
      m_tracker(tracker),
      m_editor(editor),
      m_problem(new QLabel),
      m_list(new QTreeWidget) {
    // QMainWindow::saveState and restoreState know a dock by its object name, so a changed name
    // loses its stored place.
    setObjectName(QStringLiteral("SubmissionsPanel"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_list->setColumnCount(kColumnCount);
    QStringList headers;
    for (const char* header : kHeaders) headers << QString::fromLatin1(header);
    m_list->setHeaderLabels(headers);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // The verdict column is as wide as its texts, never cut at the panel's first width;
    // a narrow panel scrolls instead.
    m_list->header()->setStretchLastSection(false);
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { ShowSource(m_list->indexOfTopLevelItem(item)); });

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_problem);
    layout->addWidget(m_list, 1);
    setWidget(content);
    connect(&m_tracker, &SubmissionTracker::Changed, this, &SubmissionsPanel::Reload);
    Reload();
}

void SubmissionsPanel::Reload() {
    const std::vector<SubmissionRecord> records = m_tracker.List();
    m_problem->setText(m_tracker.Problem());
    m_problem->setVisible(!m_tracker.Problem().isEmpty());
    std::set<std::int64_t> listed;
    for (const SubmissionRecord& record : records) listed.insert(record.id);
    const auto idOf = [](const QTreeWidgetItem* item) {
        return static_cast<std::int64_t>(item->data(kTime, kIdRole).toLongLong());
    };
    // Solutions that are gone (a send that did not leave) go from the list.
    for (int row = m_list->topLevelItemCount() - 1; row >= 0; --row) {
        // Going from the last row up keeps the rows still to be checked at their numbers;
        // takeTopLevelItem hands over ownership, hence the delete.
        if (listed.count(idOf(m_list->topLevelItem(row))) == 0)
            delete m_list->takeTopLevelItem(row);
    }
    // The rest keep their order, newest first: a new solution is put where it belongs.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int row = static_cast<int>(i);
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        // With rows 7, 5 and records 8, 7, 5, row 0 holds 7, so 8 is inserted there and 7 moves to
        // row 1, where the next step finds it. This works because gone rows were removed first and
        // the others stand in the records' order.
        if (item == nullptr || idOf(item) != records[i].id) {
            item = new QTreeWidgetItem;
            m_list->insertTopLevelItem(row, item);
        }
        Show(*item, records[i]);
    }
    for (int column = 0; column < kColumnCount; ++column) m_list->resizeColumnToContents(column);
}

void SubmissionsPanel::Show(QTreeWidgetItem& item, const SubmissionRecord& record) {
    item.setData(kTime, kIdRole, QVariant::fromValue<qint64>(record.id));
    item.setText(kTime, TimeText(record.sentAt));
    item.setToolTip(kTime, QDateTime::fromSecsSinceEpoch(record.sentAt)
                               .toString(QString::fromLatin1(kDateTimeFormat)));
    item.setText(kNumber, QString::fromLatin1(record.serverId));
    item.setTextAlignment(kNumber, Qt::AlignRight | Qt::AlignVCenter);
    const QString task = FromNarrow(CTasksDlg::LineOf({record.taskId, record.taskName}));
    // A title of 25 characters becomes its first 17 and the ellipsis, 18 in all; one of exactly 18
    // stays whole.
    item.setText(kTask, task.size() > kTaskCharacters
                            ? task.left(kTaskCharacters - 1) + QChar(0x2026)
                            : task);
    item.setToolTip(kTask, task);
    item.setText(kCompiler, FromNarrow(record.compilerName));
    // Kept as bytes, so that ShowSource gets back exactly what the record held, without a
    // conversion to text and back.
    item.setData(kCompiler, kIdRole, QByteArray::fromStdString(record.compilerId));
    item.setData(kCompiler, kNameRole, QByteArray::fromStdString(record.compilerName));
    const SubmissionState state = record.State();
    item.setText(kVerdict, state == SubmissionState::Waiting ? QString::fromUtf8(kWaitingText)
                                                             : FromNarrow(StateText(record)));
    const CellStyle* style = StyleOfState(state);
    // Rows are reused, so an empty brush is set where there is no style: otherwise a row going
    // from Waiting to AnswerLost would keep the pending colours.
    item.setBackground(kVerdict,
                       style ? QBrush(QColor(QString::fromLatin1(style->background))) : QBrush());
    item.setForeground(kVerdict,
                       style ? QBrush(QColor(QString::fromLatin1(style->foreground))) : QBrush());
    // While the cell has only the ellipsis, the words for the state are found here.
    item.setToolTip(kVerdict, FromNarrow(StateText(record)));
}

SourceWindow* SubmissionsPanel::OpenSource() const {
    // The QPointer turns null by itself once the window is destroyed.
    return m_source;
}

void SubmissionsPanel::ShowSource(int row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    // topLevelItem gives null for a row out of range, -1 included.
    if (item == nullptr) return;
    const std::int64_t id = item->data(kTime, kIdRole).toLongLong();
    std::string bytes;
    // False also while the tracker has no session; a window opened earlier then stays as it is.
    if (!m_tracker.Source(id, bytes)) return;
    const QString title = QStringLiteral("Solution of %1 sent %2 (%3)")
                              .arg(item->text(kTask), item->text(kTime), item->text(kCompiler));
    if (m_source) m_source->close();
    // The language the compiler takes colours the source.
    const CompilerInfo compiler{item->data(kCompiler, kIdRole).toByteArray().toStdString(),
                                item->data(kCompiler, kNameRole).toByteArray().toStdString()};
    m_source = new SourceWindow(title, bytes, LanguageOfCompiler(compiler), m_editor, window());
    m_source->show();
}

}  // namespace kelvara
