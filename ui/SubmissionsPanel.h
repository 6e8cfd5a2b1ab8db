#pragma once

#include <QDockWidget>
#include <QPointer>
#include <cstdint>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

class SourceEditor;
struct SubmissionRecord;
class SourceWindow;
class SubmissionTracker;

// The dock panel "Submissions": every solution sent to this server, newest first, with
// its time, the server's number for it, task, compiler and verdict, coloured as the
// standings colour them ("…" while it waits). Rows are brought up to date in place, so
// the selection stays; every column is as wide as its widest text. A double click shows
// the source sent, in a window of its own. User-interface thread only.
class SubmissionsPanel : public QDockWidget {
    Q_OBJECT

  public:
    enum Column { kTime, kNumber, kTask, kCompiler, kVerdict, kColumnCount };
    static constexpr const char* kWaitingText = "\u2026";

    // Both borrowed: the history shown, and the editor a source can be copied to.
    SubmissionsPanel(SubmissionTracker& tracker, SourceEditor& editor, QWidget* parent);

    // Reads the history anew: new rows are added, gone ones removed, the others changed
    // where they changed.
    void Reload();
    QTreeWidget* List() const { return m_list; }
    // The source window opened last, while it is open.
    SourceWindow* OpenSource() const;
    // Shows the source of the row at `row`.
    void ShowSource(int row);

  private:
    // One row's texts and colours.
    static void Show(QTreeWidgetItem& item, const SubmissionRecord& record);

    SubmissionTracker& m_tracker;
    SourceEditor& m_editor;
    QLabel* m_problem;
    QTreeWidget* m_list;
    QPointer<SourceWindow> m_source;
};

}  // namespace kelvara
