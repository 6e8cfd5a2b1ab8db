#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dialog.h"

namespace kelvara {

class ListBox;

// What the Tasks and Compilers dialogs share: one line per record of a list, in list
// order, so that the line at position N stands for the record at position N. The lines
// are set at once, so a list of tens of thousands opens at once too.
class ListChooserDlg : public Dialog {
  public:
    ListBox* m_list;
    // After OK: the position of the selected line, or -1 when none was (an empty list).
    std::int32_t m_selected = -1;

    // The line selected when the window is shown: the choice already made, so that
    // opening the list to look and pressing Enter changes nothing. Outside the list (-1
    // and the default included): the first line.
    void Preselect(std::int32_t position) { m_preselected = position; }

  protected:
    ListChooserDlg(int templateId, int listId, QWidget* parent);
    // The lines to show, narrow, one per record in list order.
    virtual std::vector<std::string> Lines() const = 0;

    // Rebuilds the lines each time the window is shown; the focus goes to the list, and
    // the preselected line, else the first, if any, is selected.
    void OnShowWindow() override;
    void OnOK() override;

  private:
    void FillList();

    std::int32_t m_preselected = -1;
};

}  // namespace kelvara
