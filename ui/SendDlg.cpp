/*
 * Keeps two positions, one in the task list and one in the compiler list, and shows the chosen
 * lines. Each chooser opens a list dialog on the current position, takes over the new one on OK
 * and refreshes the fields; the dialog's own OK goes through only when both positions are set.
 */
#include "ui/SendDlg.h"

#include <QLineEdit>

#include "platform/MessageBox.h"
#include "platform/NarrowText.h"
#include "res/ResourceIds.h"
#include "ui/CompilersDlg.h"
#include "ui/TasksDlg.h"

namespace kelvara {

CSendDlg::CSendDlg(QWidget* parent, const TaskList& tasks, const CompilerList& compilers,
                   std::int32_t taskIndex, std::int32_t compilerIndex)
    : Dialog(kDialogSend, parent), m_tasks(tasks), m_compilers(compilers) {
    const auto within = [](std::int32_t index, std::size_t size) {
        // The sign is tested before the cast, which would turn -1 into a huge number. Position 5
        // in a list of 3 becomes -1, so a remembered choice that no longer fits counts as none.
        return index >= 0 && static_cast<std::size_t>(index) < size ? index : -1;
    };
    m_taskIndex = within(taskIndex, tasks.size());
    m_compilerIndex = within(compilerIndex, compilers.size());
    ShowChoices();
}

void CSendDlg::ShowChoices() {
    if (m_taskIndex != -1) {
        ControlAs<QLineEdit>(kControlChosenTask)
            ->setText(
                FromNarrow(CTasksDlg::LineOf(m_tasks[static_cast<std::size_t>(m_taskIndex)])));
    }
    if (m_compilerIndex != -1) {
        ControlAs<QLineEdit>(kControlChosenCompiler)
            ->setText(
                FromNarrow(m_compilers[static_cast<std::size_t>(m_compilerIndex)].compilerName));
    }
}

void CSendDlg::OnShowWindow() {
    // The first key goes to the task's chooser, never to OK: a contestant who opens the
    // dialog to look and presses Enter sees the tasks instead of sending.
    Control(kControlChooseTask)->setFocus(Qt::OtherFocusReason);
}

void CSendDlg::OnCommand(int id) {
    if (id == kControlChooseTask) {
        OnChooseTask();
    } else if (id == kControlChooseCompiler) {
        OnChooseCompiler();
    } else {
        Dialog::OnCommand(id);
    }
}

void CSendDlg::OnChooseTask() {
    CTasksDlg dlg(this, m_tasks);
    dlg.Preselect(m_taskIndex);
    // Cancel keeps the earlier choice. On OK the selected line's position is also the task's
    // position, as the list has one line per record in the same order.
    if (dlg.DoModal() != kIdOk) return;
    m_taskIndex = dlg.m_selected;
    ShowChoices();
}

void CSendDlg::OnChooseCompiler() {
    CCompilersDlg dlg(this, m_compilers);
    dlg.Preselect(m_compilerIndex);
    if (dlg.DoModal() != kIdOk) return;
    m_compilerIndex = dlg.m_selected;
    ShowChoices();
}

void CSendDlg::OnOK() {
    if (m_taskIndex == -1) {
        ShowMessageBox(this, "You didn't select a task", {}, MessageButtons::Ok, MessageIcon::None);
        // Returning before Dialog::OnOK refuses the OK; the task is asked for before the compiler.
        return;
    }
    if (m_compilerIndex == -1) {
        ShowMessageBox(this, "You didn't select a compiler", {}, MessageButtons::Ok,
                       MessageIcon::None);
        return;
    }
    Dialog::OnOK();
}

}  // namespace kelvara
