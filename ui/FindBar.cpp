/*
 * Searches the editor's document and replaces matches, from a toolbar that stays hidden until
 * ShowFind or ShowReplace opens it. The editor's own cursor carries the state between commands:
 * FindNext starts from it and leaves the match selected, and ReplaceOne replaces that selection if
 * it still equals the Find field. ReplaceAll walks the document with cursors of its own. Fields
 * and case box are read afresh by each command, and the Told signal reports wraps, misses and
 * replacement counts.
 */
#include "ui/FindBar.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <iterator>

#include "ui/SourceEditor.h"

namespace kelvara {
namespace {

constexpr int kFieldCharacters = 16;

}  // namespace

FindBar::FindBar(SourceEditor& editor, QWidget* parent)
    : QToolBar(QStringLiteral("Find"), parent),
      m_editor(editor),
      m_find(new QLineEdit(this)),
      m_replace(new QLineEdit(this)),
      m_matchCase(new QCheckBox(QStringLiteral("Match &case"), this)) {
    setObjectName(QStringLiteral("FindBar"));
    setMovable(false);
    setFloatable(false);
    m_find->setObjectName(QStringLiteral("FindText"));
    m_replace->setObjectName(QStringLiteral("ReplaceText"));
    m_find->setClearButtonEnabled(true);
    // Narrow enough that the whole bar fits the window's first size.
    for (QLineEdit* field : {m_find, m_replace}) {
        // The limit follows the field's own font: an x 7 pixels wide gives 7 * 16 = 112 pixels.
        field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('x')) *
                               kFieldCharacters);
    }

    addWidget(new QLabel(QStringLiteral(" Find: "), this));
    addWidget(m_find);
    QAction* next = addAction(QStringLiteral("Next"), this, [this] { FindNext(); });
    addWidget(m_matchCase);
    addSeparator();
    // A toolbar shows and hides an added widget through the action that addWidget returns, so Open
    // needs these actions, not the widgets.
    m_replaceActions.push_back(addWidget(new QLabel(QStringLiteral(" Replace: "), this)));
    m_replaceActions.push_back(addWidget(m_replace));
    QAction* replaceOne = addAction(QStringLiteral("Replace"), this, [this] { ReplaceOne(); });
    QAction* replaceAll = addAction(QStringLiteral("Replace All"), this, [this] { ReplaceAll(); });
    m_replaceActions.push_back(replaceOne);
    m_replaceActions.push_back(replaceAll);
    addSeparator();
    QAction* close = addAction(QStringLiteral("Close"), this, [this] { Close(); });
    // A toolbar's buttons take no focus unless told: with it, Tab reaches every one in
    // the order they stand, and Space presses it, so the bar needs no mouse.
    QWidget* order[] = {m_find,
                        widgetForAction(next),
                        m_matchCase,
                        m_replace,
                        widgetForAction(replaceOne),
                        widgetForAction(replaceAll),
                        widgetForAction(close)};
    for (QWidget* widget : order) {
        if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
    }
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(m_find, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(m_replace, &QLineEdit::returnPressed, this, [this] { ReplaceOne(); });
    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    // Escape closes the bar only while the focus is inside it; elsewhere in the window the key
    // keeps its other uses.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, [this] { Close(); });
    addAction(escape);
    hide();
}

void FindBar::ShowFind() {
    Open(false);
}

void FindBar::ShowReplace() {
    Open(true);
}

void FindBar::Open(bool replace) {
    // A selection within one line is what the user means to find.
    const QString selected = m_editor.textCursor().selectedText();
    // selectedText marks line breaks with U+2029, not with a newline, so that is the character to
    // test for. Otherwise the field keeps its earlier text.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        m_find->setText(selected);
    }
    for (QAction* action : m_replaceActions) action->setVisible(replace);
    show();
    m_find->setFocus();
    m_find->selectAll();
}

void FindBar::Close() {
    hide();
    m_editor.setFocus();
}

bool FindBar::FindNext() {
    const QString text = m_find->text();
    // With nothing to look for, the bar opens instead. A one-line selection then fills the field,
    // but the search waits for the next call.
    if (text.isEmpty()) {
        ShowFind();
        return false;
    }
    const QTextDocument::FindFlags flags = Flags();
    QTextDocument* document = m_editor.document();
    // From a cursor with a selection the search starts behind it, so repeated calls move on from
    // match to match.
    QTextCursor found = document->find(text, m_editor.textCursor(), flags);
    if (found.isNull()) {
        // The second pass covers the whole text, so a sole match that is already selected is found
        // again.
        found = document->find(text, 0, flags);
        if (!found.isNull())
            emit Told(QStringLiteral("Passed the end of the text; found from the top"));
    }
    if (found.isNull()) {
        emit Told(QStringLiteral("Cannot find \"%1\"").arg(text));
        return false;
    }
    m_editor.setTextCursor(found);
    return true;
}

QTextDocument::FindFlags FindBar::Flags() const {
    return m_matchCase->isChecked() ? QTextDocument::FindCaseSensitively
                                    : QTextDocument::FindFlags();
}

bool FindBar::SelectionMatches() const {
    const QString selected = m_editor.textCursor().selectedText();
    const Qt::CaseSensitivity sensitivity =
        m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return !selected.isEmpty() && selected.compare(m_find->text(), sensitivity) == 0;
}

// When the selection is no match, this only finds the next one; a second call replaces it.
void FindBar::ReplaceOne() {
    // Edits through a QTextCursor bypass the widget's read-only state, hence the check here and in
    // ReplaceAll.
    if (m_editor.isReadOnly()) return;
    if (SelectionMatches()) m_editor.textCursor().insertText(m_replace->text());
    FindNext();
}

int FindBar::ReplaceAll() {
    const QString text = m_find->text();
    if (text.isEmpty() || m_editor.isReadOnly()) return 0;
    const QTextDocument::FindFlags flags = Flags();
    QTextDocument* document = m_editor.document();
    QTextCursor edit(document);
    // The edit block makes all replacements a single undo step.
    edit.beginEditBlock();
    int count = 0;
    // After insertText the cursor stands behind the new text, which is not searched again:
    // replacing "a" by "aa" in "aba" gives "aabaa" with a count of 2, and the loop ends.
    for (QTextCursor found = document->find(text, 0, flags); !found.isNull();
         found = document->find(text, found, flags)) {
        found.insertText(m_replace->text());
        ++count;
    }
    edit.endEditBlock();
    emit Told(count == 0 ? QStringLiteral("Cannot find \"%1\"").arg(text)
                         : QStringLiteral("Replaced %1").arg(count));
    return count;
}

}  // namespace kelvara
