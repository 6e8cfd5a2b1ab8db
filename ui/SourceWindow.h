#pragma once

#include <QWidget>
#include <string>

class QPushButton;

namespace kelvara {

struct Language;
class SourceEditor;

// A solution as it was sent, read-only, in a window of its own; "Copy to editor" puts its
// text in the main editor in place of what is there (one step that Undo takes back).
class SourceWindow : public QWidget {
    Q_OBJECT

  public:
    // `target` is borrowed. `bytes` are what was sent; `language` (may be null) colours
    // them.
    SourceWindow(const QString& title, const std::string& bytes, const Language* language,
                 SourceEditor& target, QWidget* parent);

    SourceEditor* Viewer() const { return m_viewer; }
    QPushButton* CopyButton() const { return m_copy; }
    void CopyToEditor();

  private:
    SourceEditor& m_target;
    SourceEditor* m_viewer;
    QPushButton* m_copy;
};

}  // namespace kelvara
