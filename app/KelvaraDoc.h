#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "platform/TextEncoding.h"

namespace kelvara {

class SourceEditor;
class RecentFileList;

// The document: the main view's text as a file. It holds no text of its own, only the
// file's name and how the file held its bytes, so that what is opened and saved unchanged
// comes back byte for byte. User-interface thread only.
class CKelvaraDoc : public QObject {
    Q_OBJECT

  public:
    // Both are borrowed and outlive the document; `recentFiles` may be null.
    CKelvaraDoc(SourceEditor& view, RecentFileList* recentFiles);

    // Empties the view: an untitled document in UTF-8. Always true.
    bool OnNewDocument();
    // Replaces the view's text with the file at `path`. False, with the user told why and
    // the view unchanged, when the file cannot be read or is larger than a solution.
    bool OnOpenDocument(const QString& path);
    // Writes the view's text to `path`, replacing the file only once all of it is written.
    // False, with the user told why and nothing lost, when it cannot be saved.
    bool OnSaveDocument(const QString& path);

    // Save: under the document's name, or as Save As for an untitled document.
    bool DoFileSave();
    // Save As: asks for a name starting from `path` (empty: the document's), then saves.
    // False when the user cancelled or saving failed.
    bool DoSave(const QString& path = QString());
    // Before the document is left: when its text was changed, asks "Save changes to
    // NAME?". True to go on (saved, or not wanted); false when the user cancelled or the
    // save failed.
    bool SaveModified();

    // Runs command `id` of the document (Save, Save As); false for any other.
    bool OnCmdMsg(int id);

    // Puts unsaved text back from its recovery copy: `bytes` in `held` (as SaveText wrote
    // them), the document in `encoding`, named `path` (empty: untitled), and changed.
    void Recover(const std::string& bytes, const TextFormat& held, TextEncoding encoding,
                 const QString& path);

    bool IsModified() const;
    // How the document's file holds its text.
    const TextFormat& Format() const { return m_format; }
    // The file's full name; empty for an untitled document.
    const QString& GetPathName() const { return m_pathName; }
    // What the window shows: the file's name, or "Untitled".
    QString GetTitle() const;

  signals:
    // The name or the file behind the document changed.
    void TitleChanged();
    // The text was written to `path`; before, the document's file was `previousPath`
    // (empty for a text never saved).
    void Saved(const QString& previousPath, const QString& path);

  private:
    void SetPathName(const QString& path, bool addToRecentFiles);
    QWidget* Owner() const;

    SourceEditor& m_view;
    RecentFileList* m_recentFiles;
    QString m_pathName;
    TextFormat m_format;
};

}  // namespace kelvara
