#pragma once

#include <cstdint>

#include "client/ClientListener.h"
#include "platform/Dialog.h"

namespace kelvara {

// Lets the contestant choose the task and the compiler for the solution in the editor,
// each through its list dialog, which opens on the choice already made. It opens with
// the focus on the task's chooser. OK is refused until both are chosen.
class CSendDlg : public Dialog {
  public:
    // Both lists are borrowed; the positions chosen refer to them as they are while the
    // dialog runs, so the caller must not change them before it has read the positions.
    // `taskIndex` and `compilerIndex` (-1: none) are chosen when it opens.
    CSendDlg(QWidget* parent, const TaskList& tasks, const CompilerList& compilers,
             std::int32_t taskIndex = -1, std::int32_t compilerIndex = -1);

    const TaskList& m_tasks;
    const CompilerList& m_compilers;
    // Positions in m_tasks and m_compilers; -1 for none. Both valid after OK.
    std::int32_t m_taskIndex = -1;
    std::int32_t m_compilerIndex = -1;

    void OnChooseTask();
    void OnChooseCompiler();

  private:
    void ShowChoices();

  protected:
    void OnShowWindow() override;
    void OnCommand(int id) override;
    void OnOK() override;
};

}  // namespace kelvara
