#pragma once

// The thread's last socket error and its text.
//
// One int holds both kinds of failure: errno values are positive, and resolver
// failures keep their EAI_ code, which glibc makes negative.

namespace kelvara {

// Size of the text buffer of SystemErrorText, NUL included.
constexpr int kErrorTextSize = 256;

// The last error recorded by a socket operation on the calling thread.
int LastSocketError();
void SetLastSocketError(int code);

// The system's own text for `code` (strerror_r for errno values, gai_strerror for
// resolver codes), cut to 255 characters. The pointer refers to a per-thread buffer
// that the next call on the same thread overwrites. A code without a system text
// gives "Unknown error N".
const char* SystemErrorText(int code);

namespace detail {
// Copies `text` into the calling thread's error-text buffer with the 255-character
// rule and returns the buffer.
const char* StoreErrorText(const char* text);
}  // namespace detail

}  // namespace kelvara
