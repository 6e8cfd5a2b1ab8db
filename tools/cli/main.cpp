// kelvara-cli: the contest from a terminal, on the same engine as the window program.
//
//   kelvara-cli [--host HOST] [--port PORT] [--trace] [--no-reconnect] watch
//   kelvara-cli [--host HOST] [--port PORT] [--trace] [--timeout SECONDS] tasks | compilers
//   kelvara-cli [--host HOST] [--port PORT] [--trace] [--timeout SECONDS] submit FILE
//               --task NUMBER --compiler ID
//   kelvara-cli [--host HOST] [--port PORT] history [--json]
//   kelvara-cli test SOURCE [--language KIND] [--tests DIR] [--time-limit SECONDS]
//               [--memory-limit MIB] [--validator-flags FLAGS] [--json]
//   kelvara-cli --help | --version
//
// Host and port come from ini.txt in the current directory unless both are given.
// The code word is read from the terminal without echo, or from the first line of
// standard input; never from the command line, where other users could see it.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "client/ContestClient.h"
#include "client/Settings.h"
#include "client/SubmissionHistory.h"
#include "protocol/Trace.h"
#include "res/BuildInfo.h"
#include "tools/cli/CliSession.h"
#include "tools/cli/CliTrace.h"
#include "tools/cli/HistoryListing.h"
#include "tools/cli/TestCommand.h"
#include "tools/common/CommandLine.h"
#include "tools/common/SecretInput.h"

