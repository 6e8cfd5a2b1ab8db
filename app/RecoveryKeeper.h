#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>

class QTimer;
class QWidget;

namespace kelvara {

class BackgroundJob;
class CKelvaraDoc;
class RecoveryStore;
class SourceEditor;

// Keeps a recovery copy of the document's unsaved text (client/RecoveryStore.h), so that
// a crash, a kill or a power cut loses nothing typed: byte for byte as saving would write
// it, with the file's name and format, at most every kInterval while the text has unsaved
// changes, and at once when the program loses the focus. The text is taken on this
// thread; the writing and waiting for the disk run on a thread of their own. Saving, a new
// or opened document, and a window that goes in order (a clean exit) remove the copy.
//
// At the next start, OfferRecovery offers each copy that a program left when it died:
// Restore, Discard or Show Differences, one at a time. User-interface thread only.
class RecoveryKeeper : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kInterval{5};

    // All borrowed; `window` owns the offer's boxes. `folder` empty: RecoveryFolder().
    RecoveryKeeper(CKelvaraDoc& document, SourceEditor& editor, QWidget* window,
                   std::string folder = std::string());
    // Waits for a write under way and removes the copy.
    ~RecoveryKeeper() override;

    // Asks about each copy left by a program that died, oldest first. A restored one
    // becomes this window's copy, and the rest wait for the next start; closing the box
    // keeps a copy for the next start.
    void OfferRecovery();
    // A copy now, when the text changed since the last one.
    void KeepNow();
    // How long the text may go unkept: kInterval, shorter in tests.
    void SetInterval(std::chrono::milliseconds interval);
    // Waits until no copy is being written.
    void Flush();
    // Why the last copy could not be written; empty when it was.
    const QString& Problem() const { return m_problem; }

  private:
    struct Outcome;

    void OnModified();
    void StartWrite();
    void OnWritten();
    void RemoveCopy();

    CKelvaraDoc& m_document;
    SourceEditor& m_editor;
    QWidget* m_window;
    std::string m_folder;
    // Used by the write's thread while a job runs, by this thread otherwise.
    std::shared_ptr<RecoveryStore> m_store;
    std::shared_ptr<Outcome> m_outcome;
    std::unique_ptr<BackgroundJob> m_job;
    bool m_changed = false;     // since the last copy was taken
    bool m_writeAgain = false;  // a copy was asked for while one was being written
    bool m_removeAfter = false;
    QTimer* m_timer;
    QString m_problem;
};

}  // namespace kelvara
