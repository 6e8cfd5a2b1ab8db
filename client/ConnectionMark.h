#pragma once

#include <string>

namespace kelvara {

// Tells other programs of the same user that a connection is still open: a file named by
// a random token in a shared folder, locked (flock) for as long as the connection lasts.
// The lock goes with its process, so a program killed leaves its connections ended. The
// history records the token of each solution's connection, so that a solution is never
// called lost while the connection that will receive its verdict is still open.
// One thread at a time; StillOpen any thread.
class ConnectionMark {
  public:
    ConnectionMark() = default;
    // Closes.
    ~ConnectionMark();
    ConnectionMark(const ConnectionMark&) = delete;
    ConnectionMark& operator=(const ConnectionMark&) = delete;

    // A new token, its file made (with `folder`, the user's alone) and locked; closes the
    // one held before. False when the file cannot be had: Token() is empty then.
    bool Open(const std::string& folder);
    // The connection has ended: the lock and the file go. Nothing when none is open.
    void Close();
    // The open connection's token; empty when none is open.
    const std::string& Token() const { return token; }

    // True while the connection of `token` (one of Token()'s) is open in some program.
    // An ended one's file is removed on the way. An empty token has ended.
    static bool StillOpen(const std::string& folder, const std::string& token);

  private:
    int fd = -1;
    std::string file;
    std::string token;
};

}  // namespace kelvara
