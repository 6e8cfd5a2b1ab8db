#include "ui/SourceHighlighter.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <string_view>

#include "res/Languages.h"

namespace kelvara {
namespace {

struct TokenLook {
    TokenKind kind;
    const char* colour;
    bool bold;
    bool italic;
};

// Colours that read on a white page and tell the kinds apart without a legend.
constexpr TokenLook kLooks[] = {
    {TokenKind::Keyword, "#00209f", true, false},
    {TokenKind::Comment, "#5f7f5f", false, true},
    {TokenKind::String, "#a31515", false, false},
    {TokenKind::Number, "#098658", false, false},
    {TokenKind::Preprocessor, "#7a3e9d", false, false},
};

constexpr int kNotColoured = -1;

}  // namespace

SourceHighlighter::SourceHighlighter(QPlainTextEdit& editor)
    : QSyntaxHighlighter(editor.document()),
      m_editor(editor),
      m_sweep(new QTimer(this)),
      m_visible(new QTimer(this)) {
    for (const TokenLook& look : kLooks) {
        QTextCharFormat& format = m_formats[static_cast<std::size_t>(look.kind)];
        format.setForeground(QColor(QString::fromLatin1(look.colour)));
        if (look.bold) format.setFontWeight(QFont::Bold);
        format.setFontItalic(look.italic);
    }
    // The base class colours every changed line as the document changes, a whole file
    // at once when one is opened; this class decides what is coloured when.
    disconnect(document(), &QTextDocument::contentsChange, this, nullptr);
    connect(document(), &QTextDocument::contentsChange, this, &SourceHighlighter::OnContentsChange);
    m_sweep->setSingleShot(true);
    m_visible->setSingleShot(true);
    connect(m_sweep, &QTimer::timeout, this, &SourceHighlighter::ColourSlice);
    connect(m_visible, &QTimer::timeout, this, &SourceHighlighter::ColourVisible);
    // Scrolling brings lines into view that may not be coloured yet.
    connect(&m_editor, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
        if (dy != 0 && m_sweepFrom != -1) m_visible->start(0);
    });
}

void SourceHighlighter::SetLanguage(const Language* language) {
    if (language == m_language) return;
    m_language = language;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        block.setUserState(kNotColoured);
    }
    StartSweep(0);
}

const QTextCharFormat& SourceHighlighter::FormatOf(TokenKind kind) const {
    return m_formats[static_cast<std::size_t>(kind)];
}

bool SourceHighlighter::IsComplete() const {
    return m_sweepFrom == -1;
}

void SourceHighlighter::OnContentsChange(int from, int, int added) {
    // Colouring marks lines as changed for their layout, never as new text.
    if (m_forceTo != -1) return;
    // A text that was never coloured has nothing to take back while it has no language.
    if (m_language == nullptr && m_sweepFrom == -1) return;
    const QTextBlock first = document()->findBlock(from);
    QTextBlock last = document()->findBlock(from + added);
    if (!last.isValid()) last = document()->lastBlock();
    // The changed lines are all to be coloured anew. A line may keep the state it had
    // before (the first line of a text loaded in place of another), and colouring stops
    // following at a line whose state does not change: without this, only the first
    // line of a second file of the same language would be coloured.
    for (QTextBlock block = first; block.isValid() && block.blockNumber() <= last.blockNumber();
         block = block.next()) {
        block.setUserState(kNotColoured);
    }
    if (last.blockNumber() - first.blockNumber() <= kImmediateBlocks) {
        ColourRange(first, last.blockNumber());
        return;
    }
    ColourRange(first, first.blockNumber());
    StartSweep(first.blockNumber());
}

void SourceHighlighter::StartSweep(int fromBlock) {
    m_sweepFrom = m_sweepFrom == -1 ? fromBlock : std::min(m_sweepFrom, fromBlock);
    m_visible->start(0);
    m_sweep->start(0);
}

void SourceHighlighter::ColourRange(const QTextBlock& first, int last) {
    if (!first.isValid()) return;
    m_forceFrom = first.blockNumber();
    m_forceTo = last;
    m_cutAt = -1;
    rehighlightBlock(first);
    m_forceTo = -1;
    if (m_cutAt != -1) {
        // The lines from the cut on are coloured in the sweep's slices.
        document()->findBlockByNumber(m_cutAt).setUserState(kNotColoured);
        StartSweep(m_cutAt);
    }
}

void SourceHighlighter::ColourVisible() {
    // The block at the view's top left (firstVisibleBlock is the editor's own).
    QTextBlock block = m_editor.cursorForPosition(QPoint(0, 0)).block();
    if (!block.isValid()) return;
    // Lines are at least one text line high: that many blocks fill the view.
    const int lines = m_editor.viewport()->height() / std::max(1, m_editor.fontMetrics().height());
    ColourRange(block, block.blockNumber() + lines + 1);
}

void SourceHighlighter::ColourSlice() {
    if (m_sweepFrom == -1) return;
    QElapsedTimer slice;
    slice.start();
    QTextBlock block = document()->findBlockByNumber(m_sweepFrom);
    while (block.isValid() && slice.elapsed() < kSliceTime.count()) {
        if (block.userState() == kNotColoured) {
            // In runs: one call colours the run, each line handing its state on.
            ColourRange(block, block.blockNumber() + kImmediateBlocks);
        }
        block = block.next();
    }
    if (block.isValid()) {
        m_sweepFrom = block.blockNumber();
        m_sweep->start(0);
    } else {
        m_sweepFrom = -1;
    }
}

void SourceHighlighter::highlightBlock(const QString& text) {
    const int number = currentBlock().blockNumber();
    const bool forced = number >= m_forceFrom && number <= m_forceTo;
    // A line not coloured yet stays so until its turn: it also ends the run of lines
    // that an edit recolours, since its state does not change.
    if (!forced && currentBlockState() == kNotColoured) return;
    // Past its limit the change is not followed here: the state is left as it was, which
    // ends the run, and the line is left to the sweep.
    if (!forced && number > m_forceTo + kFollowedBlocks) {
        if (m_cutAt == -1) m_cutAt = number;
        return;
    }
    if (m_language == nullptr) {
        setCurrentBlockState(kPlainState);
        return;
    }
    int state = std::max(previousBlockState(), kPlainState);
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
    for (const TokenSpan& span : ScanLine(*m_language, line, state)) {
        setFormat(span.start, span.length, m_formats[static_cast<std::size_t>(span.kind)]);
    }
    setCurrentBlockState(state);
}

}  // namespace kelvara
