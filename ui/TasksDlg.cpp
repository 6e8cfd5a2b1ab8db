/*
 * Gives the list chooser its lines, one per task in the order of the borrowed list, so a line's
 * index is also its task's index.
 */
#include "ui/TasksDlg.h"

#include "res/ResourceIds.h"

namespace kelvara {

CTasksDlg::CTasksDlg(QWidget* parent, const TaskList& tasks)
    : ListChooserDlg(kDialogTasks, kControlTaskList, parent), m_tasks(tasks) {}

std::string CTasksDlg::LineOf(const TaskInfo& task) {
    return task.taskNumber + ": " + task.taskName;
}

std::vector<std::string> CTasksDlg::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(m_tasks.size());
    for (const TaskInfo& task : m_tasks) lines.push_back(LineOf(task));
    return lines;
}

}  // namespace kelvara
