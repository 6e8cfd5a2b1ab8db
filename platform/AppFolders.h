#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace kelvara {

// Where the program keeps what it remembers per user, as Linux programs do: settings in
// $XDG_CONFIG_HOME/kelvara/Kelvara.conf (~/.config/kelvara/), data in the
// application's data folder $XDG_DATA_HOME/kelvara (~/.local/share/kelvara/).

// Names the application "kelvara" with no organisation, which is what puts the data
// folder there. Once, before anything asks for a folder.
void SetApplicationNames();
// The settings file, open for reading and writing.
std::unique_ptr<QSettings> OpenSettings();
QString SettingsFilePath();
// Qt's AppDataLocation: the same folder as the terminal client's DataFolder().
QString DataFolderPath();

enum class SettingsMove { NothingToMove, Moved, Failed };
// Settings that older versions wrote under the organisation "Local AppWizard-Generated
// Applications" are moved to SettingsFilePath, once: only while no settings file exists
// there. The emptied old folder goes too.
SettingsMove MoveOldSettings();
// The old file's path, for the tests.
QString OldSettingsFilePath();

}  // namespace kelvara
