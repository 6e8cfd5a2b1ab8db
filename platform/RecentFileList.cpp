/*
 * Keeps a bounded list of paths in memory and mirrors it to the settings, one key per place. Add
 * and Remove write the whole list out from memory, so ReadList has to run before them or the
 * stored entries are lost.
 */
#include "platform/RecentFileList.h"

#include <QFileInfo>
#include <QSettings>

#include "platform/AppFolders.h"

namespace kelvara {
namespace {

const QString kGroup = QStringLiteral("Recent File List");

QString KeyOf(int index) {
    return QStringLiteral("File%1").arg(index + 1);
}

}  // namespace

RecentFileList::RecentFileList(int size) : size(size) {}

void RecentFileList::ReadList() {
    files.clear();
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup(kGroup);
    for (int i = 0; i < size; ++i) {
        const QString path = settings->value(KeyOf(i)).toString();
        // A gap or duplicate is skipped without ending the list: a, empty, a, b is read as a, b.
        if (!path.isEmpty() && !files.contains(path)) files.append(path);
    }
}

void RecentFileList::WriteList() const {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup(kGroup);
    for (int i = 0; i < size; ++i) {
        if (i < files.size()) {
            settings->setValue(KeyOf(i), files[i]);
        } else {
            // Clears what a longer list left behind, or a removed entry would return at the next
            // ReadList.
            settings->remove(KeyOf(i));
        }
    }
}

void RecentFileList::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > size) files.removeLast();
    WriteList();
}

void RecentFileList::Remove(const QString& path) {
    files.removeAll(QFileInfo(path).absoluteFilePath());
    WriteList();
}

}  // namespace kelvara
