/*
 * Collects answer lines in a list that other threads may add to.
 */
#include "ui/LogDlg.h"

#include "platform/ListBox.h"
#include "platform/UiThread.h"
#include "res/ResourceIds.h"

namespace kelvara {

CLogDlg::CLogDlg() : Dialog(kDialogLog, nullptr), m_list(ControlAs<ListBox>(kControlLogList)) {
    // A server's long answer is read whole.
    m_list->WrapLongLines();
}

void CLogDlg::AddLine(const std::string& text) {
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Capturing by reference works because the call returns only after the line is added.
    RunOnUiThread(this, [&] { m_list->AddString(line); });
}

void CLogDlg::ShowLog() {
    // show alone would leave an already visible window behind others.
    show();
    raise();
    activateWindow();
}

void CLogDlg::Clear() {
    while (m_list->Count() > 0) m_list->DeleteString(0);
}

}  // namespace kelvara
