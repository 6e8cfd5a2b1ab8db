/*
 * Follows the editor's text and its modified flag and turns them into writes and removals of one
 * copy in a store. A change arms a timer; the timer or a loss of focus calls KeepNow, StartWrite
 * takes the text on the interface thread, a background job writes it, and OnWritten carries out
 * what was asked for meanwhile. The job shares the store, so during a write a request is only
 * noted in a flag. OfferRecovery goes the other way: it reads orphaned copies, and a restored
 * one's store replaces the keeper's own.
 */
#include "app/RecoveryKeeper.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTimer>
#include <sstream>
#include <vector>

#include "app/KelvaraDoc.h"
#include "client/RecoveryStore.h"
#include "platform/BackgroundJob.h"
#include "platform/FileBytes.h"
#include "platform/MessageBox.h"
#include "platform/TextEncoding.h"
#include "protocol/Cp1251.h"
#include "ui/SourceEditor.h"
#include "ui/TextDifferences.h"

namespace kelvara {
namespace {

constexpr const char* kOfferCaption = "Unsaved changes";
// The offer's buttons, in the order AskChoice numbers them.
enum Choice { kRestore = 0, kDiscard = 1, kShowDifferences = 2 };
// A file on disk shown beside its copy: no larger than a solution can be.
constexpr std::size_t kLargestShownFile = 64 * 1024 * 1024;

const char* EncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "utf-8" : "windows-1251";
}

const char* BreakName(LineBreak kind) {
    return kind == LineBreak::Lf ? "lf" : kind == LineBreak::CrLf ? "crlf" : "cr";
}

// "document=windows-1251 bom=0 break=crlf bytes=utf-8": the document's format, and the
// encoding of the copy's bytes (UTF-8 where the document's cannot hold a character typed).
std::string FormatText(const TextFormat& format, TextEncoding bytes) {
    return std::string("document=") + EncodingName(format.encoding) +
           " bom=" + (format.byteOrderMark ? "1" : "0") + " break=" + BreakName(format.lineBreak) +
           " bytes=" + EncodingName(bytes);
}

// Reads back what FormatText writes: "bytes" goes into `held`, the format of the copy, and
// "document" into its own variable, as the two can differ. One word without "=", or with a key or
// value not listed here, fails the whole text; the outputs may be partly filled by then.
bool ReadFormat(const std::string& text, TextFormat& held, TextEncoding& document) {
    std::istringstream in(text);
    std::string word;
    int seen = 0;
    const auto encoding = [](const std::string& name, TextEncoding& out) {
        if (name == "utf-8")
            out = TextEncoding::Utf8;
        else if (name == "windows-1251")
            out = TextEncoding::Cp1251;
        else
            return false;
        return true;
    };
    while (in >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        if (key == "document" && encoding(value, document)) {
            ++seen;
        } else if (key == "bytes" && encoding(value, held.encoding)) {
            ++seen;
        } else if (key == "bom" && (value == "0" || value == "1")) {
            held.byteOrderMark = value == "1";
            ++seen;
        } else if (key == "break" && (value == "lf" || value == "crlf" || value == "cr")) {
            held.lineBreak = value == "lf"     ? LineBreak::Lf
                             : value == "crlf" ? LineBreak::CrLf
                                               : LineBreak::Cr;
            ++seen;
        } else {
            return false;
        }
    }
    return seen == 4;
}

std::string AsUtf8(const std::string& bytes, TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? bytes : Cp1251ToUtf8(bytes);
}

QString ShownName(const RecoveryCopy& copy) {
    return copy.fileName.empty() ? QStringLiteral("a new text (Untitled)")
                                 : QFile::decodeName(QByteArray::fromStdString(copy.fileName));
}

std::string OfferText(const RecoveryCopy& copy) {
    const QString kept = QDateTime::fromSecsSinceEpoch(copy.writtenAt)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Both values go into one arg call, which replaces the markers in a single pass, so a file
    // name that itself contains "%2" is shown as it is.
    return QStringLiteral(
               "Kelvara ended without saving the changes to %1. A copy kept at %2 is left.\n\n"
               "Restore the changes? Discard throws the copy away.")
        .arg(ShownName(copy), kept)
        .toStdString();
}

// The copy against the file it belongs to, as it is on disk (nothing for a new text).
std::string Differences(const RecoveryCopy& copy, const TextFormat& held, TextEncoding document) {
    std::string saved;
    std::string oldName = "nothing saved";
    std::string newName = "Untitled (unsaved changes)";
    if (!copy.fileName.empty()) {
        const std::string name = ShownName(copy).toStdString();
        oldName = name + " (saved)";
        newName = name + " (unsaved changes)";
        std::string error;
        if (!ReadFileBytes(copy.fileName, kLargestShownFile, saved, error)) {
            saved.clear();
            oldName = name + " (" + error + ")";
        }
    }
    std::string recovered = copy.bytes;
    // The byte order marks come off both sides, or the first line could differ by invisible bytes
    // alone.
    if (held.encoding == TextEncoding::Utf8 && held.byteOrderMark &&
        recovered.starts_with("\xEF\xBB\xBF")) {
        recovered.erase(0, 3);
    }
    if (saved.starts_with("\xEF\xBB\xBF")) saved.erase(0, 3);
    return UnifiedDifferences(AsUtf8(saved, document), AsUtf8(recovered, held.encoding), oldName,
                              newName);
}

}  // namespace

