#pragma once

#include <QDialog>
#include <cstddef>
#include <vector>

#include "platform/DialogUnits.h"

namespace kelvara {

struct DialogTemplate;

// A window built from a dialog template (res/DialogTemplate.h): its controls at their
// template places in the template's font, tab order as listed, Enter pressing the
// default button. Every push button reaches OnCommand with its id; Escape and the close
// box arrive as the Cancel id. Shown modally by DoModal, or used as a modeless window.
class Dialog : public QDialog {
    Q_OBJECT

  public:
    // `templateId` must name a template of the program. A template that is visible when
    // created is still only shown by DoModal or show().
    Dialog(int templateId, QWidget* parent);

    // Runs the dialog modally; returns the id it ended with (kIdOk or kIdCancel).
    int DoModal();
    // Ends the dialog: a modal run returns `result`, a modeless window is hidden.
    void EndDialog(int result);

    // The control with `id`, or null.
    QWidget* Control(int id) const;
    // The control made from the template's control at `index`.
    QWidget* ControlAt(std::size_t index) const { return controls.at(index); }
    template <class Widget>
    Widget* ControlAs(int id) const {
        return qobject_cast<Widget*>(Control(id));
    }
    // The font metrics the layout was made with.
    DialogBaseUnits BaseUnits() const { return baseUnits; }

  protected:
    // A push button was pressed (Enter presses the default one), or kIdCancel for
    // Escape and the close box. kIdOk goes to OnOK, kIdCancel to OnCancel.
    virtual void OnCommand(int id);
    virtual void OnOK();      // ends the dialog with kIdOk
    virtual void OnCancel();  // ends the dialog with kIdCancel
    // Each time the window is shown, after the focus went to the first tab stop.
    virtual void OnShowWindow() {}

    void showEvent(QShowEvent* event) override;
    void accept() override;
    void reject() override;

  private:
    const DialogTemplate& dialogTemplate;
    DialogBaseUnits baseUnits;
    std::vector<QWidget*> controls;  // in template order
};

}  // namespace kelvara
