#include "ui/SubmissionsPanel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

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
constexpr const char* kHeaders[] = {"Time", "Task", "Compiler", "Verdict"};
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
        case SubmissionState::SolvedEarlier:
        case SubmissionState::AnswerLost:
            return nullptr;
    }
    return nullptr;
}

// The time of day for today's solutions, with the date for older ones.
QString TimeText(std::int64_t seconds) {
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds);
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
    m_list->header()->setStretchLastSection(true);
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
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const SubmissionRecord& record : records) {
        auto* item = new QTreeWidgetItem;
        item->setData(kTime, kIdRole, QVariant::fromValue<qint64>(record.id));
        item->setText(kTime, TimeText(record.sentAt));
        item->setToolTip(kTime, QDateTime::fromSecsSinceEpoch(record.sentAt)
                                    .toString(QString::fromLatin1(kDateTimeFormat)));
        const QString task = FromNarrow(CTasksDlg::LineOf({record.taskId, record.taskName}));
        item->setText(kTask, task.size() > kTaskCharacters
                                 ? task.left(kTaskCharacters - 1) + QChar(0x2026)
                                 : task);
        item->setToolTip(kTask, task);
        item->setText(kCompiler, FromNarrow(record.compilerName));
        item->setData(kCompiler, kIdRole, QByteArray::fromStdString(record.compilerId));
        item->setData(kCompiler, kNameRole, QByteArray::fromStdString(record.compilerName));
        const SubmissionState state = record.State();
        item->setText(kVerdict, state == SubmissionState::Waiting ? QString::fromUtf8(kWaitingText)
                                                                  : FromNarrow(StateText(record)));
        if (const CellStyle* style = StyleOfState(state)) {
            item->setBackground(kVerdict, QColor(QString::fromLatin1(style->background)));
            item->setForeground(kVerdict, QColor(QString::fromLatin1(style->foreground)));
        }
        item->setToolTip(kVerdict, FromNarrow(StateText(record)));
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    for (int column = 0; column < kVerdict; ++column) m_list->resizeColumnToContents(column);
}

SourceWindow* SubmissionsPanel::OpenSource() const {
    return m_source;
}

void SubmissionsPanel::ShowSource(int row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item == nullptr) return;
    const std::int64_t id = item->data(kTime, kIdRole).toLongLong();
    std::string bytes;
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
