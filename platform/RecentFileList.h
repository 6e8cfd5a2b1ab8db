#pragma once

#include <QString>
#include <QStringList>

namespace kelvara {

// The files the user opened or saved last, newest first, kept in the per-user settings
// of the application (the settings file of AppFolders, group "Recent File List", keys
// "File1" and up) so that they survive a restart.
class RecentFileList {
  public:
    explicit RecentFileList(int size);

    // Reads the list from the settings; entries past the size are dropped.
    void ReadList();
    // Writes the list to the settings.
    void WriteList() const;

    // Puts `path` (made absolute) first, dropping an older entry of the same file and the
    // oldest beyond the size; then writes the list.
    void Add(const QString& path);
    // Drops `path`, for a file that could not be opened; then writes the list.
    void Remove(const QString& path);

    const QStringList& Files() const { return files; }

  private:
    int size;
    QStringList files;
};

}  // namespace kelvara
