// The window program: start-up to the first painted window against a trivial Qt program
// showing one QPlainTextEdit; opening a 5 MB source (a .cpp: coloured, with line numbers)
// against QPlainTextEdit::setPlainText, both to the text shown and to every line coloured;
// typing "/*" at the top of that source against the same keys in a bare QPlainTextEdit;
// opening the Tasks chooser over 50,000 tasks against a bare QListView over a string
// model of the same lines; and, after the timed benchmarks, the resident memory of an idle
// connected kelvara against the same trivial program. Everything runs on Qt's offscreen platform.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/KelvaraDoc.h"
#include "bench/DemoServerProcess.h"
#include "bench/RatioReporter.h"
#include "bench/SpawnProgram.h"
#include "net/ServerSocket.h"
#include "platform/ListBox.h"
#include "platform/NarrowText.h"
#include "protocol/Trace.h"
#include "ui/KelvaraView.h"
#include "ui/TasksDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

// A working folder with an ini.txt naming `port`, and a 5 MB source, made once.
struct Workspace {
    std::filesystem::path folder;
    std::string source;
    int port = 0;

    Workspace() {
        char name[] = "/tmp/kelvara-gui-bench-XXXXXX";
        folder = ::mkdtemp(name);
        // A port nobody listens on now: the demo server takes it for the memory figure.
        port = kelvara::ServerSocket(0, "127.0.0.1").LocalPort();
        std::ofstream(folder / "ini.txt") << "127.0.0.1\n" << port << "\n";
        source = (folder / "big.cpp").string();
        std::ofstream out(source, std::ios::binary);
        const std::string line = "    total += values[i] * weights[i];  // accumulate\n";
        for (std::size_t size = 0; size < 5'000'000; size += line.size()) out << line;
    }
    ~Workspace() { std::filesystem::remove_all(folder); }
};

Workspace& Work() {
    static Workspace workspace;
    return workspace;
}

// Starts `argv` in the workspace and returns the rest of the first line on its standard
// output that begins with `prefix` (the window program also writes its protocol trace
// there), and the seconds until it came; -1 when none came. The program is then killed.
std::pair<std::string, double> FirstLine(const std::vector<std::string>& argv,
                                         const std::string& prefix) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {"", -1};
    const auto start = Clock::now();
    const pid_t pid =
        kelvara::bench::SpawnProgram(argv, {.in = -1, .out = out[1], .err = -1}, Work().folder);
    ::close(out[1]);
    std::string line;
    double seconds = -1;
    if (pid > 0) {
        std::string got = "\n";  // so that a first line is found like any other
        char buffer[4096];
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t at = got.find("\n" + prefix);
            const std::size_t end = at == std::string::npos ? at : got.find('\n', at + 1);
            if (end != std::string::npos) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                line = got.substr(at + 1 + prefix.size(), end - at - 1 - prefix.size());
                break;
            }
        }
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return {line, seconds};
}

