// The reading of ini.txt from arbitrary file contents.

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "client/Settings.h"
#include "fuzz/FuzzSupport.h"
#include "protocol/ParserText.h"

using namespace kelvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Created once per process and reused by later runs. mkstemp is needed only for the unique
    // name, so its descriptor is closed and each run reopens the file by path.
    static const std::string path = [] {
        char pattern[] = "/tmp/kelvara-fuzz-ini-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0) __builtin_trap();
        ::close(fd);
        return std::string(pattern);
    }();
    // Mode "wb" truncates, so a short input never keeps the tail of a longer one before it.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    Settings settings;
    const SettingsResult result = ReadSettingsFile(path, settings);
    if (result == SettingsResult::Ok) {
        KELVARA_FUZZ_CHECK(!settings.m_host.empty());
        for (char c : settings.m_host) KELVARA_FUZZ_CHECK(!IsWhiteSpace(c));
    } else {
        // A failed read must still map to a message, one that starts with 'C'.
        KELVARA_FUZZ_CHECK(SettingsErrorText(result)[0] == 'C');
    }
    return 0;
}
