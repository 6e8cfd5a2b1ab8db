#pragma once

#include <string>

#include "tools/server/ContestConfig.h"
#include "tools/server/Scoreboard.h"

namespace kelvara::server {

// How often the page asks for itself again, in seconds.
inline constexpr int kPageRefreshSeconds = 10;

// The board as a plain HTML page for any browser: the contest's state, then one row per
// team (rank, team, solved, penalty) and one column per task, coloured as the viewer
// colours them. Every text from the contest file is escaped.
std::string ScoreboardPage(const Scoreboard& board, const ContestConfig& config);

// `text` with &, <, >, " and ' written as character references.
std::string EscapeHtml(const std::string& text);

}  // namespace kelvara::server
