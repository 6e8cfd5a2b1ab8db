#include "platform/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kelvara {
namespace {

constexpr const char* kApplicationName = "kelvara";
constexpr const char* kSettingsFileName = "Kelvara.conf";
// The organisation older versions gave QSettings: a framework wizard's default.
constexpr const char* kOldOrganisation = "Local AppWizard-Generated Applications";

QString ConfigHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

}  // namespace

void SetApplicationNames() {
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

QString SettingsFilePath() {
    return ConfigHome() + QLatin1Char('/') + QString::fromLatin1(kApplicationName) +
           QLatin1Char('/') + QString::fromLatin1(kSettingsFileName);
}

std::unique_ptr<QSettings> OpenSettings() {
    // The native format on Linux is this one; naming the file keeps it where it belongs
    // whatever the application's names are.
    return std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
}

QString DataFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString OldSettingsFilePath() {
    return ConfigHome() + QLatin1Char('/') + QString::fromLatin1(kOldOrganisation) +
           QLatin1Char('/') + QString::fromLatin1(kSettingsFileName);
}

SettingsMove MoveOldSettings() {
    const QString oldPath = OldSettingsFilePath();
    const QString newPath = SettingsFilePath();
    if (!QFileInfo::exists(oldPath) || QFileInfo::exists(newPath)) {
        return SettingsMove::NothingToMove;
    }
    if (!QDir().mkpath(QFileInfo(newPath).absolutePath())) return SettingsMove::Failed;
    // A rename within one folder tree; a copy where that fails (another file system).
    if (!QFile::rename(oldPath, newPath)) {
        if (!QFile::copy(oldPath, newPath)) return SettingsMove::Failed;
        QFile::remove(oldPath);
    }
    QDir().rmdir(QFileInfo(oldPath).absolutePath());  // only when nothing else is in it
    return SettingsMove::Moved;
}

}  // namespace kelvara