// What a write's thread leaves for this thread.
struct RecoveryKeeper::Outcome {
    bool written = false;
    std::string error;
};

// The store is made from m_folder, so that member has to stay declared ahead of m_store.
RecoveryKeeper::RecoveryKeeper(CKelvaraDoc& document, SourceEditor& editor, QWidget* window,
                               std::string folder)
    : m_document(document),
      m_editor(editor),
      m_window(window),
      m_folder(folder.empty() ? RecoveryFolder() : std::move(folder)),
      m_store(std::make_shared<RecoveryStore>(m_folder)),
      m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setInterval(kInterval);
    connect(m_timer, &QTimer::timeout, this, &RecoveryKeeper::KeepNow);
    QTextDocument* text = editor.document();
    connect(text, &QTextDocument::contentsChanged, this, &RecoveryKeeper::OnModified);
    // Undoing back to the saved text clears the flag just as saving does, and then the copy goes
    // too.
    connect(text, &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (modified) {
            OnModified();
        } else {
            RemoveCopy();
        }
    });
    // The contestant turns to another program: the text is kept before anything can
    // happen to this one.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) KeepNow();
            });
}

RecoveryKeeper::~RecoveryKeeper() {
    // The job goes first: a write still running would be using the store, and could leave a new
    // copy behind after the removal.
    m_job.reset();
    m_store->Remove();
}

void RecoveryKeeper::SetInterval(std::chrono::milliseconds interval) {
    m_timer->setInterval(interval);
}

void RecoveryKeeper::OnModified() {
    // Without a folder m_changed stays false, so KeepNow never starts a write.
    if (!m_document.IsModified() || m_folder.empty()) return;
    m_changed = true;
    // A running timer is left alone, so steady typing cannot put the copy off: with the interval
    // at 5 s, a first change at 0 s and more at every second still give a timeout at about 5 s.
    if (!m_timer->isActive()) m_timer->start();
}

void RecoveryKeeper::KeepNow() {
    if (!m_changed || !m_document.IsModified()) return;
    if (m_job) {
        // m_changed stays set, so the KeepNow that OnWritten calls finds the change still to be
        // kept.
        m_writeAgain = true;
        return;
    }
    StartWrite();
}

