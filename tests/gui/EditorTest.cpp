// The editor's look for code: colours by language (all at once for an edit, in the
// background for a large text), and the line-number gutter. Real widgets, real keys.

#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "platform/TextEncoding.h"
#include "res/Languages.h"
#include "ui/FindBar.h"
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

// `marked` without its "|" as the editor's text, the cursor where the "|" stood.
void SetMarkedText(SourceEditor& editor, const QString& marked) {
    editor.setPlainText(QString(marked).remove('|'));
    QTextCursor cursor(editor.document());
    cursor.setPosition(static_cast<int>(marked.indexOf('|')));
    editor.setTextCursor(cursor);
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

    // Files opened one after another, as File, Open loads them (the text first, then its
    // name): each is coloured whole, whether its language is the last one's or not.
    void eachFileOpenedIsColouredWhole_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("two C++ files") << "a.cpp"
                                       << "b.cpp";
        QTest::newRow("C, then C++") << "a.c"
                                     << "b.cpp";
        QTest::newRow("the same file again") << "a.cpp"
                                             << "a.cpp";
    }

    void eachFileOpenedIsColouredWhole() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        SourceEditor editor;
        LoadText("// one\nint a;\n", editor);
        editor.SetFileName(first);
        QTRY_VERIFY(editor.IsColouringDone());
        const int k = static_cast<int>(TokenKind::Keyword);
        const int c = static_cast<int>(TokenKind::Comment);
        LoadText("// two\n/* three */\nint b; // four\n", editor);
        editor.SetFileName(second);
        QTRY_VERIFY(editor.IsColouringDone());
        QCOMPARE(Describe(SpansOf(editor, 0)), QStringLiteral("0+6:%1").arg(c));
        QCOMPARE(Describe(SpansOf(editor, 1)), QStringLiteral("0+11:%1").arg(c));
        QCOMPARE(Describe(SpansOf(editor, 2)), QStringLiteral("0+3:%1 7+7:%2").arg(k).arg(c));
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

    // However the text changes, every line ends up coloured as its language says: a file
    // opened over another of the same language, a comment opened at the top of a large
    // file, Replace All. Each row: the text (a .cpp), the change, the line looked at and
    // its colours after the change.
    void everyChangeLeavesTheRightColours_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("spans");
        const int c = static_cast<int>(TokenKind::Comment),
                  k = static_cast<int>(TokenKind::Keyword);
        const auto lines = [](int count, const char* last) {
            QByteArray text("/* open\n");
            for (int i = 1; i < count - 1; ++i) text += "int a;\n";
            return text + last;
        };
        for (const int count : {10, 30, 60}) {
            QTest::newRow(qPrintable(QStringLiteral("open %1 lines over a .cpp").arg(count)))
                << lines(count, "*/ int z;\n") << "open" << count - 1
                << QStringLiteral("0+2:%1 3+3:%2").arg(c).arg(k);
        }
        QTest::newRow("/* typed at the top of 200000 lines")
            << lines(200000, "int z;\n").mid(8) << "type /*" << 199998
            << QStringLiteral("0+6:%1").arg(c);
        QTest::newRow("/* typed, then taken back")
            << lines(200000, "int z;\n").mid(8) << "type /* and erase" << 199998
            << QStringLiteral("0+3:%1").arg(k);
        QTest::newRow("Replace All opens a comment")
            << QByteArray("int a; @\nint b;\nint c;\n") << "replace @ by /*" << 2
            << QStringLiteral("0+6:%1").arg(c);
        // Before, every line after the first is in the comment; after, only the first.
        QTest::newRow("Replace All closes the comment")
            << lines(300, "int z;\n").replace("int a;", "@ int a;") << "replace @ by */" << 150
            << QStringLiteral("3+3:%1").arg(k);
    }

    void everyChangeLeavesTheRightColours() {
        QFETCH(QByteArray, text);
        QFETCH(QString, change);
        QFETCH(int, line);
        QFETCH(QString, spans);
        SourceEditor editor;
        FindBar bar(editor, nullptr);
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        if (change == "open") {
            // As File, Open does it: the language stays that of the file before.
            Load(editor, "int before;\n", QStringLiteral("before.cpp"));
            QTRY_VERIFY(editor.IsColouringDone());
            LoadText(text.toStdString(), editor);
            editor.SetFileName(QStringLiteral("opened.cpp"));
        } else {
            Load(editor, text.toStdString(), QStringLiteral("a.cpp"));
            QTRY_VERIFY_WITH_TIMEOUT(editor.IsColouringDone(), 30000);
        }
        editor.setFocus();
        editor.moveCursor(QTextCursor::Start);
        if (change.startsWith("type ")) {
            test::TypeText(&editor, QStringLiteral("/*"));
            if (change.endsWith("erase")) {
                QTest::keyClick(&editor, Qt::Key_Backspace);
                QTest::keyClick(&editor, Qt::Key_Backspace);
            }
        } else if (change.startsWith("replace ")) {
            const QStringList words = change.split(' ');
            bar.ShowReplace();
            bar.FindField()->setText(words[1]);
            bar.ReplaceField()->setText(words[3]);
            QVERIFY(bar.ReplaceAll() > 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(editor.IsColouringDone(), 30000);
        QCOMPARE(Describe(SpansOf(editor, line)), spans);
    }

    // Enter starts the new line as the line it splits starts; the step is one Undo.
    // "|" marks the cursor.
    void enterIndentsAsTheLineBefore_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("spaces") << "    int a;|"
                                << "    int a;\n    |";
        QTest::newRow("tabs and spaces") << "\t  x|"
                                         << "\t  x\n\t  |";
        QTest::newRow("no indent") << "x|"
                                   << "x\n|";
        QTest::newRow("split inside the indent") << "  |  y"
                                                 << "  \n  |  y";
        QTest::newRow("split a line") << "  ab|cd"
                                      << "  ab\n  |cd";
    }

    void enterIndentsAsTheLineBefore() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        SourceEditor editor;
        SetMarkedText(editor, before);
        QTest::keyClick(&editor, Qt::Key_Return);
        QString shown = editor.toPlainText();
        shown.insert(editor.textCursor().position(), '|');
        QCOMPARE(shown, after);
        editor.undo();
        QCOMPARE(editor.toPlainText(), QString(before).remove('|'));
    }

    // The bracket that matches the one before or at the cursor is marked; "|" marks the
    // cursor, the expected pair is two positions, or none.
    void theMatchingBracketIsMarked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("after a closing one") << "f(a[1])|" << 6 << 1;
        QTest::newRow("before an opening one") << "|{ { } }" << 0 << 6;
        QTest::newRow("nested, inner") << "{ {| } }" << 2 << 4;
        QTest::newRow("unmatched") << "( ))|" << -1 << -1;
        QTest::newRow("no bracket") << "ab|c" << -1 << -1;
    }

    void theMatchingBracketIsMarked() {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(int, second);
        SourceEditor editor;
        SetMarkedText(editor, text);
        const auto match = editor.MatchedBrackets();
        QCOMPARE(match ? match->first : -1, first);
        QCOMPARE(match ? match->second : -1, second);
        // Both are marked on screen, beside the cursor's line.
        QList<int> marked;
        for (const QTextEdit::ExtraSelection& mark : editor.extraSelections()) {
            if (mark.cursor.hasSelection()) marked << mark.cursor.selectionStart();
        }
        std::sort(marked.begin(), marked.end());
        QList<int> expected;
        if (first >= 0) expected = {std::min(first, second), std::max(first, second)};
        QCOMPARE(marked, expected);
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
