#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <string>

#include "platform/TextEncoding.h"

namespace kelvara {

// The editor of the solution source: a plain-text editor in a 10-point fixed font whose
// long lines wrap at the window's edge, and the text as the bytes a solution is sent as.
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

  private:
    QFont m_font;
    TextEncoding m_encoding = TextEncoding::Utf8;
};

}  // namespace kelvara
