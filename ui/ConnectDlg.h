#pragma once

#include <string>

#include "platform/Dialog.h"

namespace kelvara {

// Asks for the team's code word before a connection is made.
class CConnectDlg : public Dialog {
  public:
    explicit CConnectDlg(QWidget* parent = nullptr);

    // After OK: the code word as Windows-1251 bytes, exactly as typed (empty too).
    std::string m_password;

  protected:
    void OnShowWindow() override;
    // Refuses, with a box, a code word holding a character that has no Windows-1251
    // form: it could only reach the server mangled.
    void OnOK() override;
};

}  // namespace kelvara
