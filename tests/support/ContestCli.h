#pragma once

#include <chrono>
#include <string>

#include "support/Process.h"

namespace kelvara::test {

// The result named in kelvara-cli's line "Результат: NAME[ на тесте N]"; false when the
// output has none.
bool ReadVerdict(const std::string& out, int& result, int& test);
// The port in kelvara-server's line "listening on ADDRESS:PORT; ...", else empty.
std::string ServingPort(const std::string& line);
// kelvara-cli's submit of `file` (in `folder`) to task `task` with `compiler`, logged in
// with `codeWord`, giving up after `seconds`.
ProcessResult SubmitWithCli(const std::string& port, const std::string& codeWord,
                            const std::string& folder, const std::string& file,
                            const std::string& task, const std::string& compiler,
                            int seconds = 120);
// The server's log line "... (team TEAM, task TASK) judged: ...", waiting up to 10 s for
// it; empty when none comes.
std::string JudgedLine(BackgroundProcess& server, const std::string& team, const std::string& task);

}  // namespace kelvara::test
