#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvara {

struct ScoreboardCell {
    QString problemId;
    bool solved = false;
    int judged = 0;
    int pending = 0;
    qint64 minutes = 0;  // of the accepted solution, when solved
};

struct ScoreboardRow {
    int rank = 0;
    QString teamId;
    QString teamName;  // the id when the board gives no name
    int solved = 0;
    qint64 penalty = 0;  // minutes
    QVector<ScoreboardCell> cells;
};

// A scoreboard as the contest API's JSON gives it. Moments that have not come are null.
struct ScoreboardData {
    QDateTime started;
    QDateTime frozen;
    QDateTime ended;
    QDateTime thawed;
    QStringList problemIds;  // the columns, in the order the first row that has them gives
    QVector<ScoreboardRow> rows;
};

// Reads a CLICS scoreboard document. Penalties may be whole minutes or "h:mm:ss"
// spans. False with `error` when it is not one.
bool ParseScoreboard(const QByteArray& json, ScoreboardData& board, QString& error);

}  // namespace kelvara
