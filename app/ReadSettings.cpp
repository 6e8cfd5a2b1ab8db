/*
 * Turns the result of reading the settings file into true or false, showing a failure's text in an
 * error box first.
 */
#include "app/ReadSettings.h"

#include "platform/MessageBox.h"

namespace kelvara {

bool ReadSettings(Settings& settings, const std::string& path) {
    const SettingsResult result = ReadSettingsFile(path, settings);
    if (result == SettingsResult::Ok) return true;
    ShowMessageBox(nullptr, SettingsErrorText(result), kSystemDefaultCaption, MessageButtons::Ok,
                   MessageIcon::Error);
    return false;
}

}  // namespace kelvara
