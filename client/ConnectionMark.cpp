#include "client/ConnectionMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace kelvara {
namespace {

// 128 random bits: no two connections of any program meet.
std::string NewToken() {
    std::random_device random;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        const unsigned int bits = random();
        for (int shift = 0; shift < 16; shift += 4) token += kDigits[(bits >> shift) & 0xf];
    }
    return token;
}

// A token names a file of the folder, never a path.
bool IsToken(const std::string& token) {
    if (token.empty()) return false;
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

ConnectionMark::~ConnectionMark() {
    Close();
}

bool ConnectionMark::Open(const std::string& folder) {
    Close();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    ::chmod(folder.c_str(), 0700);
    const std::string name = NewToken();
    const std::string path = folder + "/" + name;
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (opened < 0) return false;
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        ::close(opened);
        ::unlink(path.c_str());
        return false;
    }
    fd = opened;
    file = path;
    token = name;
    return true;
}

void ConnectionMark::Close() {
    if (fd < 0) return;
    // Gone before unlocked: a look in between finds no file, which reads as ended too.
    ::unlink(file.c_str());
    ::close(fd);
    fd = -1;
    file.clear();
    token.clear();
}

bool ConnectionMark::StillOpen(const std::string& folder, const std::string& token) {
    if (!IsToken(token)) return false;
    const std::string path = folder + "/" + token;
    const int opened = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (opened < 0) return false;
    const bool held = ::flock(opened, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Left by a program that ended without closing it (killed).
    if (!held) ::unlink(path.c_str());
    ::close(opened);
    return held;
}

}  // namespace kelvara
