/*
 * Turns a scoreboard's JSON into rows, cells and a list of problem columns. ParseScoreboard fills
 * a local board and hands it over only at the end, so a failure leaves the caller's board as it
 * was and sets the error text.
 */
#include "ui/ScoreboardData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kelvara {
namespace {

// Whole minutes of a number of minutes or of a "h:mm:ss(.uuu)" span.
bool ReadMinutes(const QJsonValue& value, qint64& minutes) {
    if (value.isDouble()) {
        minutes = static_cast<qint64>(value.toDouble());
        return true;
    }
    // "1:02:33" gives 1 * 60 + 2 = 62; the seconds are dropped without being checked. A missing
    // value reads as an empty string, has one part and fails.
    const QStringList parts = value.toString().split(':');
    if (parts.size() != 3) return false;
    bool hoursOk = false, minutesOk = false;
    const qint64 h = parts[0].toLongLong(&hoursOk);
    const qint64 m = parts[1].toLongLong(&minutesOk);
    if (!hoursOk || !minutesOk) return false;
    minutes = h * 60 + m;
    return true;
}

// Anything but a string gives a null moment, so a missing "state" leaves all four null.
QDateTime ReadMoment(const QJsonValue& value) {
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs)
                            : QDateTime();
}

}  // namespace

bool ParseScoreboard(const QByteArray& json, ScoreboardData& board, QString& error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = parse.errorString();
        return false;
    }
    // A document whose top level is an array gives an empty object here and fails the test for
    // rows.
    const QJsonObject root = document.object();
    if (!root.value("rows").isArray()) {
        error = QStringLiteral("no \"rows\" in it");
        return false;
    }
    ScoreboardData read;
    const QJsonObject state = root.value("state").toObject();
    read.started = ReadMoment(state.value("started"));
    read.frozen = ReadMoment(state.value("frozen"));
    read.ended = ReadMoment(state.value("ended"));
    read.thawed = ReadMoment(state.value("thawed"));
    for (const QJsonValue& rowValue : root.value("rows").toArray()) {
        const QJsonObject rowObject = rowValue.toObject();
        const QJsonObject score = rowObject.value("score").toObject();
        ScoreboardRow row;
        row.rank = rowObject.value("rank").toInt();
        // Going through a variant accepts an id written as a string or as a number.
        row.teamId = rowObject.value("team_id").toVariant().toString();
        row.teamName = rowObject.value("team_name").toString(row.teamId);
        row.solved = score.value("num_solved").toInt();
        // One bad row refuses the whole board; a row that is no object has an empty team id and
        // ends here too.
        if (row.teamId.isEmpty() || !ReadMinutes(score.value("total_time"), row.penalty)) {
            error = QStringLiteral("a row without a team or a score");
            return false;
        }
        for (const QJsonValue& cellValue : rowObject.value("problems").toArray()) {
            const QJsonObject cellObject = cellValue.toObject();
            ScoreboardCell cell;
            cell.problemId = cellObject.value("problem_id").toVariant().toString();
            cell.solved = cellObject.value("solved").toBool();
            cell.judged = cellObject.value("num_judged").toInt();
            cell.pending = cellObject.value("num_pending").toInt();
            if (cell.solved) ReadMinutes(cellObject.value("time"), cell.minutes);
            // Rows with problems A, C and then A, B give the columns A, C, B.
            if (!read.problemIds.contains(cell.problemId)) read.problemIds << cell.problemId;
            row.cells << cell;
        }
        read.rows << row;
    }
    board = read;
    return true;
}

}  // namespace kelvara
