#include "ui/SourceEditor.h"

#include <QTextDocument>

#include "platform/PointFont.h"

namespace kelvara {
namespace {

constexpr int kEditorPoints = 10;
constexpr const char* kEditorFace = "Courier New";

}  // namespace

SourceEditor::SourceEditor(QWidget* parent)
    : QPlainTextEdit(parent), m_font(PointFont(kEditorPoints, QString::fromLatin1(kEditorFace))) {
    // No horizontal scrolling: long lines wrap at the window's edge.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(m_font);
}

bool SourceEditor::SourceText(std::string& bytes, std::string* offending) const {
    // The raw text keeps no-break spaces, which toPlainText would turn into blanks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return EncodeText(text, m_encoding, bytes, offending);
}

}  // namespace kelvara
