#pragma once

#include <QMainWindow>
#include <QString>

#include "ui/ScoreboardData.h"

class QLabel;
class QTableWidget;

namespace kelvara {

class StandingsPoller;

// The standings viewer's window: the contest's state above, a problem (if any) in red
// under it, the table (rank, team, solved, penalty, one column per task with tries and
// minutes, coloured as accepted, rejected or pending), and in the status bar when the
// board was last updated. It only shows; a StandingsPoller feeds it.
class StandingsWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit StandingsWindow(QWidget* parent = nullptr);

    // Shows what `poller` (borrowed; must outlive the window or be destroyed first) reports.
    void Follow(StandingsPoller& poller);

    void ShowBoard(const ScoreboardData& board);
    // A fetch worked (new board or unchanged): the problem line goes, the time moves on.
    void ShowUpdated();
    void ShowProblem(const QString& reason, int retrySeconds);
    void ShowProgress(const QString& what);

    // What the window shows, for a reader that cannot look (tests, accessibility).
    QString StateText() const;
    QString ProblemText() const;
    QString UpdatedText() const;
    const QTableWidget& Table() const { return *table; }

  private:
    QLabel* state;
    QLabel* problem;
    QLabel* updated;
    QLabel* progress;
    QTableWidget* table;
};

}  // namespace kelvara
