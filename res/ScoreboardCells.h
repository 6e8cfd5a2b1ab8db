#pragma once

#include <cstdint>
#include <string>

// How a team's attempts at one task look in the standings: the one table that the web
// page of the demo server and the standings viewer both draw their cells from.

namespace kelvara {

enum class CellKind { Untried, Solved, Rejected, Pending };

// What the standings know of one team and task: counts up to the first accepted
// solution, and the minutes from the start to it.
struct CellCounts {
    bool solved = false;
    int judged = 0;
    int pending = 0;
    std::int64_t minutes = 0;
};

struct CellStyle {
    CellKind kind;
    const char* name;        // for a style sheet's class
    const char* background;  // "#rrggbb"
    const char* foreground;
};

// Solved wins over pending, pending over rejected: a pending solution may yet solve it.
CellKind KindOf(const CellCounts& counts);
const CellStyle& StyleOf(CellKind kind);
// The tries, as contest boards write them: "+" solved at the first try, "+2" after two
// judged solutions that did not solve it, "-3" three and unsolved, "?1" one waiting
// (after the judged ones: "-2 ?1"); empty when untried. The minutes go beside it.
std::string TriesText(const CellCounts& counts);

}  // namespace kelvara
