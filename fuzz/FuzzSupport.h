#pragma once

// Shared by the fuzz targets: a socket pair, split points chosen by the input, and a
// trace sink that keeps the trace code running without printing.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include "net/ClientSocket.h"

namespace kelvara::fuzz {

// Stops the run on a broken property, so that libFuzzer records the input.
#define KELVARA_FUZZ_CHECK(condition)       \
    do {                                    \
        if (!(condition)) __builtin_trap(); \
    } while (0)

// A stream that accepts and drops everything.
class NullStream : public std::ostream {
  public:
    NullStream() : std::ostream(&buffer) {}

  private:
    struct Discard : std::streambuf {
        int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } buffer;
};

// `near` is non-blocking (the reader's side); `far` is where the input is written.
struct FuzzPair {
    FuzzPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
        near = std::make_unique<ClientSocket>(fds[0], sockaddr_in{}, sockaddr_in{});
        far = std::make_unique<ClientSocket>(fds[1], sockaddr_in{}, sockaddr_in{});
        near->SetNonBlocking();
        far->SetNonBlocking();
        // Room for a whole input, so that writing never waits for the reader.
        int size = 1 << 21;
        ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Writes what the socket takes now; returns the count.
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) {
        const int n = far->Send(reinterpret_cast<const char*>(bytes), static_cast<int>(count));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Throws away whatever the reader's side sent back.
    void DrainFar() {
        if (!far) return;
        char scratch[4096];
        while (::recv(far->Handle(), scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }
    std::unique_ptr<ClientSocket> near;
    std::unique_ptr<ClientSocket> far;
};

// Piece lengths from 1 to 64 bytes, from a generator seeded by the input's first byte,
// so that the fuzzer chooses where the stream is split.
class Splitter {
  public:
    explicit Splitter(std::uint8_t seed) : state(0x9E3779B9u ^ (seed * 0x01000193u)) {}
    std::size_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Low seeds favour single bytes, the hardest split.
        return 1 + (state % 64);
    }

  private:
    std::uint32_t state;
};

}  // namespace kelvara::fuzz
