#include "ui/ListChooserDlg.h"

#include "platform/ListBox.h"
#include "platform/NarrowText.h"

namespace kelvara {

ListChooserDlg::ListChooserDlg(int templateId, int listId, QWidget* parent)
    : Dialog(templateId, parent), m_list(ControlAs<ListBox>(listId)) {}

void ListChooserDlg::OnShowWindow() {
    FillList();
}

void ListChooserDlg::FillList() {
    m_list->clear();
    for (const std::string& line : Lines()) m_list->AddString(FromNarrow(line));
    m_list->setFocus(Qt::OtherFocusReason);
    if (m_list->count() > 0) m_list->setCurrentRow(0);
}

void ListChooserDlg::OnOK() {
    m_selected = m_list->SelectedPosition();
    Dialog::OnOK();
}

}  // namespace kelvara