namespace {

using kelvara::cli::Command;
using kelvara::cli::kExitRefused;

// Seconds for the commands that end by themselves; watch gets 0, which CliSession takes as no
// limit.
constexpr long kDefaultTimeoutSeconds = 60;
// One week, 604800 seconds.
constexpr long kMaxTimeoutSeconds = 7 * 24 * 3600;
constexpr std::int32_t kMaxPort = 65535;

// The command line as text. Host, port and timeout stay unparsed until main checks their ranges,
// and an empty string stands for an option not given. For history and test, `command` keeps its
// default Watch, so code must look at those two flags before it trusts `command`.
struct Options {
    Command command = Command::Watch;
    std::string host;
    std::string port;
    std::string file;
    std::string task;
    std::string compiler;
    std::string timeout;
    bool trace = false;
    bool history = false;  // the history command, which needs no connection
    bool test = false;     // the test command, which needs neither server nor code word
    kelvara::cli::TestOptions testOptions;
    bool json = false;
    bool noReconnect = false;
};

// Takes the stream because --help prints to standard output, while a bad command line prints the
// same text to standard error.
void PrintUsage(std::ostream& out) {
    out << "usage: kelvara-cli [--host HOST] [--port PORT] [--trace] [--no-reconnect] watch\n"
           "       kelvara-cli [--host HOST] [--port PORT] [--trace] [--timeout SECONDS] "
           "tasks|compilers\n"
           "       kelvara-cli [--host HOST] [--port PORT] [--trace] [--timeout SECONDS] "
           "submit FILE\n"
           "                   --task NUMBER --compiler ID\n"
           "       kelvara-cli [--host HOST] [--port PORT] history [--json]\n"
           "       kelvara-cli test SOURCE [--language KIND] [--tests DIR] [--time-limit SECONDS]\n"
           "                   [--memory-limit MIB] [--validator-flags FLAGS] [--json]\n"
           "       kelvara-cli --help | --version\n"
           "Host and port come from ini.txt unless both are given; the code word is read\n"
           "from the terminal (not shown) or from the first line of standard input.\n"
           "--timeout gives up a command but watch after SECONDS (default 60).\n"
           "watch connects again by itself when the connection is lost (after 1, 2, 4, 8,\n"
           "16, then every 30 seconds); --no-reconnect ends it there instead.\n"
           "--trace writes every request sent and every reply received to standard\n"
           "error (the code word masked).\n"
           "submit records what it sends, and each answer, in the window program's history;\n"
           "history lists the solutions sent to that server from here or from the window,\n"
           "newest first, as tab-separated lines, or as JSON with --json.\n"
           "test compiles SOURCE and runs it on its own tests (NAME.in and NAME.ans in\n"
           "NAME.tests beside it, or in DIR) in the judge's sandbox, 2 s and 1024 MiB unless\n"
           "told, output compared as a problem package's default validator compares it\n"
           "(--validator-flags: its validator_flags, such as space_change_sensitive); it\n"
           "exits 0 when every test passes, 1 when one fails, 2 when it cannot run.\n";
}

// A command line that cannot run: what is wrong, then the usage, on standard error.
int Usage(const std::string& problem) {
    // Returns the exit status, so that callers can write `return Usage(...)`.
    std::cerr << "kelvara-cli: " << problem << '\n';
    PrintUsage(std::cerr);
    return kExitRefused;
}

// Fills `options`, or returns false with `problem` set for Usage. It checks which options go
// together and how many arguments a command takes; the values of --port, --timeout and the test
// limits are checked later. An option that a command does not use is refused rather than ignored.
bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
    kelvara::tools::CommandLine line;
    // The program's own name is left out. The flag beside a name tells whether a value follows it;
    // a new option must be listed here and also be taken up or refused by the commands below.
    if (!kelvara::tools::ReadCommandLine({argv + 1, argv + argc},
                                         {{"host", true},
                                          {"port", true},
                                          {"task", true},
                                          {"compiler", true},
                                          {"timeout", true},
                                          {"trace", false},
                                          {"json", false},
                                          {"no-reconnect", false},
                                          {"language", true},
                                          {"tests", true},
                                          {"time-limit", true},
                                          {"memory-limit", true},
                                          {"validator-flags", true}},
                                         line, problem)) {
        return false;
    }
    // Leaves the target alone when the option is absent, so defaults survive; `at` would throw for
    // a missing name.
    auto value = [&](const char* name, std::string& target) {
        if (line.Has(name)) target = line.options.at(name);
    };
    value("host", options.host);
    value("port", options.port);
    value("task", options.task);
    value("compiler", options.compiler);
    value("timeout", options.timeout);
    options.trace = line.Has("trace");
    options.json = line.Has("json");
    options.noReconnect = line.Has("no-reconnect");
    const std::vector<std::string>& positional = line.positional;
    if (positional.empty()) {
        problem = "no command given";
        return false;
    }
    const std::string& name = positional[0];
    // Worked out before the branches because it is the other commands that must refuse these
    // options.
    const bool testOnly = line.Has("language") || line.Has("tests") || line.Has("time-limit") ||
                          line.Has("memory-limit") || line.Has("validator-flags");
    // Handled whole and first: test has its own options and returns before the checks meant for
    // server commands.
    if (name == "test") {
        if (positional.size() != 2) {
            problem = "test takes one SOURCE";
            return false;
        }
        // --json is left out of this list because test accepts it; it is copied into the test
        // options below.
        for (const char* other :
             {"host", "port", "task", "compiler", "timeout", "trace", "no-reconnect"}) {
            if (line.Has(other)) {
                problem = std::string("--") + other + " is for the server; test needs none";
                return false;
            }
        }
        options.test = true;
        kelvara::cli::TestOptions& test = options.testOptions;
        test.source = positional[1];
        value("language", test.language);
        value("tests", test.tests);
        value("time-limit", test.timeLimit);
        value("memory-limit", test.memoryLimit);
        value("validator-flags", test.validatorFlags);
        test.json = options.json;
        return true;
    }
    if (testOnly) {
        problem =
            "--language, --tests, --time-limit, --memory-limit and --validator-flags "
            "belong to test";
        return false;
    }
    // The count includes the command's own name: "submit FILE" is 2, "tasks" is 1.
    const std::size_t expected = name == "submit" ? 2 : 1;
    if (name == "watch")
        options.command = Command::Watch;
    else if (name == "tasks")
        options.command = Command::Tasks;
    else if (name == "compilers")
        options.command = Command::Compilers;
    else if (name == "submit")
        options.command = Command::Submit;
    else if (name == "history")
        options.history = true;
    else {
        problem = "unknown command " + name;
        return false;
    }
    // Comes after the name has been recognised, so "foo bar" is reported as an unknown command and
    // not as one with too many arguments.
    if (positional.size() != expected) {
        problem = name == "submit" ? "submit takes one FILE" : name + " takes no arguments";
        return false;
    }
    // positional[1] exists here because the count of 2 was checked just above. History reaches the
    // else branch through its default command, so it refuses --task and --compiler as well.
    if (options.command == Command::Submit) {
        options.file = positional[1];
        if (options.task.empty() || options.compiler.empty()) {
            problem = "submit needs --task NUMBER and --compiler ID";
            return false;
        }
    } else if (!options.task.empty() || !options.compiler.empty()) {
        problem = "--task and --compiler belong to submit";
        return false;
    }
    // Test has already returned, so history is the one command left that may have --json.
    if (options.json && !options.history) {
        problem = "--json belongs to history and test";
        return false;
    }
    // Returns before the watch checks below, which would take history for watch. --host and --port
    // stay allowed, since they choose whose list is shown.
    if (options.history) {
        if (options.trace || !options.timeout.empty() || options.noReconnect) {
            problem = "history reads the saved list; --trace and --timeout are for the server";
            return false;
        }
        return true;
    }
    if (options.noReconnect && options.command != Command::Watch) {
        problem = "--no-reconnect belongs to watch";
        return false;
    }
    // Keeps main's 0 for watch in place: with no timeout text there is nothing to parse over it.
    if (options.command == Command::Watch && !options.timeout.empty()) {
        problem = "watch runs until the connection ends; --timeout is for the other commands";
        return false;
    }
    return true;
}

