/*
 * Asks the user for a file, a line number or printer settings through Qt's modal dialogs. Each
 * function first looks for an active MessageBoxRecorder and, if there is one, returns its answer
 * without creating a dialog, so callers follow the same path either way.
 */
#include "platform/CommonDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/MessageBoxRecorder.h"

namespace kelvara {

QString AskOpenFileName(QWidget* owner) {
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->NextFileName();
    }
    return QFileDialog::getOpenFileName(owner, QStringLiteral("Open"));
}

QString AskSaveFileName(QWidget* owner, const QString& suggested) {
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->NextFileName();
    }
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Save As"), suggested);
}

int AskLineNumber(QWidget* owner, int current, int last) {
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->NextNumber();
    }
    bool ok = false;
    const int line = QInputDialog::getInt(owner, QStringLiteral("Go to Line"),
                                          QStringLiteral("Line number (1 to %1):").arg(last),
                                          current, 1, last, 1, &ok);
    // Cancelling makes getInt return the offered value, so only ok reveals it. With current 7,
    // accepting unchanged gives 7 and cancelling gives 0, which is no valid line.
    return ok ? line : 0;
}

bool AskPrinter(QWidget* owner, QPrinter& printer) {
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->AnswerPrintDialog(printer);
    }
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace kelvara
