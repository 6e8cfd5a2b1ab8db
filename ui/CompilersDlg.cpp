/*
 * Gives the chooser dialog one line per compiler, in list order, so that line i stands for
 * m_compilers[i]; an empty list gives no lines.
 */
#include "ui/CompilersDlg.h"

#include "res/ResourceIds.h"

namespace kelvara {

CCompilersDlg::CCompilersDlg(QWidget* parent, const CompilerList& compilers)
    : ListChooserDlg(kDialogCompilers, kControlCompilerList, parent), m_compilers(compilers) {}

std::vector<std::string> CCompilersDlg::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(m_compilers.size());
    for (const CompilerInfo& compiler : m_compilers) lines.push_back(compiler.compilerName);
    return lines;
}

}  // namespace kelvara