// A decimal number from `low` to `high`, the whole text.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    // strtol reports a number too big for a long only through errno, so that is cleared first. The
    // end pointer must reach the terminating zero, which refuses "12x"; an empty text would pass
    // that test and needs its own. `value` is written even on failure.
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Shared by the check before reading and the one after it, so both give the same message.
std::string TooLarge(std::uintmax_t size) {
    return "solution too large: " + std::to_string(size) + " bytes, at most " +
           std::to_string(kelvara::ContestClient::kMaxSourceBytes);
}

// The source to send: the bytes of a readable regular file that a request can carry.
bool ReadSource(const std::string& path, std::string& bytes, std::string& problem) {
    // Binary mode, so that line ends reach the server unchanged on systems that translate them in
    // text mode.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A directory opens without complaint and reads as nothing: an empty solution.
    std::error_code error;
    // status follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() != std::filesystem::file_type::regular) {
        problem = "cannot read " + path + ": not a regular file";
        return false;
    }
    // Checked before reading so that a huge file is not loaded just to be refused. If the size
    // cannot be had, the check on the bytes read still applies.
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > kelvara::ContestClient::kMaxSourceBytes) {
        problem = TooLarge(size);
        return false;
    }
    // An empty file puts nothing into `content` and passes as an empty source.
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        problem = "cannot read " + path;
        return false;
    }
    bytes = content.str();
    if (bytes.size() > kelvara::ContestClient::kMaxSourceBytes) {  // it grew meanwhile
        problem = TooLarge(bytes.size());
        return false;
    }
    return true;
}

// The history of solutions sent to the server of `settings`, on standard output. A
// history that was never written is an empty list.
int ListHistory(const kelvara::Settings& settings, bool json) {
    // The data folder is needed even when no history has been written yet, so its absence is an
    // error and not an empty list.
    const std::string folder = kelvara::DataFolder();
    if (folder.empty()) {
        std::cerr << "kelvara-cli: cannot find the data folder: neither XDG_DATA_HOME nor HOME "
                     "is set\n";
        return kExitRefused;
    }
    const std::string path = folder + "/" + kelvara::SubmissionHistory::kFileName;
    std::vector<kelvara::SubmissionRecord> records;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        kelvara::SubmissionHistory history;
        if (!history.Open(path, false)) {
            std::cerr << "kelvara-cli: " << history.LastError() << '\n';
            return kExitRefused;
        }
        // Host and port together name the server, so main must have settled both before it calls
        // this.
        records = history.List(kelvara::ServerKey(settings.m_host, settings.m_port));
        // List returns records and no status; asking LastError afterwards tells a failed read from
        // an empty list.
        if (!history.LastError().empty()) {
            std::cerr << "kelvara-cli: " << history.LastError() << '\n';
            return kExitRefused;
        }
    }
    if (json) {
        kelvara::cli::WriteHistoryJson(records, std::cout);
    } else {
        kelvara::cli::WriteHistoryLines(records, std::cout);
    }
    // The flushed stream tests false if any write failed, such as on a full disk, so a cut-off
    // listing does not exit with 0.
    return std::cout.flush() ? 0 : kExitRefused;
}

}  // namespace

