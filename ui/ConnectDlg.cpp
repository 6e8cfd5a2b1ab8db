/*
 * Puts the focus on the code word field when shown, and on OK converts the text to Windows-1251
 * bytes in m_password, from where the caller reads it.
 */
#include "ui/ConnectDlg.h"

#include <QLineEdit>

#include "platform/MessageBox.h"
#include "platform/NarrowText.h"
#include "res/ResourceIds.h"

namespace kelvara {

CConnectDlg::CConnectDlg(QWidget* parent) : Dialog(kDialogConnect, parent) {}

void CConnectDlg::OnShowWindow() {
    Control(kControlPassword)->setFocus(Qt::OtherFocusReason);
}

void CConnectDlg::OnOK() {
    auto* edit = ControlAs<QLineEdit>(kControlPassword);
    std::string offending;
    if (!ToNarrow(edit->text(), m_password, &offending)) {
        ShowMessageBox(this,
                       "The code word contains a character that cannot be sent (" + offending +
                           "). Use only letters, digits and signs of the Windows-1251 code page.",
                       {}, MessageButtons::Ok, MessageIcon::Warning);
        edit->setFocus(Qt::OtherFocusReason);
        // Returning before Dialog::OnOK leaves the dialog open, so the user can correct the text.
        return;
    }
    Dialog::OnOK();
}

}  // namespace kelvara
