#include "client/Settings.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kelvara {

SettingsResult ReadSettingsFile(Settings& settings) {
    return ReadSettingsFile(kSettingsFileName, settings);
}

SettingsResult ReadSettingsFile(const std::string& path, Settings& settings) {
    std::ifstream file(path);
    // A stream opens a directory without complaint and then reads nothing from it;
    // anything but a regular file cannot be opened as settings.
    std::error_code error;
    if (!file.is_open() || !std::filesystem::is_regular_file(path, error)) {
        return SettingsResult::CannotOpen;
    }
    file >> settings.m_host >> settings.m_port;
    if (file.fail()) return SettingsResult::CannotRead;
    return SettingsResult::Ok;
}

const char* SettingsErrorText(SettingsResult result) {
    switch (result) {
        case SettingsResult::CannotOpen:
            return "Can not open ini.txt file";
        case SettingsResult::CannotRead:
            return "Can not read ini.txt file";
        case SettingsResult::Ok:
            break;
    }
    return "";
}

}  // namespace kelvara