// Goes from what needs nothing to what needs most: help and version, the test command, settings,
// history, the source file, the code word and last the connection. A mistake in an earlier step
// thus ends the program before the user is asked for the code word.
int main(int argc, char** argv) {
    Options options;
    std::string problem;
    // Recognised only as the sole argument; beside others it goes to ParseOptions like any other
    // word.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(std::cout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << kelvara::VersionLine("kelvara-cli");
        return 0;
    }
    if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
    // Returns before ini.txt is read, so tests run in a folder that has none.
    if (options.test)
        return kelvara::cli::RunTestCommand(options.testOptions, std::cout, std::cerr);
    // Standard output carries the command's own output only. The parsers' raw trace
    // lines are not for a terminal; --trace has its own readable form.
    kelvara::SetTraceOutput(nullptr);
    // The 0 equals CliSession::kNoLimit. The lower bound of 1 below keeps "--timeout 0" from
    // turning into a wait without end.
    long timeoutSeconds = options.command == Command::Watch ? 0 : kDefaultTimeoutSeconds;
    if (!options.timeout.empty() &&
        !ParseNumber(options.timeout, 1, kMaxTimeoutSeconds, timeoutSeconds)) {
        return Usage("--timeout must be a number of seconds from 1 to " +
                     std::to_string(kMaxTimeoutSeconds));
    }

    kelvara::Settings settings;
    // One of the two missing is enough to need the file: with just --host, the port comes from
    // ini.txt, and a file that cannot be read ends the program.
    if (options.host.empty() || options.port.empty()) {
        const kelvara::SettingsResult result = kelvara::ReadSettingsFile(settings);
        if (result != kelvara::SettingsResult::Ok) {
            std::cerr << "kelvara-cli: " << kelvara::SettingsErrorText(result)
                      << " (or give --host and --port)\n";
            return kExitRefused;
        }
        // The window program connects to such a port by its low 16 bits; so does this
        // one, but it says so.
        if (options.port.empty() && (settings.m_port < 1 || settings.m_port > kMaxPort)) {
            // A warning only; m_port itself is not changed here. For example, 70000 is announced
            // as 70000 - 65536 = 4464.
            std::cerr << "kelvara-cli: warning: port " << settings.m_port
                      << " in ini.txt is outside 1 to 65535; using " << (settings.m_port & 0xFFFF)
                      << ", its low 16 bits\n";
        }
    }
    // Applied after the file was read, so the command line wins over it.
    if (!options.host.empty()) settings.m_host = options.host;
    if (!options.port.empty()) {
        long port = 0;
        // Stricter than for ini.txt: a port typed outside the range is refused, not cut to 16
        // bits. The range also makes the cast below exact.
        if (!ParseNumber(options.port, 1, kMaxPort, port)) {
            return Usage("--port must be a number from 1 to 65535");
        }
        settings.m_port = static_cast<std::int32_t>(port);
    }

    // Placed after the settings, which name the server whose list is wanted, and before the code
    // word, which a saved list does not need.
    if (options.history) return ListHistory(settings, options.json);

    kelvara::cli::SubmitRequest submit;
    if (options.command == Command::Submit) {
        // Read before the code word is asked for, so a wrong path or a file too large is reported
        // at once and nothing has been sent.
        if (!ReadSource(options.file, submit.source, problem)) {
            std::cerr << "kelvara-cli: " << problem << '\n';
            return kExitRefused;
        }
        submit.task = options.task;
        submit.compiler = options.compiler;
    }

    std::string codeWord;
    // A failed read ends the program here, before any connection is made.
    if (!kelvara::tools::ReadSecretLine("Code word: ", codeWord)) {
        std::cerr << "kelvara-cli: no code word on standard input\n";
        return kExitRefused;
    }
    // Declared before `session` and therefore destroyed after it: the session borrows the pointer,
    // and its receive thread may still report a message while the session is closing. It is built
    // in any case, but passed on only with --trace.
    kelvara::cli::CliTrace trace(std::cerr);
    kelvara::cli::CliSession session(options.command, std::cout, std::cerr);
    // Must come before Run, which does not return until the command has ended.
    session.SetReconnect(!options.noReconnect);
    // Run's result is the exit status of the process. `submit` is empty for commands other than
    // submit.
    return session.Run(settings.m_host, settings.m_port, codeWord, submit,
                       std::chrono::seconds(timeoutSeconds), options.trace ? &trace : nullptr);
}
