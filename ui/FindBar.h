#pragma once

#include <QString>
#include <QTextDocument>
#include <QToolBar>

class QAction;
class QCheckBox;
class QLineEdit;

namespace kelvara {

class SourceEditor;

// Find and Replace for the editor, as a bar under it that takes no space until asked
// for: Ctrl+F shows the text to find, Ctrl+H the replacement too, Enter and F3 find the
// next place (from the cursor on, then round from the top), Escape goes back to the
// text. Outcomes that need saying ("Cannot find …", "Replaced 3") go to Told, for the
// status bar: nothing here opens a box. User-interface thread only.
class FindBar : public QToolBar {
    Q_OBJECT

  public:
    // `editor` is borrowed.
    FindBar(SourceEditor& editor, QWidget* parent);

    void ShowFind();
    void ShowReplace();
    // Selects the next place of the text to find; false when there is none (or nothing
    // to find: the bar is shown then).
    bool FindNext();
    // Replaces the selected place, if it is one, then finds the next.
    void ReplaceOne();
    // Replaces every place at once, one step for Undo; how many.
    int ReplaceAll();

    QLineEdit* FindField() const { return m_find; }
    QLineEdit* ReplaceField() const { return m_replace; }
    QCheckBox* MatchCase() const { return m_matchCase; }

  signals:
    void Told(const QString& text);

  private:
    void Open(bool replace);
    void Close();
    bool SelectionMatches() const;
    QTextDocument::FindFlags Flags() const;

    SourceEditor& m_editor;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QCheckBox* m_matchCase;
    std::vector<QAction*> m_replaceActions;
};

}  // namespace kelvara
