/*
 * Turns the counts of a team's tries at a task into a cell's kind, its colours and its short text.
 */
#include "res/ScoreboardCells.h"

namespace kelvara {
namespace {

constexpr CellStyle kStyles[] = {
    {CellKind::Untried, "untried", "#ffffff", "#000000"},
    {CellKind::Solved, "solved", "#b8e6b0", "#0b3d05"},
    {CellKind::Rejected, "rejected", "#f4b6b6", "#5c0a0a"},
    {CellKind::Pending, "pending", "#fbe3a0", "#4d3800"},
};

}  // namespace

CellKind KindOf(const CellCounts& counts) {
    if (counts.solved) return CellKind::Solved;
    if (counts.pending > 0) return CellKind::Pending;
    if (counts.judged > 0) return CellKind::Rejected;
    return CellKind::Untried;
}

const CellStyle& StyleOf(CellKind kind) {
    for (const CellStyle& style : kStyles) {
        if (style.kind == kind) return style;
    }
    // Reached only with a value outside the enumeration, which is then drawn as untried.
    return kStyles[0];
}

std::string TriesText(const CellCounts& counts) {
    if (counts.solved) {
        // The accepted solution is itself among the judged, so one is taken off: judged 3 gives
        // "+2", judged 1 a bare "+".
        return counts.judged > 1 ? "+" + std::to_string(counts.judged - 1) : std::string("+");
    }
    std::string text = counts.judged > 0 ? "-" + std::to_string(counts.judged) : std::string();
    if (counts.pending > 0) {
        if (!text.empty()) text += ' ';
        text += '?' + std::to_string(counts.pending);
    }
    return text;
}

}  // namespace kelvara
