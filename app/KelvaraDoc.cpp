/*
 * Carries text between files and the view, with m_format keeping the encoding and byte order mark
 * from one load to the next save. New, open and recover share one order: text, format, modified
 * flag, then SetPathName, whose TitleChanged thus finds the rest settled. Menu commands enter
 * through OnCmdMsg, and DoFileSave and DoSave both end in OnSaveDocument. OnNewDocument and
 * OnOpenDocument replace the text without asking, so SaveModified has to come before them.
 */
#include "app/KelvaraDoc.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <string>

#include "client/ContestClient.h"
#include "platform/CommonDialogs.h"
#include "platform/FileBytes.h"
#include "platform/MessageBox.h"
#include "platform/RecentFileList.h"
#include "res/ResourceIds.h"
#include "ui/SourceEditor.h"

namespace kelvara {
namespace {

constexpr const char* kUntitled = "Untitled";

std::string SystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CKelvaraDoc::CKelvaraDoc(SourceEditor& view, RecentFileList* recentFiles)
    : m_view(view), m_recentFiles(recentFiles) {
    // The signal's bool is dropped; listeners ask IsModified() instead, as the main window does
    // for the "*" in its title.
    connect(view.document(), &QTextDocument::modificationChanged, this, &CKelvaraDoc::TitleChanged);
}

bool CKelvaraDoc::OnNewDocument() {
    m_view.clear();
    m_format = TextFormat();
    m_view.SetEncoding(m_format.encoding);
    m_view.document()->setModified(false);
    SetPathName(QString(), false);
    return true;
}

bool CKelvaraDoc::OnOpenDocument(const QString& path) {
    std::string bytes;
    std::string error;
    // Read into a local buffer first, so a failure leaves m_format and the name as they were,
    // along with the text.
    if (!ReadFileBytes(SystemPath(path), ContestClient::kMaxSourceBytes, bytes, error)) {
        ShowMessageBox(Owner(), "Cannot open \"" + path.toStdString() + "\": " + error + ".", "",
                       MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_format = LoadText(bytes, m_view);
    m_view.SetEncoding(m_format.encoding);
    m_view.document()->setModified(false);
    SetPathName(path, true);
    return true;
}

bool CKelvaraDoc::OnSaveDocument(const QString& path) {
    std::string bytes;
    std::string offending;
    if (!SaveText(*m_view.document(), m_format, bytes, &offending)) {
        const std::string question =
            "The text holds a character (" + offending +
            ") that Windows-1251, the encoding of this file, cannot hold.\n\nSave the file "
            "in UTF-8 instead?";
        if (ShowMessageBox(Owner(), question, "", MessageButtons::YesNo, MessageIcon::Question) !=
            MessageResult::Yes) {
            return false;
        }
        // The switch outlasts this save: later saves of the document write UTF-8 without asking
        // again.
        m_format.encoding = TextEncoding::Utf8;
        m_format.byteOrderMark = false;
        m_view.SetEncoding(m_format.encoding);
        SaveText(*m_view.document(), m_format, bytes);
    }
    std::string error;
    if (!WriteFileBytes(SystemPath(path), bytes, error)) {
        ShowMessageBox(Owner(),
                       "Cannot save \"" + path.toStdString() + "\": " + error +
                           ".\n\nThe text is still in the editor; save it somewhere else with "
                           "File, Save As.",
                       "", MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_view.document()->setModified(false);
    // Copied before SetPathName overwrites it. TitleChanged goes out before Saved, so listeners to
    // Saved already know the new name; an empty previous name marks a first save.
    const QString previous = m_pathName;
    SetPathName(path, true);
    emit Saved(previous, m_pathName);
    return true;
}

bool CKelvaraDoc::DoFileSave() {
    if (m_pathName.isEmpty()) return DoSave();
    return OnSaveDocument(m_pathName);
}

bool CKelvaraDoc::DoSave(const QString& path) {
    const QString suggested = !path.isEmpty()         ? path
                              : !m_pathName.isEmpty() ? m_pathName
                                                      : QString::fromLatin1(kUntitled);
    const QString chosen = AskSaveFileName(Owner(), suggested);
    if (chosen.isEmpty()) return false;
    return OnSaveDocument(chosen);
}

bool CKelvaraDoc::SaveModified() {
    if (!IsModified()) return true;
    const std::string question = "Save changes to " + GetTitle().toStdString() + "?";
    switch (
        ShowMessageBox(Owner(), question, "", MessageButtons::YesNoCancel, MessageIcon::Question)) {
        case MessageResult::Yes:
            // A cancelled file dialog or a failed write gives false here too, which keeps the
            // caller from discarding the text.
            return DoFileSave();
        case MessageResult::No:
            return true;
        default:
            return false;
    }
}

bool CKelvaraDoc::OnCmdMsg(int id) {
    if (id == kCommandFileSave) {
        // The result is dropped because true means only that the command was handled here, even if
        // saving failed.
        DoFileSave();
        return true;
    }
    if (id == kCommandFileSaveAs) {
        DoSave();
        return true;
    }
    return false;
}

void CKelvaraDoc::Recover(const std::string& bytes, const TextFormat& held, TextEncoding encoding,
                          const QString& path) {
    m_format = LoadText(bytes, m_view, &held);
    // `held` describes only the recovery bytes; a copy held in UTF-8 can belong to a Windows-1251
    // document, whose next save must use its own encoding.
    m_format.encoding = encoding;
    m_view.SetEncoding(m_format.encoding);
    m_view.document()->setModified(true);
    SetPathName(path, false);
}

bool CKelvaraDoc::IsModified() const {
    return m_view.document()->isModified();
}

QString CKelvaraDoc::GetTitle() const {
    if (m_pathName.isEmpty()) return QString::fromLatin1(kUntitled);
    return QFileInfo(m_pathName).fileName();
}

void CKelvaraDoc::SetPathName(const QString& path, bool addToRecentFiles) {
    // Made absolute so that a later change of working directory cannot redirect a save; empty
    // stays empty, the mark of an untitled document.
    m_pathName = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    m_view.SetFileName(m_pathName);
    // Added before the signal, since the main window rebuilds its recent-file menu on
    // TitleChanged.
    if (addToRecentFiles && m_recentFiles != nullptr) m_recentFiles->Add(m_pathName);
    emit TitleChanged();
}

QWidget* CKelvaraDoc::Owner() const {
    return m_view.window();
}

}  // namespace kelvara
