#include "net/SystemError.h"

#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace kelvara {
namespace {

thread_local int t_lastError = 0;
// Per thread rather than process-wide: the engine reads it on one thread, the demo
// server on many, and a shared buffer would be a data race.
thread_local char t_errorText[kErrorTextSize];

bool IsResolverCode(int code) {
    return code < 0;
}

}  // namespace

int LastSocketError() {
    return t_lastError;
}

void SetLastSocketError(int code) {
    t_lastError = code;
}

const char* detail::StoreErrorText(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length < static_cast<std::size_t>(kErrorTextSize)) {
        std::memcpy(t_errorText, text, length + 1);
    } else {
        std::memcpy(t_errorText, text, kErrorTextSize - 1);
        t_errorText[kErrorTextSize - 1] = '\0';
    }
    return t_errorText;
}

const char* SystemErrorText(int code) {
    char unknown[64];
    std::snprintf(unknown, sizeof unknown, "Unknown error %d", code);
    if (IsResolverCode(code)) {
        const char* text = gai_strerror(code);
        // glibc answers every code it does not know with this same text.
        if (text == nullptr || std::strcmp(text, "Unknown error") == 0) text = unknown;
        return detail::StoreErrorText(text);
    }
    char scratch[kErrorTextSize];
    // GNU strerror_r: returns either `scratch` or a static text; it already says
    // "Unknown error N" for codes it has no text for.
    const char* text = strerror_r(code, scratch, sizeof scratch);
    if (text == nullptr || *text == '\0') text = unknown;
    return detail::StoreErrorText(text);
}

}  // namespace kelvara
