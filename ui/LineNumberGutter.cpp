/*
 * Passes the gutter's size and painting on to the editor, its parent.
 */
#include "ui/LineNumberGutter.h"

#include "ui/SourceEditor.h"

namespace kelvara {

LineNumberGutter::LineNumberGutter(SourceEditor* editor) : QWidget(editor), m_editor(editor) {
    setObjectName(QStringLiteral("LineNumbers"));
}

QSize LineNumberGutter::sizeHint() const {
    // The height stays 0 because FitGutter sets the real geometry.
    return QSize(m_editor->GutterWidth(), 0);
}

void LineNumberGutter::paintEvent(QPaintEvent* event) {
    m_editor->PaintGutter(*this, event->rect());
}

}  // namespace kelvara
