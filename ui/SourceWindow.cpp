/*
 * Turns the bytes of a solution into text in a viewer of its own, and writes that text over
 * another editor's on request. The constructor loads the bytes, sets the colours, then bars
 * typing. CopyToEditor moves the text into the target's document and brings the target's window
 * forward. The target is held by reference, so it must outlive this window.
 */
#include "ui/SourceWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/TextEncoding.h"
#include "ui/SourceEditor.h"

namespace kelvara {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

}  // namespace

SourceWindow::SourceWindow(const QString& title, const std::string& bytes, const Language* language,
                           SourceEditor& target, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_target(target),
      m_viewer(new SourceEditor(this)),
      m_copy(new QPushButton(QStringLiteral("Copy to editor"), this)) {
    // Closing the window also destroys it, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    LoadText(bytes, *m_viewer);
    m_viewer->SetLanguage(language);
    m_viewer->setReadOnly(true);
    // Read-only, yet the cursor shows where one is, for selecting and copying.
    m_viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(m_copy, &QPushButton::clicked, this, &SourceWindow::CopyToEditor);
    // Escape closes it, as it closes a dialog.
    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    // The focus may be in the viewer or on the button, so the shortcut has to work from child
    // widgets too.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_viewer, 1);
    layout->addLayout(buttons);
    resize(kWidth, kHeight);
}

void SourceWindow::CopyToEditor() {
    // Through a cursor, not setPlainText: the editor's Undo brings its text back.
    QString text = m_viewer->document()->toRawText();
    // Raw text parts its lines with U+2029; unlike toPlainText it keeps no-break spaces as they
    // are.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor cursor(m_target.document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    m_target.moveCursor(QTextCursor::Start);
    m_target.window()->activateWindow();
    m_target.setFocus();
}

}  // namespace kelvara
