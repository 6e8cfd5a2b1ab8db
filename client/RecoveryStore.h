#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvara {

// The last unsaved state of an editor's text.
struct RecoveryCopy {
    std::string fileName;        // the file's full name as the system spells it; empty: a new text
    std::string format;          // how `bytes` hold the text, in the window's own words
    std::string bytes;           // the text as saving it would write it
    std::int64_t writtenAt = 0;  // seconds since the Unix epoch
};

// One program's recovery copy in a folder of its own (RecoveryFolder()): NAME.copy, and
// NAME.lock, which the owner holds locked (flock) for as long as it lives. A copy whose
// lock is free belongs to a program that is gone without a clean exit: an orphan, which the
// next program may adopt. The lock goes with the process however it ends, kill -9
// included, so two live programs never take each other's copies.
//
// A copy is written beside its place and renamed over it: a copy on disk is always a whole
// old one or a whole new one. One thread at a time.
class RecoveryStore {
  public:
    // `folder` is made (mode 0700: the copies are the contestant's code) at the first write.
    explicit RecoveryStore(std::string folder);
    // Lets the name go; the copy stays, for the next program to find.
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;

    // Takes a new name of its own. False with LastError set.
    bool Claim();
    // Replaces the copy, atomically, and waits for the disk. False with LastError set.
    bool Write(const RecoveryCopy& copy);
    // This store's copy as it is on disk; false when there is none or it is unreadable.
    bool Read(RecoveryCopy& copy) const;
    // Deletes the copy and the name: what a clean exit does. The store may Claim again.
    bool Remove();

    const std::string& Name() const { return name; }
    const std::string& LastError() const { return lastError; }

    // The copies in `folder` whose programs are gone, oldest first, each adopted (locked)
    // by the store returned until that store goes: Read gives the copy, Remove discards
    // it, Write carries it on. Leftovers without a copy are cleared away.
    static std::vector<std::unique_ptr<RecoveryStore>> AdoptOrphans(const std::string& folder);

  private:
    // Locks NAME.lock; false when a live program holds it.
    bool Lock(const std::string& wanted);
    void Release();
    std::string PathOf(const char* suffix) const;

    std::string folder;
    std::string name;
    int lockFd = -1;
    std::string lastError;
};

// The user's folder of recovery copies: DataFolder()/recovery. Empty when there is no
// data folder.
std::string RecoveryFolder();

}  // namespace kelvara
