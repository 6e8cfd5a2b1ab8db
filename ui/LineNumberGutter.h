#pragma once

#include <QWidget>

namespace kelvara {

class SourceEditor;

// The strip left of the editor's text with each line's number; the editor sizes it and
// says what to paint.
class LineNumberGutter : public QWidget {
    Q_OBJECT

  public:
    explicit LineNumberGutter(SourceEditor* editor);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SourceEditor* m_editor;
};

}  // namespace kelvara
