#pragma once

#include <QWidget>
#include <string>

#include "judge/Outcome.h"

class QLabel;
class QPlainTextEdit;

namespace kelvara {

// One test side by side: its input and expected answer (both editable), the output of
// its last run with the first difference from the answer marked in both, and the
// program's standard error. User-interface thread only.
class TestComparisonView : public QWidget {
    Q_OBJECT

  public:
    explicit TestComparisonView(QWidget* parent = nullptr);

    // A test's input and answer (bytes, shown as UTF-8), without a run.
    void ShowTest(const std::string& input, const std::string& answer);
    // What the last run of the shown test came to.
    void ShowRun(const judge::TestRun& run);
    // Nothing shown, nothing to edit.
    void Clear();

    std::string Input() const;
    std::string Answer() const;
    QPlainTextEdit* InputEdit() const { return m_input; }
    QPlainTextEdit* AnswerEdit() const { return m_answer; }
    QPlainTextEdit* OutputView() const { return m_output; }
    QPlainTextEdit* ErrorsView() const { return m_errors; }
    // "First difference: line 2, column 1", or empty.
    QLabel* DifferenceLabel() const { return m_difference; }

  signals:
    // The contestant changed the input or the answer.
    void Edited();

  private:
    // Marks the token at UTF-8 byte `offset` of `edit`'s text and shows it.
    static void MarkAt(QPlainTextEdit& edit, std::size_t offset);

    QPlainTextEdit* m_input;
    QPlainTextEdit* m_answer;
    QPlainTextEdit* m_output;
    QPlainTextEdit* m_errors;
    QLabel* m_difference;
    bool m_filling = false;  // setting texts, not the contestant typing
};

}  // namespace kelvara
