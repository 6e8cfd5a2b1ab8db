#include "tools/common/SecretInput.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kelvara::tools {
namespace {

// The signals that end a program at a prompt (Ctrl-C, Ctrl-\, a closed terminal, kill).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The terminal's settings from before echo was turned off, for the signal handler.
termios g_saved{};

// Gives the terminal its echo back, then lets the signal end the program as it would
// have (exit status and all). Only async-signal-safe calls.
void RestoreTerminalAndResend(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);  // delivered once this handler returns
}

// Holds the handlers for as long as echo is off; puts the earlier ones back after.
class EchoGuard {
  public:
    explicit EchoGuard(const termios& saved) {
        g_saved = saved;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndResend;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kEndingSignalCount; ++i) {
            ::sigaction(kEndingSignals[i], &action, &previous[i]);
        }
    }
    ~EchoGuard() {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        for (int i = 0; i < kEndingSignalCount; ++i) {
            ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        }
    }
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

  private:
    struct sigaction previous[kEndingSignalCount] {};
};

}  // namespace

bool ReadSecretLine(const char* prompt, std::string& secret) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    termios saved{};
    bool got = false;
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        // The handlers are in place before echo goes off, so no signal finds it off
        // without a way back.
        EchoGuard guard(saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        got = static_cast<bool>(std::getline(std::cin, secret));
    } else {
        got = static_cast<bool>(std::getline(std::cin, secret));
    }
    if (terminal) std::fputs("\n", stderr);
    if (got && !secret.empty() && secret.back() == '\r') secret.pop_back();
    return got;
}

}  // namespace kelvara::tools
