#include "platform/MessageBox.h"

#include <QMessageBox>
#include <string>

#include "platform/MessageBoxRecorder.h"
#include "platform/NarrowText.h"

namespace kelvara {
namespace {

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageResult ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                             MessageButtons buttons, MessageIcon icon) {
    const std::string shownCaption(caption.empty() ? kApplicationTitle : caption);
    if (MessageBoxRecorder* recorder = MessageBoxRecorder::Active()) {
        return recorder->Record({owner, std::string(text), shownCaption, buttons, icon});
    }

    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    QMessageBox::StandardButton preferred = QMessageBox::Ok;
    if (buttons == MessageButtons::YesNo) {
        shown = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        preferred = QMessageBox::Yes;
    } else if (buttons == MessageButtons::YesNoCancel) {
        shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        preferred = QMessageBox::Yes;
    }
    QMessageBox box(IconOf(icon), FromNarrow(shownCaption), FromNarrow(text), shown, owner);
    box.setEscapeButton(escape);
    box.setDefaultButton(preferred);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Cancel:
            return MessageResult::Cancel;
        default:
            return MessageResult::Ok;
    }
}

}  // namespace kelvara
