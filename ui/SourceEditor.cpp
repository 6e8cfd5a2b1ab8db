/*
 * Extends Qt's plain text editor for source code with a line number gutter, syntax colouring,
 * zoom, automatic indent and marks for the cursor's line and its bracket pair. Qt's signals drive
 * the display: a new block count refits the gutter, an update request scrolls or repaints it, and
 * a cursor move rebuilds the marks and emits CursorMoved. Font, zoom and tab width all pass
 * through ApplyFont, which also refits the gutter because its width depends on the font. Lines and
 * columns count from 1 for callers, while Qt's blocks and positions count from 0.
 */
#include "ui/SourceEditor.h"

#include <QFontMetricsF>
#include <QKeyEvent>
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
constexpr const char* kBracketBackground = "#c8e0ff";

// The brackets that come in pairs, each pair as opened and closed.
struct BracketPair {
    QChar open;
    QChar close;
};
// Only these three kinds are matched; quotes and angle brackets are not.
constexpr BracketPair kBrackets[] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};

}  // namespace

// The gutter and the highlighter are made before the body runs, because ApplyFont already lays out
// the gutter.
SourceEditor::SourceEditor(QWidget* parent)
    : QPlainTextEdit(parent),
      m_font(PointFont(kEditorPoints, QString::fromLatin1(kEditorFace))),
      m_gutter(new LineNumberGutter(this)),
      m_highlighter(new SourceHighlighter(*this)) {
    SetWordWrap(true);
    ApplyFont();
    connect(this, &QPlainTextEdit::blockCountChanged, this, &SourceEditor::FitGutter);
    connect(this, &QPlainTextEdit::updateRequest, this, &SourceEditor::ScrollGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        HighlightCursorLine();
        emit CursorMoved(CursorLine(), CursorColumn());
    });
    FitGutter();
    // No cursor move has been signalled yet, so the first line's mark is set by hand.
    HighlightCursorLine();
}

bool SourceEditor::SourceText(std::string& bytes, std::string* offending) const {
    // The raw text keeps no-break spaces, which toPlainText would turn into blanks.
    QString text = document()->toRawText();
    // Raw text parts its blocks with U+2029 and holds breaks inside a block, such as those of
    // Shift+Enter, as U+2028. Both become CR LF, so two blocks "a" and "b" give "a\r\nb", with no
    // line end added after the last.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return EncodeText(text, m_encoding, bytes, offending);
}

// The name also picks the language, replacing one set by SetLanguage; a language chosen by hand
// must therefore be set after the name.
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

void SourceEditor::SetTabColumns(int columns) {
    m_tabColumns = columns;
    ApplyFont();
}

void SourceEditor::SetZoom(int steps) {
    // The steps count from the base font and not from the current zoom. The lower bound is set so
    // that base plus zoom never falls below kSmallestPoints.
    m_zoom = std::clamp(steps, kSmallestPoints - m_font.pointSize(), kZoomSteps);
    ApplyFont();
}

// Starts from the unzoomed m_font each time, so repeated calls do not add up: a base of 10 points
// with a zoom of 2 gives 12 however often this runs.
void SourceEditor::ApplyFont() {
    QFont font = m_font;
    font.setPointSize(m_font.pointSize() + m_zoom);
    setFont(font);
    // A tab is so many columns of the editor's font, as editors of code count them.
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * m_tabColumns);
    FitGutter();
}

