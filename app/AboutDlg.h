#pragma once

#include "platform/Dialog.h"

namespace kelvara {

// Help, About: template 100, the application icon and "Kelvara Version 1.0".
class CAboutDlg : public Dialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kelvara
