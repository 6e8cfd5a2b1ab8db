/*
 * Renders a loaded Scoreboard as one self-contained HTML page with its styles inline. StyleSheet
 * writes a CSS rule per cell kind, and ScoreboardPage gives each cell the class name of its kind,
 * both through StyleOf, so colours and cells stay in step. The text depends on the board and the
 * configuration and reads no clock; the browser's own refresh is what fetches newer standings.
 */
#include "tools/server/ScoreboardPage.h"

#include "res/ScoreboardCells.h"
#include "tools/server/ScoreboardJson.h"

namespace kelvara::server {
namespace {

// The kinds that get a colour rule. A kind that KindOf can return but that is absent here would
// leave its cells with a class that no rule matches.
constexpr CellKind kKinds[] = {CellKind::Untried, CellKind::Solved, CellKind::Rejected,
                               CellKind::Pending};

std::string StyleSheet() {
    std::string css =
        "body{font-family:sans-serif;margin:1.5em}"
        "table{border-collapse:collapse}"
        "th,td{border:1px solid #999;padding:.3em .6em;text-align:center;min-width:2.5em}"
        "td.team{text-align:left}"
        "small{display:block;opacity:.75}";
    for (const CellKind kind : kKinds) {
        const CellStyle& style = StyleOf(kind);
        css += std::string("td.") + style.name + "{background:" + style.background +
               ";color:" + style.foreground + "}";
    }
    return css;
}

// "2026-12-16 09:05:00 UTC": a moment for people, to the second.
std::string ReadableTime(std::int64_t milliseconds) {
    // The first 19 characters of ApiTime end with the seconds, dropping milliseconds and offset;
    // index 10 is the "T" between date and time.
    std::string text = ApiTime(milliseconds).substr(0, 19);
    text[10] = ' ';
    return text + " UTC";
}

std::string StateLine(const Scoreboard& board) {
    if (board.started == 0) return "The contest has not started yet.";
    std::string line = "Started " + ReadableTime(board.started) + ".";
    // Once the contest has ended the board is thawed and its verdicts are no longer hidden, so
    // this sentence gives way to the "Ended" one.
    if (board.frozen != 0 && board.thawed == 0) {
        line += " Frozen since " + ReadableTime(board.frozen) +
                ": later verdicts show as pending until the end.";
    }
    if (board.ended != 0) line += " Ended " + ReadableTime(board.ended) + ".";
    return line;
}

}  // namespace

// Works in a single pass over the input, so the ampersands it writes itself are not escaped again:
// "R&D" grows from 3 characters to 7. Quotes are covered too because a task's name goes inside a
// quoted attribute. Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ScoreboardPage(const Scoreboard& board, const ContestConfig& config) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"" +
        std::to_string(kPageRefreshSeconds) + "\"><title>Standings</title><style>" + StyleSheet() +
        "</style></head><body>\n<h1>Standings</h1>\n<p>" + EscapeHtml(StateLine(board)) +
        "</p>\n<table>\n<tr><th>Rank</th><th>Team</th><th>Solved</th><th>Penalty</th>";
    // The headings follow config.tasks while the cells below follow row.tasks, with nothing
    // matching them by id. The board therefore has to be built from this same configuration, with
    // its tasks in the same order.
    for (const TaskEntry& task : config.tasks) {
        page += "<th title=\"" + EscapeHtml(task.name) + "\">" + EscapeHtml(task.id) + "</th>";
    }
    page += "</tr>\n";
    for (const StandingsRow& row : board.rows) {
        page += "<tr><td>" + std::to_string(row.rank) + "</td><td class=\"team\">" +
                EscapeHtml(row.team) + "</td><td>" + std::to_string(row.solved) + "</td><td>" +
                std::to_string(row.penalty) + "</td>";
        for (const TaskStanding& cell : row.tasks) {
            const CellCounts counts{cell.solved, cell.judged, cell.pending, cell.minutes};
            page += std::string("<td class=\"") + StyleOf(KindOf(counts)).name + "\">" +
                    EscapeHtml(TriesText(counts));
            if (cell.solved) page += "<small>" + std::to_string(cell.minutes) + "</small>";
            page += "</td>";
        }
        page += "</tr>\n";
    }
    // Shows the board's newest event and not the time of rendering, so the page does not change
    // while the board stays the same.
    page += "</table>\n<p><small>Updated with the board's newest event: " +
            (board.time == 0 ? std::string("none yet") : ReadableTime(board.time)) +
            ". This page reloads itself every " + std::to_string(kPageRefreshSeconds) +
            " s.</small></p>\n</body></html>\n";
    return page;
}

}  // namespace kelvara::server
