/*
 * Draws a scoreboard as a table, with the contest's state and the latest problem above it and the
 * progress and update time in the status bar. Follow ties a poller's four signals to the Show
 * methods, and data flows only that way. ShowBoard rebuilds the whole table from each board it
 * gets, while the other Show methods change only labels. A failure therefore leaves the last board
 * and its update time on view.
 */
#include "ui/StandingsWindow.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

#include "res/ScoreboardCells.h"
#include "res/StandingsTexts.h"
#include "ui/StandingsPoller.h"

namespace kelvara {
namespace {

using namespace standings;

// The headers and the item columns 0 to 3 in ShowBoard must agree with this count; the tasks start
// right after.
constexpr int kFixedColumns = 4;  // rank, team, solved, penalty
// Task columns wide enough for "-12 ?3" and a solved cell's two lines.
constexpr int kMinimumColumnWidth = 52;

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QString LocalTime(const QDateTime& moment) {
    return moment.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// The latest stage is tested first, since an ended contest may still carry its freeze and start
// times.
QString StateLine(const ScoreboardData& board) {
    if (!board.ended.isNull()) return Text(kStateEnded).arg(LocalTime(board.ended));
    if (!board.frozen.isNull()) return Text(kStateFrozen).arg(LocalTime(board.frozen));
    if (!board.started.isNull()) return Text(kStateRunning).arg(LocalTime(board.started));
    return Text(kStateNotStarted);
}

// The item has no owner until setItem hands it to the table. Its flags leave out editing.
QTableWidgetItem* Item(const QString& text, Qt::Alignment alignment = Qt::AlignCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem* CellItem(const ScoreboardCell& cell) {
    const CellCounts counts{cell.solved, cell.judged, cell.pending, cell.minutes};
    QString text = QString::fromStdString(TriesText(counts));
    // A cell solved at minute 45 gets "45" as its second line; an unsolved one has a single line.
    if (cell.solved) text += QStringLiteral("\n%1").arg(cell.minutes);
    QTableWidgetItem* item = Item(text);
    const CellStyle& style = StyleOf(KindOf(counts));
    item->setBackground(QBrush(QColor(QString::fromUtf8(style.background))));
    item->setForeground(QBrush(QColor(QString::fromUtf8(style.foreground))));
    // The minutes belong only to a solved cell, so each text takes its own number of values.
    item->setToolTip(cell.solved
                         ? Text(kCellTipSolved).arg(cell.judged).arg(cell.pending).arg(cell.minutes)
                         : Text(kCellTip).arg(cell.judged).arg(cell.pending));
    return item;
}

}  // namespace

StandingsWindow::StandingsWindow(QWidget* parent)
    : QMainWindow(parent),
      state(new QLabel),
      problem(new QLabel),
      updated(new QLabel(Text(kNeverUpdated))),
      progress(new QLabel),
      table(new QTableWidget) {
    setWindowTitle(Text(kWindowTitle));
    problem->setStyleSheet(QStringLiteral("color: #b00020;"));
    problem->setWordWrap(true);
    problem->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A board to read, on a projector too: no selection, no current-cell frame.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->hide();
    // Widths follow the contents, so they cannot be dragged by hand.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setMinimumSectionSize(kMinimumColumnWidth);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(state);
    layout->addWidget(problem);
    layout->addWidget(table);
    setCentralWidget(central);
    statusBar()->addWidget(progress, 1);
    // A permanent widget stays at the right and is not covered by temporary messages.
    statusBar()->addPermanentWidget(updated);
    resize(720, 420);
}

// Connect before the poller's Start, which emits its first signals before it returns. Following
// the same poller twice would run each slot twice per signal.
void StandingsWindow::Follow(StandingsPoller& poller) {
    connect(&poller, &StandingsPoller::Progress, this, &StandingsWindow::ShowProgress);
    connect(&poller, &StandingsPoller::BoardChanged, this, &StandingsWindow::ShowBoard);
    connect(&poller, &StandingsPoller::Updated, this, &StandingsWindow::ShowUpdated);
    connect(&poller, &StandingsPoller::Failed, this, &StandingsWindow::ShowProblem);
}

void StandingsWindow::ShowBoard(const ScoreboardData& board) {
    state->setText(StateLine(board));
    QStringList headers = {Text(kColumnRank), Text(kColumnTeam), Text(kColumnSolved),
                           Text(kColumnPenalty)};
    headers << board.problemIds;
    // Removes the old items and headers but not the rows and columns. Without it, a cell that the
    // new board lacks would go on showing its old contents.
    table->clear();
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setRowCount(static_cast<int>(board.rows.size()));
    for (int r = 0; r < board.rows.size(); ++r) {
        const ScoreboardRow& row = board.rows[r];
        table->setItem(r, 0, Item(QString::number(row.rank)));
        table->setItem(r, 1, Item(row.teamName, Qt::AlignLeft | Qt::AlignVCenter));
        table->setItem(r, 2, Item(QString::number(row.solved)));
        table->setItem(r, 3, Item(QString::number(row.penalty)));
        for (const ScoreboardCell& cell : row.cells) {
            // Cells are placed by problem id, not by their order in the row: the second id has
            // index 1 and lands in column 5. An unknown id gives -1, which unchecked would
            // overwrite the penalty in column 3. A problem without a cell stays blank.
            const int column = static_cast<int>(board.problemIds.indexOf(cell.problemId));
            if (column >= 0) table->setItem(r, kFixedColumns + column, CellItem(cell));
        }
    }
    // Done after the items are in place, because the heights are measured from their text and
    // solved cells need two lines.
    table->resizeRowsToContents();
}

// Runs for an unchanged board too, so the time shown is that of the last good answer, not of the
// last change. It also takes back an earlier problem.
void StandingsWindow::ShowUpdated() {
    problem->hide();
    problem->clear();
    progress->clear();
    updated->setText(
        Text(kLastUpdated).arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

// The seconds are written once and do not count down; the message stays until the next success or
// failure.
void StandingsWindow::ShowProblem(const QString& reason, int retrySeconds) {
    problem->setText(Text(kProblem).arg(reason).arg(retrySeconds));
    problem->show();
    progress->clear();
}

void StandingsWindow::ShowProgress(const QString& what) {
    progress->setText(what);
}

QString StandingsWindow::StateText() const {
    return state->text();
}
// Empty again after a successful update, since ShowUpdated clears the label as well as hiding it.
QString StandingsWindow::ProblemText() const {
    return problem->text();
}
QString StandingsWindow::UpdatedText() const {
    return updated->text();
}

}  // namespace kelvara
