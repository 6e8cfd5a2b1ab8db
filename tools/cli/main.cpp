// kelvara-cli: the contest from a terminal, on the same engine as the window program.
//
//   kelvara-cli [--host HOST] [--port PORT] watch
//   kelvara-cli [--host HOST] [--port PORT] tasks | compilers
//   kelvara-cli [--host HOST] [--port PORT] submit FILE --task NUMBER --compiler ID
//
// Host and port come from ini.txt in the current directory unless both are given.
// The code word is read from the terminal without echo, or from the first line of
// standard input; never from the command line, where other users could see it.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "protocol/Trace.h"
#include "tools/cli/CliSession.h"
#include "tools/common/SecretInput.h"

namespace {

using kelvara::cli::Command;
using kelvara::cli::kExitRefused;

struct Options {
    Command command = Command::Watch;
    std::string host;
    std::string port;
    std::string file;
    std::string task;
    std::string compiler;
    bool trace = false;
};

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "kelvara-cli: " << problem << '\n';
    std::cerr << "usage: kelvara-cli [--host HOST] [--port PORT] [--trace] watch\n"
                 "       kelvara-cli [--host HOST] [--port PORT] tasks|compilers\n"
                 "       kelvara-cli [--host HOST] [--port PORT] submit FILE --task NUMBER "
                 "--compiler ID\n"
                 "Host and port come from ini.txt unless both are given; the code word is read\n"
                 "from the terminal (not shown) or from the first line of standard input.\n"
                 "--trace writes the protocol's trace lines to standard error.\n";
    return kExitRefused;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* target = arg == "--host"       ? &options.host
                              : arg == "--port"     ? &options.port
                              : arg == "--task"     ? &options.task
                              : arg == "--compiler" ? &options.compiler
                                                    : nullptr;
        if (arg == "--trace") {
            options.trace = true;
        } else if (target != nullptr) {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return false;
            }
            *target = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            problem = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        problem = "no command given";
        return false;
    }
    const std::string& name = positional[0];
    const std::size_t expected = name == "submit" ? 2 : 1;
    if (name == "watch")
        options.command = Command::Watch;
    else if (name == "tasks")
        options.command = Command::Tasks;
    else if (name == "compilers")
        options.command = Command::Compilers;
    else if (name == "submit")
        options.command = Command::Submit;
    else {
        problem = "unknown command " + name;
        return false;
    }
    if (positional.size() != expected) {
        problem = name == "submit" ? "submit takes one FILE" : name + " takes no arguments";
        return false;
    }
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
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        problem = "cannot read " + path;
        return false;
    }
    bytes = content.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage("");
        return 0;
    }
    if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
    // Standard output carries the command's own output only; the protocol's trace lines
    // go to standard error on request.
    kelvara::SetTraceOutput(options.trace ? &std::cerr : nullptr);

    kelvara::Settings settings;
    if (options.host.empty() || options.port.empty()) {
        const kelvara::SettingsResult result = kelvara::ReadSettingsFile(settings);
        if (result != kelvara::SettingsResult::Ok) {
            std::cerr << "kelvara-cli: " << kelvara::SettingsErrorText(result)
                      << " (or give --host and --port)\n";
            return kExitRefused;
        }
    }
    if (!options.host.empty()) settings.m_host = options.host;
    if (!options.port.empty()) {
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(options.port.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || port < 1 || port > 65535) {
            return Usage("--port must be a number from 1 to 65535");
        }
        settings.m_port = static_cast<std::int32_t>(port);
    }

    kelvara::cli::SubmitRequest submit;
    if (options.command == Command::Submit) {
        if (!ReadFile(options.file, submit.source, problem)) {
            std::cerr << "kelvara-cli: " << problem << '\n';
            return kExitRefused;
        }
        submit.task = options.task;
        submit.compiler = options.compiler;
    }

    std::string codeWord;
    if (!kelvara::tools::ReadSecretLine("Code word: ", codeWord)) {
        std::cerr << "kelvara-cli: no code word on standard input\n";
        return kExitRefused;
    }
    kelvara::cli::CliSession session(options.command, std::cout, std::cerr);
    return session.Run(settings.m_host, settings.m_port, codeWord, submit);
}
