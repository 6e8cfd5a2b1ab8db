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

    const bool question = buttons == MessageButtons::YesNo;
    QMessageBox box(IconOf(icon), FromNarrow(shownCaption), FromNarrow(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setEscapeButton(question ? QMessageBox::No : QMessageBox::Ok);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    const int pressed = box.exec();
    if (question) return pressed == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
    return MessageResult::Ok;
}

}  // namespace kelvara
