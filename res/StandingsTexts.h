/*
 * Gathers the standings viewer's wording as constants, grouped as window and columns, contest
 * state, progress and problems, and cell tips. The numbered places belong to each text alone, so a
 * changed text must keep the numbers its caller fills.
 */
#pragma once

// What the standings viewer says, in one place. "%1" and on are filled in by the viewer.

namespace kelvara::standings {

constexpr const char* kWindowTitle = "Kelvara Standings";
constexpr const char* kColumnRank = "Rank";
constexpr const char* kColumnTeam = "Team";
constexpr const char* kColumnSolved = "Solved";
constexpr const char* kColumnPenalty = "Penalty";

constexpr const char* kStateNotStarted = "The contest has not started yet.";
constexpr const char* kStateRunning = "The contest is running (started %1).";
constexpr const char* kStateFrozen =
    "The standings are frozen since %1: later verdicts show as pending until the end.";
constexpr const char* kStateEnded = "The contest is over (ended %1).";

constexpr const char* kReadingSettings = "Reading %1 for the server's address…";
constexpr const char* kAskingServer = "Asking %1:%2 where the standings are…";
constexpr const char* kFetching = "Fetching %1…";
constexpr const char* kLastUpdated = "Last updated %1";
constexpr const char* kNeverUpdated = "Not updated yet";
// The text goes on with a new sentence after %1, so what fills it needs its own full stop, as the
// four texts below have.
constexpr const char* kProblem = "%1 Trying again in %2 s.";
constexpr const char* kCannotReadSettings = "%1: cannot read the server's address (%2).";
constexpr const char* kCannotAsk = "Cannot learn where the standings are: %1.";
constexpr const char* kCannotFetch = "Cannot fetch the standings from %1: %2.";
constexpr const char* kCannotParse = "The standings from %1 cannot be read: %2.";

constexpr const char* kCellTip = "%1 judged, %2 pending";
// Keeps %1 and %2 as in kCellTip and only adds the minute.
constexpr const char* kCellTipSolved = "%1 judged, %2 pending; solved in minute %3";

}  // namespace kelvara::standings
