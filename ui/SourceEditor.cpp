#include "ui/SourceEditor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "platform/PointFont.h"
#include "res/Languages.h"
#include "ui/LineNumberGutter.h"
#include "ui/SourceHighlighter.h"

namespace kelvara {
namespace {

constexpr int kEditorPoints = 10;
constexpr const char* kEditorFace = "Courier New";
// The gutter: room for this many digits at least, and this much space either side.
constexpr int kGutterMinimumDigits = 3;
constexpr int kGutterPadding = 4;
constexpr const char* kGutterBackground = "#f0f0f0";
constexpr const char* kGutterNumber = "#808080";
constexpr const char* kCursorLineBackground = "#fff8d8";
constexpr int kTabColumns = 8;

}  // namespace

SourceEditor::SourceEditor(QWidget* parent)
    : QPlainTextEdit(parent),
      m_font(PointFont(kEditorPoints, QString::fromLatin1(kEditorFace))),
      m_gutter(new LineNumberGutter(this)),
      m_highlighter(new SourceHighlighter(*this)) {
    SetWordWrap(true);
    setFont(m_font);
    // A tab is so many columns of the editor's font, as editors of code count them.
    setTabStopDistance(QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' ')) * kTabColumns);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &SourceEditor::FitGutter);
    connect(this, &QPlainTextEdit::updateRequest, this, &SourceEditor::ScrollGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        HighlightCursorLine();
        emit CursorMoved(CursorLine(), CursorColumn());
    });
    FitGutter();
    HighlightCursorLine();
}

bool SourceEditor::SourceText(std::string& bytes, std::string* offending) const {
    // The raw text keeps no-break spaces, which toPlainText would turn into blanks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return EncodeText(text, m_encoding, bytes, offending);
}

void SourceEditor::SetFileName(const QString& fileName) {
    m_fileName = fileName;
    m_highlighter->SetLanguage(LanguageOfFile(fileName.toStdString()));
}

void SourceEditor::SetLanguage(const Language* language) {
    m_highlighter->SetLanguage(language);
}

const Language* SourceEditor::CurrentLanguage() const {
    return m_highlighter->CurrentLanguage();
}

bool SourceEditor::IsColouringDone() const {
    return m_highlighter->IsComplete();
}

void SourceEditor::SetWordWrap(bool wrap) {
    // Wrapped, nothing is wider than the window, so there is no sideways scrolling.
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool SourceEditor::WordWrap() const {
    return lineWrapMode() == QPlainTextEdit::WidgetWidth;
}

int SourceEditor::CursorLine() const {
    return textCursor().blockNumber() + 1;
}

int SourceEditor::CursorColumn() const {
    return textCursor().positionInBlock() + 1;
}

void SourceEditor::GoToLine(int line) {
    const int last = document()->blockCount();
    const QTextBlock block = document()->findBlockByNumber(std::clamp(line, 1, last) - 1);
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
}

int SourceEditor::GutterWidth() const {
    int digits = 1;
    for (int lines = std::max(1, blockCount()); lines >= 10; lines /= 10) ++digits;
    digits = std::max(digits, kGutterMinimumDigits);
    return 2 * kGutterPadding + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void SourceEditor::PaintGutter(QWidget& gutter, const QRect& area) {
    QPainter painter(&gutter);
    painter.fillRect(area, QColor(QString::fromLatin1(kGutterBackground)));
    painter.setPen(QColor(QString::fromLatin1(kGutterNumber)));
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int width = gutter.width() - kGutterPadding;
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= area.bottom()) {
        const int bottom = top + qRound(blockBoundingRect(block).height());
        if (block.isVisible() && bottom >= area.top()) {
            painter.drawText(0, top, width, lineHeight, Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top = bottom;
    }
}

void SourceEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    FitGutter();
}

void SourceEditor::FitGutter() {
    setViewportMargins(GutterWidth(), 0, 0, 0);
    const QRect contents = contentsRect();
    m_gutter->setGeometry(contents.left(), contents.top(), GutterWidth(), contents.height());
}

void SourceEditor::ScrollGutter(const QRect& area, int dy) {
    if (dy != 0) {
        m_gutter->scroll(0, dy);
    } else {
        m_gutter->update(0, area.y(), m_gutter->width(), area.height());
    }
}

void SourceEditor::HighlightCursorLine() {
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QColor(QString::fromLatin1(kCursorLineBackground)));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    line.cursor.clearSelection();
    setExtraSelections({line});
}

}  // namespace kelvara
