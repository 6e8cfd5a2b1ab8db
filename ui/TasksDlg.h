#pragma once

#include <string>
#include <vector>

#include "client/ClientListener.h"
#include "ui/ListChooserDlg.h"

namespace kelvara {

// Shows a task list ("number: name" per task) and lets the user pick one task.
class CTasksDlg : public ListChooserDlg {
  public:
    // `tasks` is borrowed and read each time the window is shown.
    CTasksDlg(QWidget* parent, const TaskList& tasks);

    // The line of one task: its number, ": ", its name.
    static std::string LineOf(const TaskInfo& task);

    const TaskList& m_tasks;

  protected:
    std::vector<std::string> Lines() const override;
};

}  // namespace kelvara
