/*
 * Shows one test's input and expected answer beside the output and standard error of a run.
 * ShowTest fills in the test and empties what the last run left; ShowRun then adds a run's result
 * and, for a wrong answer or a presentation error, marks the first difference in both the answer
 * and the output. The answer compared is the text now in its pane, so the offsets of a run belong
 * to that text.
 */
#include "ui/TestComparisonView.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "client/LocalTests.h"

namespace kelvara {
namespace {

QPlainTextEdit* MakePane(QWidget* parent, const QString& name, bool readOnly) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(name);
    pane->setReadOnly(readOnly);
    // Without wrapping, a row on screen is one line of the text, as the line number in the
    // difference label counts them.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves on to the next pane: a test's text rarely needs one typed.
    pane->setTabChangesFocus(true);
    return pane;
}

// The background of a first difference.
const QColor kDifferenceColour(255, 200, 120);

}  // namespace

TestComparisonView::TestComparisonView(QWidget* parent) : QWidget(parent) {
    m_input = MakePane(this, QStringLiteral("TestInput"), false);
    m_answer = MakePane(this, QStringLiteral("TestAnswer"), false);
    m_output = MakePane(this, QStringLiteral("TestOutput"), true);
    m_errors = MakePane(this, QStringLiteral("TestErrors"), true);
    m_difference = new QLabel(this);
    m_difference->setObjectName(QStringLiteral("TestDifference"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, QPlainTextEdit*> columns[] = {
        {"&Input", m_input}, {"E&xpected", m_answer}, {"Output", m_output}};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(columns[i].first), this);
        label->setBuddy(columns[i].second);
        grid->addWidget(label, 0, i);
        grid->addWidget(columns[i].second, 1, i);
    }
    grid->addWidget(m_difference, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Standard error"), this), 3, 0, 1, 3);
    grid->addWidget(m_errors, 4, 0, 1, 3);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(4, 1);
    for (QPlainTextEdit* edit : {m_input, m_answer}) {
        connect(edit, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_filling) emit Edited();
        });
    }
    // Comes last because it writes to the panes and the label made above.
    Clear();
}

void TestComparisonView::ShowTest(const std::string& input, const std::string& answer) {
    // setPlainText emits textChanged before it returns, so the flag need only be set around these
    // calls to keep them from being told as Edited.
    m_filling = true;
    m_input->setPlainText(QString::fromUtf8(input));
    m_answer->setPlainText(QString::fromUtf8(answer));
    m_answer->setPlaceholderText(QStringLiteral("No answer: the output is only shown"));
    m_filling = false;
    m_input->setEnabled(true);
    m_answer->setEnabled(true);
    m_output->clear();
    m_errors->clear();
    m_difference->clear();
    m_answer->setExtraSelections({});
}

void TestComparisonView::ShowRun(const judge::TestRun& run) {
    m_output->setPlainText(QString::fromUtf8(run.output));
    m_errors->setPlainText(QString::fromUtf8(run.errors));
    // Marks of an earlier run go first, since a run without a difference returns before MarkAt
    // could replace them.
    m_answer->setExtraSelections({});
    m_output->setExtraSelections({});
    const bool differs = run.outcome == judge::Outcome::WrongAnswer ||
                         run.outcome == judge::Outcome::PresentationError;
    if (!differs) {
        m_difference->setText(QString::fromStdString(run.reason));
        return;
    }
    const Difference difference = FirstDifference(run, Answer());
    // The reason is filled in last, so a "%1" within it stays as text.
    m_difference->setText(QStringLiteral("First difference: line %1, column %2 of the answer (%3)")
                              .arg(difference.answer.line)
                              .arg(difference.answer.column)
                              .arg(QString::fromStdString(run.reason)));
    MarkAt(*m_answer, run.answerOffset);
    MarkAt(*m_output, run.outputOffset);
}

void TestComparisonView::Clear() {
    // Goes first: ShowTest enables both panes and sets the placeholder, which the lines below
    // undo.
    ShowTest({}, {});
    m_answer->setPlaceholderText(QString());
    m_input->setEnabled(false);
    m_answer->setEnabled(false);
}

// UTF-8, with line breaks as LF even where ShowTest was given CR LF.
std::string TestComparisonView::Input() const {
    return m_input->toPlainText().toStdString();
}

std::string TestComparisonView::Answer() const {
    return m_answer->toPlainText().toStdString();
}

// Marks from byte `offset` to the next white space. In "né 7", offset 4 is the 7, as é takes two
// bytes: the word ends at byte 5, and the positions marked are 3 to 4.
void TestComparisonView::MarkAt(QPlainTextEdit& edit, std::size_t offset) {
    const std::string bytes = edit.toPlainText().toStdString();
    // An offset past the text becomes its end, which keeps the slices below within the bytes.
    offset = std::min(offset, bytes.size());
    std::size_t end = offset;
    while (end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[end]))) ++end;
    // Positions count UTF-16 units; the offsets count UTF-8 bytes.
    const int from =
        static_cast<int>(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(offset)).size());
    const int to =
        static_cast<int>(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(end)).size());
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(edit.document());
    mark.cursor.setPosition(from);
    // Where the output ended early, the place itself is marked, one character wide.
    mark.cursor.setPosition(
        std::max(to, std::min(from + 1, static_cast<int>(edit.document()->characterCount()) - 1)),
        QTextCursor::KeepAnchor);
    mark.format.setBackground(kDifferenceColour);
    edit.setExtraSelections({mark});
    // ensureCursorVisible scrolls to the text cursor, not to a mark, so the cursor moves there
    // first; a selection the user had in the pane is dropped.
    QTextCursor at(edit.document());
    at.setPosition(from);
    edit.setTextCursor(at);
    edit.ensureCursorVisible();
}

}  // namespace kelvara
