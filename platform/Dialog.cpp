/*
 * Turns a dialog template into live widgets in one pass of the constructor: the font comes first,
 * the pixel size of a dialog unit is measured from it, and each control is then created, placed
 * and wired. The widget list runs parallel to the template's controls, so one index serves both,
 * and lookups by id and the choice of first focus rely on that. Button clicks, accept() and
 * reject() all meet in OnCommand, whose OK and Cancel branches end the dialog through EndDialog.
 */
#include "platform/Dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <cassert>

#include "platform/BoxStack.h"
#include "platform/ListBox.h"
#include "platform/NarrowText.h"
#include "platform/Pictures.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace kelvara {
namespace {

// The template's face first; then faces close to it in width and look, so that the text
// keeps its proportions to the layout on machines without it; last one that every
// machine with the scripts' fonts has.
const QStringList kDialogFaces = {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans")};

QFont TemplateFont(const DialogTemplate& dialog) {
    QFont font(QString::fromLatin1(dialog.fontFace), dialog.fontPoints);
    QStringList faces = {QString::fromLatin1(dialog.fontFace)};
    faces += kDialogFaces;
    // Replaces the family given to the constructor, which is why the template's face heads the
    // list again.
    font.setFamilies(faces);
    return font;
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent) {
    const QString text = FromNarrow(control.text);
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, parent);
            // Enter presses an auto-default button while it has the focus; with the focus on a
            // control that is no button, it presses the template's default one.
            button->setAutoDefault(true);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            return button;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(text, parent);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setFrame((control.settings & kBorder) != 0);
            edit->setReadOnly((control.settings & kReadOnly) != 0);
            if ((control.settings & kPassword) != 0) edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        case ControlKind::ListBox: {
            auto* list = new ListBox((control.settings & kSorted) != 0, parent);
            list->setFrameShape((control.settings & kBorder) != 0 ? QFrame::StyledPanel
                                                                  : QFrame::NoFrame);
            list->setVerticalScrollBarPolicy((control.settings & kVerticalScroll) != 0
                                                 ? Qt::ScrollBarAsNeeded
                                                 : Qt::ScrollBarAlwaysOff);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return list;
        }
        case ControlKind::GroupBox: {
            // Listed after the controls it frames, yet it must neither cover them nor
            // take their clicks.
            auto* group = new QGroupBox(text, parent);
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(parent);
            icon->setPixmap(LoadPicture(control.id));
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return icon;
        }
    }
    // A new control kind needs a case above: the constructor uses the result without a null check.
    return nullptr;
}

bool IsTabStop(ControlKind kind) {
    return kind != ControlKind::Static && kind != ControlKind::GroupBox &&
           kind != ControlKind::Icon;
}

// The dialog keeps this reference for its whole life, so the template must outlive it.
const DialogTemplate& TemplateOf(int id) {
    const DialogTemplate* found = FindDialogTemplate(id);
    assert(found != nullptr && "a dialog needs one of the program's templates");
    return *found;
}

}  // namespace

Dialog::Dialog(int templateId, QWidget* parent)
    : QDialog(parent), dialogTemplate(TemplateOf(templateId)) {
    setWindowTitle(FromNarrow(dialogTemplate.caption));
    setFont(TemplateFont(dialogTemplate));
    // Measured only after setFont, because every position and size below scales with the font the
    // dialog really has.
    baseUnits = BaseUnitsOf(font());
    const QRect client =
        MapDialogRect(baseUnits, 0, 0, dialogTemplate.width, dialogTemplate.height);
    setFixedSize(client.size());

    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(control, this);
        widget->setGeometry(
            MapDialogRect(baseUnits, control.x, control.y, control.width, control.height));
        // Controls without a visible text of their own, such as an icon, can still be named to a
        // screen reader by the template.
        widget->setAccessibleName(
            FromNarrow(control.accessibleName != nullptr ? control.accessibleName : control.text));
        if ((control.settings & kHidden) != 0) widget->hide();
        if (control.kind == ControlKind::GroupBox) widget->lower();

        if (IsTabStop(control.kind)) {
            widget->setFocusPolicy(Qt::StrongFocus);
            // Hidden controls are chained too, so one that is shown later already has its place in
            // the tab order.
            if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        if (control.id != kNoControlId) {
            widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        }
        // Added even when the control has no id: skipping one would shift the later widgets
        // against the template's controls.
        controls.push_back(widget);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int id = control.id;
            connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        }
    }
}

int Dialog::DoModal() {
    // A QPointer, because the focused widget may be destroyed while the dialog runs; the pointer
    // is then null instead of dangling.
    const QPointer<QWidget> before = QApplication::focusWidget();
    const int result = exec();
    // The window system need not give the keyboard back to where the user was.
    BoxStack::ReturnKeyboard(before);
    return result;
}

// Goes straight to done(): accept() and reject() are overridden to call OnCommand, so ending
// through them would loop back here.
void Dialog::EndDialog(int result) {
    done(result);
}

// Controls without an id share kNoControlId, so it is refused rather than matched to the first of
// them. If an id occurs twice, the control listed first wins.
QWidget* Dialog::Control(int id) const {
    if (id == kNoControlId) return nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (dialogTemplate.controls[i].id == id) return controls[i];
    }
    return nullptr;
}

void Dialog::OnCommand(int id) {
    if (id == kIdOk) OnOK();
    if (id == kIdCancel) OnCancel();
}

void Dialog::OnOK() {
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    EndDialog(kIdCancel);
}

void Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Hidden and disabled controls are passed over: after a label and a disabled edit field, an
    // enabled list box gets the focus. OnShowWindow comes last so that an override can move the
    // focus elsewhere.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* widget = controls[i];
        if (IsTabStop(dialogTemplate.controls[i].kind) && !widget->isHidden() &&
            widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    OnShowWindow();
}

void Dialog::accept() {
    OnCommand(kIdOk);
}

// QDialog calls this for Escape and the close box. Since the dialog ends only if the command leads
// to EndDialog, an override of OnCancel can keep it open.
void Dialog::reject() {
    OnCommand(kIdCancel);
}

}  // namespace kelvara
