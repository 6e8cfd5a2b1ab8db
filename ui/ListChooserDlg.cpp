#include "ui/ListChooserDlg.h"

#include "platform/ListBox.h"
#include "platform/NarrowText.h"

namespace kelvara {

ListChooserDlg::ListChooserDlg(int templateId, int listId, QWidget* parent)
    : Dialog(templateId, parent), m_list(ControlAs<ListBox>(listId)) {
    // Every line is one line of text: the view lays out tens of thousands at the cost
    // of one.
    m_list->setUniformItemSizes(true);
}

void ListChooserDlg::OnShowWindow() {
    FillList();
}

void ListChooserDlg::FillList() {
    const std::vector<std::string> narrow = Lines();
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(narrow.size()));
    for (const std::string& line : narrow) shown.append(FromNarrow(line));
    m_list->SetLines(std::move(shown));
    m_list->setFocus(Qt::OtherFocusReason);
    if (m_list->Count() > 0) {
        m_list->Select(m_preselected >= 0 && m_preselected < m_list->Count() ? m_preselected : 0);
    }
}

void ListChooserDlg::OnOK() {
    m_selected = m_list->SelectedPosition();
    Dialog::OnOK();
}

}  // namespace kelvara
