#pragma once

#include <string>

#include "client/Settings.h"

namespace kelvara {

// The settings step of start-up: reads `path` into `settings`. When that fails it tells
// the user before any window exists ("Can not open ini.txt file" or "Can not read ini.txt
// file"; no owner, the system's caption, the error icon, OK) and returns false: the
// program must end.
bool ReadSettings(Settings& settings, const std::string& path = kSettingsFileName);

}  // namespace kelvara
