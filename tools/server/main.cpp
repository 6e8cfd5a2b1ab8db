// kelvara-server: a demo contest server for trying Kelvara on one machine.
//
//   kelvara-server CONTEST-FILE   serve the contest the file describes
//   kelvara-server --hash         read a code word and print its line for the file

#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>

#include "tools/common/SecretInput.h"
#include "tools/server/ContestServer.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
    std::cerr << "usage: kelvara-server CONTEST-FILE\n"
                 "       kelvara-server --hash   (reads a code word, prints sha256:...)\n"
                 "The sample contest file tools/contest.sample.conf documents the format.\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Usage();
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        Usage();
        return 0;
    }
    if (argument == "--hash") {
        std::string codeWord;
        if (!kelvara::tools::ReadSecretLine("Code word: ", codeWord)) return Usage();
        std::cout << kelvara::server::CodeWordHashText(codeWord) << '\n';
        return 0;
    }

    kelvara::server::ContestConfig config;
    std::string error;
    if (!kelvara::server::LoadContestConfig(argument, config, error)) {
        std::cerr << "kelvara-server: " << error << '\n';
        return kExitUsage;
    }
    // Signals are taken by sigwait below, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kelvara::server::ContestServer server(config, std::cerr);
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
