/*
 * Keeps an editor's unsaved text on disk under a name that is held by a file lock. A store gets
 * its name from Claim, or from AdoptOrphans when an earlier program left one behind; Write, Read
 * and Remove then work on the files of that name. A copy is a first line that marks the format,
 * followed by four length-prefixed fields in a fixed order, which Write and Read must agree on.
 * The open lock descriptor is what owns the name, so closing it gives the name up.
 */
#include "client/RecoveryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "client/SubmissionHistory.h"

namespace kelvara {
namespace {

// Write puts this line first, and Read refuses a file that begins otherwise.
constexpr const char* kMagic = "KELVARA-RECOVERY 1\n";
constexpr const char* kCopySuffix = ".copy";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kPartSuffix = ".copy.part";

// Reads errno at the moment of the call, so nothing that may change errno can run between the
// failure and this.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The text must be longer than the ending, so a file called just ".lock" does not match and
// AdoptOrphans never gets an empty name.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "KEY LENGTH\n", the bytes, "\n": any bytes, line feeds and NULs included.
void AppendField(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += ' ';
    out += std::to_string(value.size());
    out += '\n';
    out += value;
    out += '\n';
}

// Reads one field written by AppendField and moves `at` past it. With "file 3\nabc\n" the length
// is 3, the value is "abc" and `at` ends at 11. On failure `at` may already have moved, so the
// caller has to give up the whole parse.
bool ReadField(const std::string& in, std::size_t& at, const char* key, std::string& value) {
    const std::string head = std::string(key) + ' ';
    if (in.compare(at, head.size(), head) != 0) return false;
    at += head.size();
    const std::size_t feed = in.find('\n', at);
    // At most 19 digits: the largest such number, 9999999999999999999, is still below 2^64, so the
    // sum below cannot overflow a 64-bit size.
    if (feed == std::string::npos || feed == at || feed - at > 19) return false;
    std::size_t length = 0;
    for (std::size_t i = at; i < feed; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        length = length * 10 + static_cast<std::size_t>(in[i] - '0');
    }
    at = feed + 1;
    // Compares with what is left instead of adding to `at`, which a huge length could overflow.
    // The first test must come first: it keeps the subtraction in the second from wrapping below
    // zero.
    if (length > in.size() - at || in.size() - at - length < 1 || in[at + length] != '\n') {
        return false;
    }
    value = in.substr(at, length);
    at += length + 1;
    return true;
}

// One write may take fewer bytes than it was given, so the loop goes on from where the last one
// stopped. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// The folder and its parents, the folder itself for the user alone: the copies are the
// contestant's code.
bool MakeFolder(const std::string& folder, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!failure) {
        // Set on each call, because create_directories also succeeds for a folder that already
        // exists, whatever its mode.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, failure);
    }
    if (failure) error = "The recovery folder " + folder + " cannot be made: " + failure.message();
    return !failure;
}

}  // namespace

std::string RecoveryFolder() {
    const std::string data = DataFolder();
    // Without this test an empty data folder would give "/recovery", at the root of the file
    // system.
    return data.empty() ? std::string() : data + "/recovery";
}

RecoveryStore::RecoveryStore(std::string folder) : folder(std::move(folder)) {}

RecoveryStore::~RecoveryStore() {
    Release();
}

std::string RecoveryStore::PathOf(const char* suffix) const {
    return folder + "/" + name + suffix;
}

// Closing the descriptor drops the flock. The -1 makes a second call do nothing, so Remove
// followed by the destructor closes it once.
void RecoveryStore::Release() {
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

// Creates the lock file if need be and tries to lock it without waiting. lastError is set only
// when the file cannot be opened; a lock held elsewhere leaves it as it was, and Claim relies on
// that difference.
bool RecoveryStore::Lock(const std::string& wanted) {
    const std::string path = folder + "/" + wanted + kLockSuffix;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError = SystemError("The recovery lock " + path + " cannot be opened");
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The former lock goes only once the new one is held, so a failed Lock leaves the store with
    // the name it had.
    Release();
    lockFd = fd;
    name = wanted;
    return true;
}

bool RecoveryStore::Claim() {
    lastError.clear();
    if (!MakeFolder(folder, lastError)) return false;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string wanted = std::to_string(::getpid()) + "-" + std::to_string(random());
        struct stat existing {};
        const std::string copy = folder + "/" + wanted + kCopySuffix;
        if (::stat(copy.c_str(), &existing) == 0) continue;  // someone's copy: not ours
        if (Lock(wanted)) return true;
        // An empty lastError means that the name is taken, so another is tried. A lock file that
        // cannot be opened ends the search.
        if (!lastError.empty()) return false;
    }
    lastError = "No free name for a recovery copy in " + folder;
    return false;
}