void RecoveryKeeper::StartWrite() {
    // Cleared when the text is taken, not when the write ends, so a change typed during the write
    // sets it again and is not mistaken for kept.
    m_changed = false;
    m_timer->stop();
    RecoveryCopy copy;
    const TextFormat& format = m_document.Format();
    TextEncoding bytesEncoding = format.encoding;
    if (!SaveText(*m_editor.document(), format, copy.bytes)) {
        // A character the file's encoding cannot hold: the copy keeps it in UTF-8.
        TextFormat utf8 = format;
        utf8.encoding = bytesEncoding = TextEncoding::Utf8;
        utf8.byteOrderMark = false;
        SaveText(*m_editor.document(), utf8, copy.bytes);
    }
    // The description keeps the document's own encoding beside that of the bytes. A windows-1251
    // text that fell back gives document=windows-1251, bom=0 and bytes=utf-8, so a restore can
    // decode the bytes and still know the file's encoding.
    TextFormat shown = format;
    if (bytesEncoding != format.encoding) shown.byteOrderMark = false;
    copy.format = FormatText(shown, bytesEncoding);
    copy.fileName = QFile::encodeName(m_document.GetPathName()).toStdString();
    copy.writtenAt = QDateTime::currentSecsSinceEpoch();
    auto outcome = std::make_shared<Outcome>();
    m_outcome = outcome;
    std::shared_ptr<RecoveryStore> store = m_store;
    m_job = std::make_unique<BackgroundJob>(
        this,
        [store, outcome, copy = std::move(copy)] {
            // Only a store without a name claims one; otherwise the write uses the name it has. A
            // failed claim skips the write.
            outcome->written = (!store->Name().empty() || store->Claim()) && store->Write(copy);
            outcome->error = store->LastError();
        },
        [this] { OnWritten(); });
}

void RecoveryKeeper::OnWritten() {
    m_problem = m_outcome->written ? QString() : QString::fromStdString(m_outcome->error);
    // Cleared before the KeepNow below, which would take a job still set for a running write and
    // only raise m_writeAgain once more.
    m_job.reset();
    if (m_removeAfter) {
        m_removeAfter = false;
        m_writeAgain = false;
        m_store->Remove();
        return;
    }
    if (m_writeAgain) {
        m_writeAgain = false;
        KeepNow();
    }
}

void RecoveryKeeper::RemoveCopy() {
    m_changed = false;
    m_timer->stop();
    if (m_job) {
        m_removeAfter = true;
        return;
    }
    m_store->Remove();
}

void RecoveryKeeper::Flush() {
    // OnWritten runs inside processEvents and clears m_job; when it starts another write, the loop
    // waits for that one too. Other events of this thread are handled meanwhile.
    while (m_job) {
        // The job's end arrives as an event of this thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void RecoveryKeeper::OfferRecovery() {
    if (m_folder.empty()) return;
    std::vector<std::unique_ptr<RecoveryStore>> orphans = RecoveryStore::AdoptOrphans(m_folder);
    for (std::unique_ptr<RecoveryStore>& orphan : orphans) {
        RecoveryCopy copy;
        TextFormat held;
        TextEncoding document = TextEncoding::Utf8;
        // A copy that cannot be read, or whose format is not understood, is passed over without a
        // question and without a removal.
        if (!orphan->Read(copy) || !ReadFormat(copy.format, held, document)) continue;
        for (;;) {
            const int choice =
                AskChoice(m_window, OfferText(copy), kOfferCaption,
                          {"Restore", "Discard", "Show Differences"}, MessageIcon::Question);
            if (choice == kShowDifferences) {
                ShowLongText(m_window, "Unsaved changes: differences",
                             Differences(copy, held, document));
                continue;
            }
            // Discard removes the copy and goes on to the next; an answer that is none of the
            // three goes on without removing anything.
            if (choice == kDiscard) orphan->Remove();
            if (choice != kRestore) break;
            m_document.Recover(copy.bytes, held, document,
                               QFile::decodeName(QByteArray::fromStdString(copy.fileName)));
            // The copy goes on under its own name, as this window's: it is on disk already.
            m_job.reset();
            m_store->Remove();
            m_store = std::shared_ptr<RecoveryStore>(std::move(orphan));
            // Whatever replacing the text has set off is cancelled, since the adopted store
            // already holds this text.
            m_changed = false;
            m_timer->stop();
            return;
        }
    }
}

}  // namespace kelvara
