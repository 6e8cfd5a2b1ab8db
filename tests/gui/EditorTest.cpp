// The editor's look for code: colours by language (all at once for an edit, in the
// background for a large text), and the line-number gutter. Real widgets, real keys.

#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "platform/TextEncoding.h"
#include "res/Languages.h"
#include "ui/SourceEditor.h"
#include "ui/SourceHighlighter.h"

using namespace kelvara;

namespace {

struct Span {
    int start;
    int length;
    TokenKind kind;
};

// The coloured parts of line `number` as the editor's layout holds them.
std::vector<Span> SpansOf(const SourceEditor& editor, int number) {
    std::vector<Span> spans;
    const QTextBlock block = editor.document()->findBlockByNumber(number);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        for (const TokenKind kind : {TokenKind::Keyword, TokenKind::Comment, TokenKind::String,
                                     TokenKind::Number, TokenKind::Preprocessor}) {
            if (range.format == editor.Highlighter().FormatOf(kind)) {
                spans.push_back({range.start, range.length, kind});
            }
        }
    }
    return spans;
}

QString Describe(const std::vector<Span>& spans) {
    QStringList parts;
    for (const Span& s : spans) {
        parts
            << QStringLiteral("%1+%2:%3").arg(s.start).arg(s.length).arg(static_cast<int>(s.kind));
    }
    return parts.join(' ');
}

void Load(SourceEditor& editor, const std::string& bytes, const QString& fileName) {
    editor.SetFileName(fileName);
    LoadText(bytes, editor);
}

}  // namespace

class EditorTest : public QObject {
    Q_OBJECT

  private slots:
    // A line's colours depend on the lines before it; the file's name picks the rules.
    void coloursFollowTheLanguageAcrossLines_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("spans");
        const int k = static_cast<int>(TokenKind::Keyword),
                  c = static_cast<int>(TokenKind::Comment), s = static_cast<int>(TokenKind::String),
                  p = static_cast<int>(TokenKind::Preprocessor),
                  n = static_cast<int>(TokenKind::Number);
        QTest::newRow("C++ comment closes on the next line")
            << "a.cpp" << QByteArray("int a; /* x\ny */ return 1;\n") << 1
            << QStringLiteral("0+4:%1 5+6:%2 12+1:%3").arg(c).arg(k).arg(n);
        QTest::newRow("C++ directive") << "a.cpp" << QByteArray("#include <x>\nint y;") << 0
                                       << QStringLiteral("0+12:%1").arg(p);
        QTest::newRow("Python long string") << "s.py" << QByteArray("x = '''a\nif b\n'''\n") << 1
                                            << QStringLiteral("0+4:%1").arg(s);
        QTest::newRow("Pascal, any case")
            << "s.PAS" << QByteArray("BEGIN end.") << 0 << QStringLiteral("0+5:%1 6+3:%1").arg(k);
        QTest::newRow("no language, no colour") << "a.txt" << QByteArray("int a; // b") << 0 << "";
        QTest::newRow("CR LF lines and a Windows-1251 comment")
            << "a.c" << QByteArray("/* \xEF\xF0\xE8\r\n\xE2\xE5\xF2 */ int\r\n") << 1
            << QStringLiteral("0+6:%1 7+3:%2").arg(c).arg(k);
    }

    void coloursFollowTheLanguageAcrossLines() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, spans);
        SourceEditor editor;
        Load(editor, text.toStdString(), fileName);
        QTRY_VERIFY(editor.IsColouringDone());
        QCOMPARE(Describe(SpansOf(editor, line)), spans);
    }

    // A large text: what is on screen first, the rest between events, all of it right.
    void aLargeTextIsColouredInTheBackground() {
        std::string text = "/* opened\n";
        for (int i = 0; i < 30000; ++i) text += "int inside_" + std::to_string(i) + ";\n";
        text += "*/ int after;\n";
        SourceEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        Load(editor, text, QStringLiteral("big.cpp"));
        QVERIFY(!editor.IsColouringDone());
        // The window's next event finds at most the visible part done, not the whole.
        QTest::qWait(0);
        int coloured = 0;
        for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next()) {
            coloured += b.userState() != -1;
        }
        QVERIFY2(coloured < 30000, qPrintable(QString::number(coloured)));
        QTRY_VERIFY_WITH_TIMEOUT(editor.IsColouringDone(), 20000);
        const int c = static_cast<int>(TokenKind::Comment),
                  k = static_cast<int>(TokenKind::Keyword);
        QCOMPARE(Describe(SpansOf(editor, 15000)),
                 QStringLiteral("0+17:%1").arg(c));  // int inside_14999;
        QCOMPARE(Describe(SpansOf(editor, 30001)), QStringLiteral("0+2:%1 3+3:%2").arg(c).arg(k));
    }

    // Typing that opens a comment recolours the lines after it at once.
    void anEditRecoloursTheLinesItChanges() {
        SourceEditor editor;
        Load(editor, "int a;\nint b;\nint c;\n", QStringLiteral("a.cpp"));
        QTRY_VERIFY(editor.IsColouringDone());
        const int c = static_cast<int>(TokenKind::Comment),
                  k = static_cast<int>(TokenKind::Keyword);
        QCOMPARE(Describe(SpansOf(editor, 2)), QStringLiteral("0+3:%1").arg(k));
        editor.setFocus();
        editor.moveCursor(QTextCursor::Start);
        test::TypeText(&editor, QStringLiteral("/*"));
        QCOMPARE(Describe(SpansOf(editor, 2)), QStringLiteral("0+6:%1").arg(c));
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QCOMPARE(Describe(SpansOf(editor, 2)), QStringLiteral("0+3:%1").arg(k));
        // Another name, another language: coloured anew.
        editor.SetFileName(QStringLiteral("a.txt"));
        QTRY_VERIFY(editor.IsColouringDone());
        QCOMPARE(Describe(SpansOf(editor, 2)), QString());
    }

    // A tab reaches as far as eight spaces do, as editors of code count columns.
    void aTabIsEightColumns() {
        SourceEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setPlainText(QStringLiteral("\tx\n        x"));
        QTextCursor afterTab(editor.document());
        afterTab.setPosition(1);
        QTextCursor afterSpaces(editor.document()->findBlockByNumber(1));
        afterSpaces.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 8);
        QCOMPARE(editor.cursorRect(afterTab).left(), editor.cursorRect(afterSpaces).left());
    }

    void theGutterNumbersEveryLineAndGrowsWithThem() {
        SourceEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        Load(editor, "a\nb\n", QStringLiteral("a.txt"));
        const int small = editor.GutterWidth();
        QVERIFY(editor.viewport()->geometry().left() >= small);
        std::string many;
        for (int i = 0; i < 12345; ++i) many += "x\n";
        Load(editor, many, QStringLiteral("a.txt"));
        QVERIFY(editor.GutterWidth() > small);
        QVERIFY(editor.viewport()->geometry().left() >= editor.GutterWidth());
        editor.GoToLine(12000);
        QCOMPARE(editor.CursorLine(), 12000);
        editor.GoToLine(999999);
        QCOMPARE(editor.CursorLine(), 12346);
        QCOMPARE(editor.CursorColumn(), 1);
    }
};

QTEST_MAIN(EditorTest)
#include "EditorTest.moc"
