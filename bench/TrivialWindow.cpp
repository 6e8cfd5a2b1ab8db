// The reference for the window program's start-up and memory: a Qt program that shows one
// QPlainTextEdit and nothing else. Prints "painted" once the editor has painted and ends;
// with --idle it stays two seconds idle first and prints its resident kilobytes instead.

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstring>

#include "bench/FirstPaint.h"

int main(int argc, char** argv) {
    const bool idle = argc > 1 && std::strcmp(argv[1], "--idle") == 0;
    QApplication application(argc, argv);
    QPlainTextEdit editor;
    editor.resize(760, 540);
    kelvara::bench::AfterFirstPaint(editor.viewport(), [idle] {
        if (!idle) {
            std::printf("painted\n");
            std::fflush(stdout);
            QApplication::exit(0);
            return;
        }
        QTimer::singleShot(2000, [] {
            std::printf("\nrss %ld\n", kelvara::bench::ResidentKilobytes());
            std::fflush(stdout);
            QApplication::exit(0);
        });
    });
    editor.show();
    return QApplication::exec();
}