void WindowStartup(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        const auto [line, seconds] = FirstLine({program}, "painted");
        if (seconds < 0) {
            state.SkipWithError("the window never painted");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK_CAPTURE(WindowStartup, kelvara, KELVARA_WINDOW_PROBE)
    ->Name("WindowStartup/kelvara")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(WindowStartup, trivial, KELVARA_TRIVIAL_WINDOW)
    ->Name("WindowStartup/trivial_qt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Opening the source, to the text shown or, `allColoured`, to every line coloured too:
// what the window does between other events after the text is shown.
void OpenSourceKelvara(benchmark::State& state, bool allColoured) {
    const kelvara::Settings settings{"127.0.0.1", 1};
    kelvara::CKelvaraView view(settings);
    kelvara::CKelvaraDoc document(view, nullptr);
    const QString path = QString::fromStdString(Work().source);
    for (auto _ : state) {
        if (!document.OnOpenDocument(path)) state.SkipWithError("cannot open");
        while (allColoured && !view.IsColouringDone()) QApplication::processEvents();
        view.clear();
    }
}

void OpenSourceReference(benchmark::State& state) {
    QPlainTextEdit editor;
    const QString path = QString::fromStdString(Work().source);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open");
        editor.setPlainText(QString::fromUtf8(file.readAll()));
        editor.clear();
    }
}

BENCHMARK_CAPTURE(OpenSourceKelvara, shown, false)
    ->Name("OpenSource/kelvara/5MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSourceReference)->Name("OpenSource/setPlainText/5MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSourceKelvara, coloured, true)
    ->Name("OpenSourceColoured/kelvara/5MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSourceReference)
    ->Name("OpenSourceColoured/setPlainText/5MB")
    ->Unit(benchmark::kMillisecond);

// Typing "/*" at the top of the 5 MB source once every line is coloured: the longer of
// the two keys' handling, which holds the window (the recolouring of the lines after it
// goes on between events). The reference is the same two keys in a bare QPlainTextEdit
// holding the same text. Each iteration takes the keys back and lets the colouring
// settle, untimed.
double TypeCommentOpen(QPlainTextEdit& editor, const std::function<bool()>& settled) {
    editor.moveCursor(QTextCursor::Start);
    double longest = 0;
    for (const auto& [key, text] :
         {std::pair{Qt::Key_Slash, "/"}, std::pair{Qt::Key_Asterisk, "*"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text));
        const auto start = Clock::now();
        QApplication::sendEvent(&editor, &press);
        QApplication::sendEvent(&editor, &release);
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    editor.undo();
    while (!settled()) QApplication::processEvents();
    return longest;
}

void TypeCommentKelvara(benchmark::State& state) {
    const kelvara::Settings settings{"127.0.0.1", 1};
    kelvara::CKelvaraView view(settings);
    kelvara::CKelvaraDoc document(view, nullptr);
    view.resize(800, 600);
    view.show();
    if (!document.OnOpenDocument(QString::fromStdString(Work().source))) {
        state.SkipWithError("cannot open");
    }
    const auto settled = [&] { return view.IsColouringDone(); };
    while (!settled()) QApplication::processEvents();
    for (auto _ : state) state.SetIterationTime(TypeCommentOpen(view, settled));
}

void TypeCommentReference(benchmark::State& state) {
    QPlainTextEdit editor;
    QFile file(QString::fromStdString(Work().source));
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open");
    editor.setPlainText(QString::fromUtf8(file.readAll()));
    editor.resize(800, 600);
    editor.show();
    for (auto _ : state) state.SetIterationTime(TypeCommentOpen(editor, [] { return true; }));
}

BENCHMARK(TypeCommentKelvara)
    ->Name("TypeCommentOpen/kelvara/5MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(TypeCommentReference)
    ->Name("TypeCommentOpen/qplaintextedit/5MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// 50,000 tasks with names of 300 characters: a contest no one runs, and a list that must
// still open at once.
const kelvara::TaskList& ManyTasks() {
    static const kelvara::TaskList tasks = [] {
        kelvara::TaskList list;
        for (int i = 0; i < 50000; ++i) {
            list.push_back({std::to_string(i), std::string(300, static_cast<char>('a' + i % 26))});
        }
        return list;
    }();
    return tasks;
}

// From the dialog's making to its first paint with the list filled.
void OpenChooserKelvara(benchmark::State& state) {
    for (auto _ : state) {
        kelvara::CTasksDlg dlg(nullptr, ManyTasks());
        dlg.show();
        QApplication::processEvents();
        dlg.m_list->repaint();
        dlg.hide();
    }
}

// The same lines made into a string model and shown in a bare view.
void OpenChooserReference(benchmark::State& state) {
    for (auto _ : state) {
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(ManyTasks().size()));
        for (const kelvara::TaskInfo& task : ManyTasks()) {
            lines.append(kelvara::FromNarrow(kelvara::CTasksDlg::LineOf(task)));
        }
        QStringListModel model(lines);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(320, 280);
        view.show();
        QApplication::processEvents();
        view.repaint();
        view.hide();
    }
}

BENCHMARK(OpenChooserKelvara)->Name("OpenChooser/kelvara/50000")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenChooserReference)->Name("OpenChooser/qlistview/50000")->Unit(benchmark::kMillisecond);

// Resident memory of an idle connected kelvara (against the demo server) and of the
// trivial program, each the median of three runs.
void ReportIdleMemory() {
    const std::filesystem::path conf = Work().folder / "contest.conf";
    std::ifstream sample(KELVARA_SAMPLE_CONTEST);
    std::ofstream out(conf);
    for (std::string line; std::getline(sample, line);) {
        if (line.rfind("port =", 0) == 0) line = "port = " + std::to_string(Work().port);
        if (line.rfind("start_in =", 0) == 0) line = "start_in = 0";
        out << line << "\n";
    }
    out.close();
    // The contest's judged tasks: without their packages the server does not start.
    const std::filesystem::path packages =
        std::filesystem::path(KELVARA_SAMPLE_CONTEST).parent_path() / "problems";
    std::filesystem::remove_all(Work().folder / "problems");
    std::filesystem::copy(packages, Work().folder / "problems",
                          std::filesystem::copy_options::recursive);
    kelvara::bench::DemoServerProcess server(KELVARA_SERVER_PATH, conf.string(),
                                             Work().folder.string());

    const auto median = [](const std::vector<std::string>& argv) {
        std::vector<long> kilobytes;
        for (int i = 0; i < 3; ++i) {
            kilobytes.push_back(std::atol(FirstLine(argv, "rss ").first.c_str()));
        }
        std::sort(kilobytes.begin(), kilobytes.end());
        return kilobytes[1];
    };
    const long kelvara = median({KELVARA_WINDOW_PROBE, "--idle", "alpha-2026"});
    const long trivial = median({KELVARA_TRIVIAL_WINDOW, "--idle"});
    if (kelvara <= 0 || trivial <= 0) {
        std::printf("\nIdleMemory: not measured (kelvara %ld kB, trivial %ld kB)\n", kelvara,
                    trivial);
        return;
    }
    std::printf(
        "\nIdleMemory (resident, idle): kelvara connected %.1f MB, trivial_qt %.1f MB, "
        "ratio kelvara/trivial %.2f\n",
        kelvara / 1024.0, trivial / 1024.0, static_cast<double>(kelvara) / trivial);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static std::ofstream devNull("/dev/null");
    kelvara::SetTraceOutput(&devNull);
    QApplication application(argc, argv);
    if (kelvara::bench::RunWithRatios(argc, argv) != 0) return 1;
    ReportIdleMemory();
    return 0;
}
