#pragma once

#include <string>
#include <vector>

#include "client/ClientListener.h"
#include "ui/ListChooserDlg.h"

namespace kelvara {

// Shows a compiler list (names only, never the ids) and lets the user pick one compiler.
class CCompilersDlg : public ListChooserDlg {
  public:
    // `compilers` is borrowed and read each time the window is shown.
    CCompilersDlg(QWidget* parent, const CompilerList& compilers);

    const CompilerList& m_compilers;

  protected:
    std::vector<std::string> Lines() const override;
};

}  // namespace kelvara
