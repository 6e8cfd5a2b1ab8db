// kelvara-server: a demo contest server for trying Kelvara on one machine.
//
//   kelvara-server [--trace FILE] CONTEST-FILE   serve the contest the file describes
//   kelvara-server export [--database FILE] DIR  write every stored solution to DIR
//   kelvara-server --hash                        read a code word, print its line
//   kelvara-server --help | --version

#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/Trace.h"
#include "res/BuildInfo.h"
#include "tools/common/CommandLine.h"
#include "tools/common/SecretInput.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/ContestServer.h"
#include "tools/server/OpenFileLimit.h"
#include "tools/server/ServerTrace.h"
#include "tools/server/SubmissionExport.h"

namespace {

constexpr int kExitUsage = 2;

int Usage(std::ostream& out, int status) {
    out << "usage: kelvara-server [--trace FILE] CONTEST-FILE\n"
           "       kelvara-server export [--database FILE] DIR\n"
           "       kelvara-server --hash\n"
           "       kelvara-server --help | --version\n"
           "\n"
           "  CONTEST-FILE       serve the contest it describes; the example\n"
           "                     "
        << kelvara::kDocumentationDir
        << "/contest.sample.conf\n"
           "                     (tools/contest.sample.conf in the sources) documents the\n"
           "                     format. The contest is kept in its database (contest.db\n"
           "                     unless the file says otherwise), so a server started again\n"
           "                     carries on where the last one stopped.\n"
           "  --trace FILE       append the protocol of logged-in connections to FILE\n"
           "                     (bodies as their length, code words masked, at most 64 MB)\n"
           "  export DIR         write every stored solution to DIR, one file each\n"
           "  --database FILE    the database to export (default: contest.db)\n"
           "  --hash             read a code word and print its sha256: line for the file\n"
           "  -h, --help         print this help\n"
           "  --version          print the version\n";
    return status;
}

// Reads `args` as one positional word and, anywhere, at most `option` VALUE (left as it
// is when absent). False when they are anything else.
bool ReadArguments(const std::vector<std::string>& args, const char* option, std::string& value,
                   std::string& positional) {
    kelvara::tools::CommandLine line;
    std::string problem;
    if (!kelvara::tools::ReadCommandLine(args, {{option, true}}, line, problem) ||
        line.positional.size() != 1 || line.positional[0].empty()) {
        return false;
    }
    if (line.Has(option)) value = line.options.at(option);
    positional = line.positional[0];
    return true;
}

int Export(const std::vector<std::string>& args) {
    std::string database = kelvara::server::ContestConfig().database;
    std::string folder;
    if (!ReadArguments(args, "database", database, folder)) return Usage(std::cerr, kExitUsage);
    kelvara::server::ContestDatabase db(database);
    std::string error;
    int count = 0;
    if (!db.Open(kelvara::server::ContestDatabase::Mode::Read, error) ||
        !kelvara::server::ExportSubmissions(db, folder, count, error)) {
        std::cerr << "kelvara-server: " << error << '\n';
        if (count > 0) std::cerr << "kelvara-server: " << count << " files were written\n";
        return 1;
    }
    std::cout << "exported " << count << " solutions from " << database << " to " << folder << '\n';
    return 0;
}

int Serve(const std::vector<std::string>& args) {
    std::string tracePath;
    std::string contestFile;
    if (!ReadArguments(args, "trace", tracePath, contestFile)) {
        return Usage(std::cerr, kExitUsage);
    }

    kelvara::server::ContestConfig config;
    std::string error;
    if (!kelvara::server::LoadContestConfig(contestFile, config, error)) {
        std::cerr << "kelvara-server: " << error << '\n';
        return kExitUsage;
    }
    // The parsers' own trace is the client's; the server writes its own, on request.
    kelvara::SetTraceOutput(nullptr);
    kelvara::server::ServerTrace trace;
    if (!tracePath.empty() && !trace.Open(tracePath, error)) {
        std::cerr << "kelvara-server: " << error << '\n';
        return 1;
    }
    kelvara::server::RaiseOpenFileLimit();
    // Signals are taken by sigwait below, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kelvara::server::ContestServer server(config, std::cerr);
    if (!tracePath.empty()) server.SetTrace(&trace);
    if (!server.Start(error)) {
        std::cerr << "kelvara-server: " << error << '\n';
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cerr << "kelvara-server: stopping (" << strsignal(signal) << ")\n";
    server.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage(std::cerr, kExitUsage);
    if (args[0] == "--help" || args[0] == "-h") return Usage(std::cout, 0);
    if (args[0] == "--version") {
        std::cout << kelvara::VersionLine("kelvara-server");
        return 0;
    }
    if (args[0] == "--hash") {
        if (args.size() != 1) return Usage(std::cerr, kExitUsage);
        std::string codeWord;
        if (!kelvara::tools::ReadSecretLine("Code word: ", codeWord)) {
            return Usage(std::cerr, kExitUsage);
        }
        std::cout << kelvara::server::CodeWordHashText(codeWord) << '\n';
        return 0;
    }
    if (args[0] == "export") return Export({args.begin() + 1, args.end()});
    return Serve(args);
}