// Gives the position of the bracket at the cursor first, then that of its partner. Only characters
// are compared, so brackets in comments and strings count as well. At most kBracketReach positions
// are read, which bounds the cost of each cursor move in a long text.
std::optional<std::pair<int, int>> SourceEditor::MatchedBrackets() const {
    const QTextDocument& text = *document();
    const int cursor = textCursor().position();
    // The bracket just before the cursor first, as editors of code look.
    for (const int at : {cursor - 1, cursor}) {
        if (at < 0 || at >= text.characterCount()) continue;
        const QChar c = text.characterAt(at);
        for (const BracketPair& pair : kBrackets) {
            if (c != pair.open && c != pair.close) continue;
            // An opening bracket is followed forwards, a closing one backwards. Multiplying by the
            // step makes the starting kind raise the depth in both directions, and the partner is
            // where it returns to 0. In "f(a(b))" with the cursor after "f", the depth is 1 at
            // position 1, 2 at 3, 1 at 5 and 0 at 6, giving {1, 6}. Other kinds of bracket are
            // passed over.
            const int step = c == pair.open ? 1 : -1;
            const int end = std::clamp(at + step * kBracketReach, 0, text.characterCount());
            int depth = 0;
            for (int i = at; i != end; i += step) {
                const QChar here = text.characterAt(i);
                if (here == pair.open) depth += step;
                if (here == pair.close) depth -= step;
                if (depth == 0) return std::pair{at, i};
            }
            // Once a bracket has been found, its result is final: if the one before the cursor has
            // no partner in reach, the one after it is not tried.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void SourceEditor::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a plain Enter is handled here. The keypad's Enter carries KeypadModifier, which is
    // masked out so that it counts as plain; Shift or Ctrl with Enter, and a read-only text, keep
    // Qt's behaviour.
    if (!enter || isReadOnly() || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // Taken before the break is inserted, which changes the block. Only blanks left of the cursor
    // are copied: with the cursor after 2 of 4 leading blanks, the new line gets 2, and the other
    // 2 move down with the rest of the text.
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    qsizetype blanks = 0;
    while (blanks < before.size() && (before[blanks] == u' ' || before[blanks] == u'\t')) {
        ++blanks;
    }
    // One step for Undo: the line break and its indent.
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.insertText(before.left(blanks));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void SourceEditor::SetWordWrap(bool wrap) {
    // Wrapped, nothing is wider than the window, so there is no sideways scrolling.
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool SourceEditor::WordWrap() const {
    // Read back from Qt's wrap mode, so there is no separate flag to keep in step.
    return lineWrapMode() == QPlainTextEdit::WidgetWidth;
}

int SourceEditor::CursorLine() const {
    // A block is one line of the source, so a line wrapped over several rows counts once.
    return textCursor().blockNumber() + 1;
}

int SourceEditor::CursorColumn() const {
    // Counts characters as QString stores them: a tab is one column here, however wide it is
    // drawn.
    return textCursor().positionInBlock() + 1;
}

void SourceEditor::GoToLine(int line, int column) {
    const int last = document()->blockCount();
    const QTextBlock block = document()->findBlockByNumber(std::clamp(line, 1, last) - 1);
    QTextCursor cursor(block);
    // A block's length includes its separator, so length - 1 is the place after its last
    // character. On the line "abc" the length is 4, and column 10 is held to offset 3. Lines out
    // of range go to the first or the last in the same way.
    cursor.setPosition(block.position() + std::clamp(column - 1, 0, block.length() - 1));
    setTextCursor(cursor);
    centerCursor();
}

int SourceEditor::GutterWidth() const {
    int digits = 1;
    // Each division by 10 adds a digit: 1234 lines take three and give 4 digits. The minimum of 3
    // keeps the gutter's width steady until the text reaches 1000 lines.
    for (int lines = std::max(1, blockCount()); lines >= 10; lines /= 10) ++digits;
    digits = std::max(digits, kGutterMinimumDigits);
    return 2 * kGutterPadding + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

// Block positions are the viewport's, and they fit the gutter because FitGutter gives both the
// same top edge.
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
        // The height covers all rows of a wrapped line, while the number is drawn one row high at
        // its top, so the rows that follow have none.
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
    // The margin moves the text aside and the gutter is laid over the strip this frees, so both
    // must use the same width.
    setViewportMargins(GutterWidth(), 0, 0, 0);
    const QRect contents = contentsRect();
    m_gutter->setGeometry(contents.left(), contents.top(), GutterWidth(), contents.height());
}

void SourceEditor::ScrollGutter(const QRect& area, int dy) {
    // When the text scrolls, the gutter's pixels move by the same distance and Qt repaints only
    // what is uncovered; otherwise just the rows that changed are redrawn.
    if (dy != 0) {
        m_gutter->scroll(0, dy);
    } else {
        m_gutter->update(0, area.y(), m_gutter->width(), area.height());
    }
}

// setExtraSelections replaces the whole set, so the line and the brackets are gathered into one
// list; setting either alone would wipe out the other.
void SourceEditor::HighlightCursorLine() {
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QColor(QString::fromLatin1(kCursorLineBackground)));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    // Dropping the selection keeps the band on the cursor's own line when several lines are
    // selected. The cursor is a copy, so the user's selection stays.
    line.cursor.clearSelection();
    QList<QTextEdit::ExtraSelection> marks{line};
    if (const auto brackets = MatchedBrackets()) {
        for (const int at : {brackets->first, brackets->second}) {
            QTextEdit::ExtraSelection bracket;
            bracket.format.setBackground(QColor(QString::fromLatin1(kBracketBackground)));
            bracket.cursor = QTextCursor(document());
            bracket.cursor.setPosition(at);
            // Anchor at the bracket and position one further select exactly that character.
            bracket.cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            marks.append(bracket);
        }
    }
    setExtraSelections(marks);
}

}  // namespace kelvara
