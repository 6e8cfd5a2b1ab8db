#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>
#include <chrono>

class QPlainTextEdit;
class QTimer;

namespace kelvara {

struct Language;
enum class TokenKind;

// Colours the editor's text by the rules of its language (res/Languages); no language:
// no colour. Only the look: the document's text is never touched.
//
// A large text is not coloured in one go, which would hold the window for as long again
// as reading it: what is on screen is coloured first, the rest from the top in slices of
// at most kSliceTime between other events. An edit of a few lines is coloured at once,
// with the lines after it as far as their colouring changes (a comment opened), up to
// kFollowedBlocks of them; the sweep colours the rest. A block not coloured yet has the
// user state -1; a coloured one holds the scanner's state where its line ends.
class SourceHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

  public:
    // Longest run of colouring between two events of the window.
    static constexpr std::chrono::milliseconds kSliceTime{8};
    // An edit of at most this many lines is coloured as it happens.
    static constexpr int kImmediateBlocks = 100;
    // The lines after a coloured range whose colouring changed with it (a comment opened)
    // are coloured at once up to this many; the rest in the sweep's slices, so that "/*"
    // typed at the top of a large file does not hold the window while all of it is redone.
    static constexpr int kFollowedBlocks = 100;

    // `editor` (borrowed) shows the document; its visible part goes first.
    explicit SourceHighlighter(QPlainTextEdit& editor);

    // Null: none. Colours the whole text anew when the language changes.
    void SetLanguage(const Language* language);
    const Language* CurrentLanguage() const { return m_language; }
    // True when every line is coloured as its language says.
    bool IsComplete() const;
    // How each kind of token looks.
    const QTextCharFormat& FormatOf(TokenKind kind) const;

  protected:
    void highlightBlock(const QString& text) override;

  private:
    void OnContentsChange(int from, int removed, int added);
    // Colours `first` to block number `last`, and the lines after them as far as their
    // colouring changes.
    void ColourRange(const QTextBlock& first, int last);
    void ColourVisible();
    void ColourSlice();
    void StartSweep(int fromBlock);

    QPlainTextEdit& m_editor;
    const Language* m_language = nullptr;
    std::array<QTextCharFormat, 5> m_formats;  // by TokenKind
    // The blocks that ColourRange colours though they were not coloured yet.
    int m_forceFrom = 0;
    int m_forceTo = -1;
    // The first block past the followed lines that ColourRange left for the sweep; -1: none.
    int m_cutAt = -1;
    // The first block the sweep has not looked at; -1 when it has looked at all.
    int m_sweepFrom = -1;
    QTimer* m_sweep;
    QTimer* m_visible;
};

}  // namespace kelvara
