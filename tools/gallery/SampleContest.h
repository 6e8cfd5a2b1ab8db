#pragma once

#include "client/ClientListener.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/Scoreboard.h"

// The sample contest that every picture of the gallery shows: its tasks and compilers as
// the server sends them, two solutions as a contestant writes them, and the standings an
// hour in.

namespace kelvara::gallery {

extern const TaskList kTasks;
extern const CompilerList kCompilers;
// A short solution for the main window.
extern const char* const kSampleSource;
// A longer one, coloured by its extension, for the window in a contest.
extern const char* const kMazeSource;

server::Scoreboard SampleBoard();
server::ContestConfig SampleContest();

}  // namespace kelvara::gallery
