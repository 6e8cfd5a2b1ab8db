/*
 * Reads a host and a port from a text file into the given settings, and supplies the message for
 * each way that can fail.
 */
#include "app/Settings.h"

#include <fstream>

namespace kelvara {

SettingsResult ReadSettingsFile(Settings& settings) {
    return ReadSettingsFile(kSettingsFileName, settings);
}

SettingsResult ReadSettingsFile(const std::string& path, Settings& settings) {
    std::ifstream file(path);
    if (!file.is_open()) return SettingsResult::CannotOpen;
    // Extraction skips white space, so the two may share a line; whatever follows them is not
    // looked at.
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
