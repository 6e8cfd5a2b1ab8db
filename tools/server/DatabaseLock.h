#pragma once

#include <string>

namespace kelvara::server {

// One server per database: an exclusive flock on "DATABASE.lock", held for the life of
// the object and let go by the kernel however the process ends (kill -9 included). The
// file names its holder, so that a second server can say who serves the database.
// Readers (export, backup) take no lock: SQLite lets them read beside the server.
class DatabaseLock {
  public:
    explicit DatabaseLock(std::string databasePath);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Takes the lock and writes this process into the file. False with a message that
    // names the holder when another process has it, or the reason when the file cannot
    // be made.
    bool Take(std::string& error);
    // Replaces what the file says of this process after its pid (e.g. the address it
    // serves on). Does nothing unless the lock is held.
    void Describe(const std::string& what);
    const std::string& Path() const { return path; }

  private:
    void WriteHolder(const std::string& what);

    const std::string databasePath;
    const std::string path;
    int fd = -1;
};

}  // namespace kelvara::server