bool RecoveryStore::Write(const RecoveryCopy& copy) {
    lastError.clear();
    if (lockFd < 0) {
        lastError = "The recovery copy has no name";
        return false;
    }
    std::string content = kMagic;
    AppendField(content, "file", copy.fileName);
    AppendField(content, "format", copy.format);
    AppendField(content, "written", std::to_string(copy.writtenAt));
    AppendField(content, "text", copy.bytes);
    const std::string part = PathOf(kPartSuffix);
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError = SystemError("The recovery copy " + part + " cannot be written");
        return false;
    }
    // On disk before the rename makes it the copy: a power cut leaves the old one then.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // close may change errno, and SystemError below must report the failed write, fsync or rename.
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    // The rename is not tried unless the whole part file was written and synced. The message is
    // built before the unlink, which could change errno.
    if (!written || ::rename(part.c_str(), PathOf(kCopySuffix).c_str()) != 0) {
        lastError = SystemError("The recovery copy " + PathOf(kCopySuffix) + " cannot be written");
        ::unlink(part.c_str());
        return false;
    }
    // The rename is a change to the folder, so the folder is synced as well. Failure here is not
    // reported: the copy is already in place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool RecoveryStore::Read(RecoveryCopy& copy) const {
    if (name.empty()) return false;
    std::string content;
    if (!ReadAll(PathOf(kCopySuffix), content)) return false;
    const std::string magic = kMagic;
    if (content.compare(0, magic.size(), magic) != 0) return false;
    std::size_t at = magic.size();
    // Filled aside, so that the caller's copy stays unchanged when a field cannot be read.
    RecoveryCopy read;
    std::string written;
    // The fields must come in Write's order, and bytes left over after the last one make the file
    // unreadable too.
    if (!ReadField(content, at, "file", read.fileName) ||
        !ReadField(content, at, "format", read.format) ||
        !ReadField(content, at, "written", written) ||
        !ReadField(content, at, "text", read.bytes) || at != content.size()) {
        return false;
    }
    read.writtenAt = std::strtoll(written.c_str(), nullptr, 10);
    copy = std::move(read);
    return true;
}

bool RecoveryStore::Remove() {
    lastError.clear();
    if (name.empty()) return true;
    // The lock file goes last. AdoptOrphans finds names by their lock files alone, so a program
    // killed halfway leaves a name that can still be found and cleared. A file that is not there
    // is no error.
    for (const char* suffix : {kCopySuffix, kPartSuffix, kLockSuffix}) {
        if (::unlink(PathOf(suffix).c_str()) != 0 && errno != ENOENT) {
            lastError = SystemError("The recovery copy " + PathOf(suffix) + " cannot be removed");
        }
    }
    Release();
    name.clear();
    return lastError.empty();
}

std::vector<std::unique_ptr<RecoveryStore>> RecoveryStore::AdoptOrphans(const std::string& folder) {
    std::vector<std::pair<std::int64_t, std::unique_ptr<RecoveryStore>>> found;
    std::vector<std::string> names;
    std::error_code failure;
    // The names are gathered before the loop below, which creates and deletes files in this same
    // folder. A folder that cannot be opened gives an empty listing, and so no stores.
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        const std::string file = entry.path().filename().string();
        if (EndsWith(file, kLockSuffix)) {
            names.push_back(file.substr(0, file.size() - std::strlen(kLockSuffix)));
        }
    }
    for (const std::string& orphan : names) {
        auto store = std::make_unique<RecoveryStore>(folder);
        // An flock belongs to the opening of the file, not to the process, so a name held by
        // another store of this same program is passed over too.
        if (!store->Lock(orphan)) continue;  // its program runs
        RecoveryCopy copy;
        if (!store->Read(copy)) {
            // A program that never wrote a copy, or that was killed before its first one
            // was whole: nothing to offer.
            struct stat existing {};
            // Only a name without a copy is cleared. A copy that exists but cannot be read stays
            // on disk, and its lock is let go when `store` is destroyed.
            if (::stat(store->PathOf(kCopySuffix).c_str(), &existing) != 0) store->Remove();
            continue;
        }
        found.emplace_back(copy.writtenAt, std::move(store));
    }
    // Compares the times alone; copies written in the same second keep the order of the listing.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::unique_ptr<RecoveryStore>> stores;
    for (auto& entry : found) stores.push_back(std::move(entry.second));
    return stores;
}

}  // namespace kelvara
