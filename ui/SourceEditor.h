#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <optional>
#include <string>
#include <utility>

#include "platform/TextEncoding.h"

namespace kelvara {

struct Language;
class LineNumberGutter;
class SourceHighlighter;

// The editor of the solution source: a plain-text editor in a 10-point fixed font whose
// long lines wrap at the window's edge, and the text as the bytes a solution is sent as.
// For code: line numbers in a gutter, the cursor's line highlighted, the bracket that
// matches the one at the cursor marked, new lines indented as the line before, and
// colours by the language of the file's name. None of that is in the text: the bytes stay the
// file's. User-interface thread only.
class SourceEditor : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit SourceEditor(QWidget* parent = nullptr);

    // The text as bytes in Encoding(), every line break as CR LF. False when a character
    // has no form in that encoding; `offending` then names it.
    bool SourceText(std::string& bytes, std::string* offending = nullptr) const;

    // How SourceText writes the text: UTF-8 for a new document, else as its file was.
    TextEncoding Encoding() const { return m_encoding; }
    void SetEncoding(TextEncoding encoding) { m_encoding = encoding; }

    // The name of the file the text is (empty: none), which chooses its colours.
    void SetFileName(const QString& fileName);
    const QString& FileName() const { return m_fileName; }
    const Language* CurrentLanguage() const;
    // Colours by `language` (null: none) whatever the file's name.
    void SetLanguage(const Language* language);
    // True once every line is coloured; a large text is coloured between other events.
    bool IsColouringDone() const;
    const SourceHighlighter& Highlighter() const { return *m_highlighter; }

    // Long lines wrap at the window's edge (the default), or scroll sideways.
    void SetWordWrap(bool wrap);
    bool WordWrap() const;

    // A tab reaches as far as this many spaces (4 or 8; 8 at first).
    void SetTabColumns(int columns);
    int TabColumns() const { return m_tabColumns; }

    // The font's size in steps of a point from the editor's own 10 points: up to
    // kZoomSteps larger, down to kSmallestPoints; 0 is the editor's size.
    static constexpr int kZoomSteps = 12;
    static constexpr int kSmallestPoints = 4;
    void SetZoom(int steps);
    int Zoom() const { return m_zoom; }

    // The bracket that matches the one just before or at the cursor, as positions of
    // both in the text; nothing when the cursor is at no bracket or it has no match
    // within kBracketReach characters.
    static constexpr int kBracketReach = 20000;
    std::optional<std::pair<int, int>> MatchedBrackets() const;

    // The cursor's line and column, from 1; a tab is one column.
    int CursorLine() const;
    int CursorColumn() const;
    // Puts the cursor at `column` of `line` (both from 1, kept within the text and the
    // line) and shows it.
    void GoToLine(int line, int column = 1);

    // For the gutter.
    int GutterWidth() const;
    void PaintGutter(QWidget& gutter, const QRect& area);

  signals:
    void CursorMoved(int line, int column);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // Enter starts the new line with the blanks that start the line it splits.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FitGutter();
    void ScrollGutter(const QRect& area, int dy);
    // The cursor's line and the brackets that match there.
    void HighlightCursorLine();
    void ApplyFont();

    QFont m_font;
    int m_tabColumns = 8;
    int m_zoom = 0;
    TextEncoding m_encoding = TextEncoding::Utf8;
    QString m_fileName;
    LineNumberGutter* m_gutter;
    SourceHighlighter* m_highlighter;
};

}  // namespace kelvara
