#include "platform/CommonDialogs.h"

#include <QFileDialog>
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

bool AskPrinter(QWidget* owner, QPrinter& printer) {
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->AnswerPrintDialog(printer);
    }
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace kelvara
