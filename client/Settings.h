#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

// The server's address as ini.txt gives it.
struct Settings {
    std::string m_host;
    std::int32_t m_port = 0;
};

enum class SettingsResult { Ok, CannotOpen, CannotRead };

constexpr const char* kSettingsFileName = "ini.txt";

// Reads `kSettingsFileName` from the current directory: a host word, then a signed
// 32-bit decimal port, by formatted stream extraction; whatever follows the port is
// never read. CannotOpen when there is no regular file to open (a directory of that
// name included). Showing the outcome to the user is the caller's business.
SettingsResult ReadSettingsFile(Settings& settings);
// The same for a file at `path`.
SettingsResult ReadSettingsFile(const std::string& path, Settings& settings);

// "Can not open ini.txt file" / "Can not read ini.txt file"; empty for Ok.
const char* SettingsErrorText(SettingsResult result);

}  // namespace kelvara
