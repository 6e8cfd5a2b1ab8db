#include "tools/gallery/TestsPanelShots.h"

#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <memory>

#include "app/Kelvara.h"
#include "app/KelvaraDoc.h"
#include "app/MainFrm.h"
#include "client/TestFolder.h"
#include "res/ResourceIds.h"
#include "tools/gallery/Photographs.h"
#include "ui/KelvaraView.h"
#include "ui/TestsPanel.h"

namespace kelvara::gallery {
namespace {

constexpr const char* kOffByOne =
    "#include <cstdio>\n"
    "\n"
    "int main() {\n"
    "    long a, b;\n"
    "    std::scanf(\"%ld %ld\", &a, &b);\n"
    "    // Off by one when the first number is 5.\n"
    "    std::printf(\"%ld\\n\", a + b + (a == 5));\n"
    "}\n";
// Compiling and three runs in the sandbox, on a busy machine.
constexpr int kRunSeconds = 60;

}  // namespace

int GrabTestsPanel(const QString& folder, const QString& work) {
    const std::string source = (work + "/sum.cpp").toStdString();
    {
        std::FILE* file = std::fopen(source.c_str(), "w");
        if (file == nullptr) return 1;
        std::fputs(kOffByOne, file);
        std::fclose(file);
    }
    TestFolder tests(TestFolder::FolderFor(source, work.toStdString()));
    const std::pair<const char*, const char*> cases[] = {
        {"1 2\n", "3\n"}, {"5 5\n", "10\n"}, {"7 8\n", "15\n"}};
    for (const auto& [input, answer] : cases) {
        if (tests.Add(input, answer).empty()) {
            std::fprintf(stderr, "kelvara-gallery: %s\n", tests.LastError().c_str());
            return 1;
        }
    }

    CKelvaraApp app;
    app.m_pMainWnd = std::make_unique<CMainFrame>(app);
    CMainFrame& frame = *app.m_pMainWnd;
    if (!frame.Create()) return 1;
    frame.GetActiveDocument()->OnOpenDocument(QString::fromStdString(source));
    frame.resize(980, 640);
    frame.show();
    frame.OnCmdMsg(kCommandRunTests);
    if (!WaitFor([&] { return !frame.Tests()->IsRunning(); }, kRunSeconds) ||
        !frame.Tests()->Summary()->text().startsWith(QStringLiteral("cpp: 2 of 3"))) {
        std::fprintf(stderr, "kelvara-gallery: the tests did not run: %s\n",
                     qPrintable(frame.Tests()->Summary()->text()));
        return 1;
    }
    frame.GetActiveView()->moveCursor(QTextCursor::Start);
    QApplication::processEvents();
    return Save(Framed(&frame), folder, "window-tests") ? 0 : 1;
}

}  // namespace kelvara::gallery
