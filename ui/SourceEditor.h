#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <string>

#include "platform/TextEncoding.h"

namespace kelvara {

struct Language;
class LineNumberGutter;
class SourceHighlighter;

// The editor of the solution source: a plain-text editor in a 10-point fixed font whose
// long lines wrap at the window's edge, and the text as the bytes a solution is sent as.
// For code: line numbers in a gutter, the cursor's line highlighted, and colours by the
// language of the file's name. None of that is in the text: the bytes stay the file's.
// User-interface thread only.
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

    // The cursor's line and column, from 1; a tab is one column.
    int CursorLine() const;
    int CursorColumn() const;
    // Puts the cursor at the start of `line` (from 1, kept within the text) and shows it.
    void GoToLine(int line);

    // For the gutter.
    int GutterWidth() const;
    void PaintGutter(QWidget& gutter, const QRect& area);

  signals:
    void CursorMoved(int line, int column);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FitGutter();
    void ScrollGutter(const QRect& area, int dy);
    void HighlightCursorLine();

    QFont m_font;
    TextEncoding m_encoding = TextEncoding::Utf8;
    QString m_fileName;
    LineNumberGutter* m_gutter;
    SourceHighlighter* m_highlighter;
};

}  // namespace kelvara
