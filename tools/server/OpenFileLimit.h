#pragma once

#include <cstdint>

namespace kelvara::server {

// Each connection holds its socket and its wake-up descriptor.
inline constexpr int kDescriptorsPerConnection = 2;
// Kept back for everything else: the standard streams, the listening socket, the
// database with its -wal and -shm files, the trace, and what the C library opens.
inline constexpr int kReservedDescriptors = 32;

// Raises this process's soft limit on open files to its hard limit (Debian's usual soft
// limit of 1,024 fits only about 500 connections). Returns the soft limit in force
// afterwards.
std::int64_t RaiseOpenFileLimit();
// The soft limit in force.
std::int64_t OpenFileLimit();
// How many connections fit under `limit` descriptors.
int ConnectionsThatFit(std::int64_t limit);

}  // namespace kelvara::server
