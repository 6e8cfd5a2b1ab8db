#include "tools/common/SecretInput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kelvara::tools {

bool ReadSecretLine(const char* prompt, std::string& secret) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    bool restore = false;
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            restore = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    const bool got = static_cast<bool>(std::getline(std::cin, secret));
    if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (terminal) std::fputs("\n", stderr);
    if (got && !secret.empty() && secret.back() == '\r') secret.pop_back();
    return got;
}

}  // namespace kelvara::tools
