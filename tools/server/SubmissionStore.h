#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace kelvara::server {

// Keeps every received solution, decoded, as one file per submission in one folder:
// "NNNNNN-team-taskID-compiler.src", numbered in the order received. Files of an
// earlier run are never overwritten. Thread-safe.
class SubmissionStore {
  public:
    static constexpr int kMaxNameAttempts = 1000;

    // `folder` is made by Create.
    explicit SubmissionStore(std::string folder) : folder(std::move(folder)) {}

    // Makes the folder when it is missing. False with a message when it cannot.
    bool Create(std::string& error) const;
    // Writes `source` to a new file and syncs it; its name goes to `fileName`. The ids
    // must be safe in a file name (the contest file's ids are). False on any failure.
    bool Store(const std::string& team, const std::string& task, const std::string& compiler,
               const std::string& source, std::string& fileName);

  private:
    const std::string folder;
    std::mutex mutex;
    int nextNumber = 1;
};

}  // namespace kelvara::server
