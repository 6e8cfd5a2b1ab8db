#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace kelvara {

// The system's file, print and number dialogs, modal over `owner`. While a MessageBoxRecorder
// exists they are answered by it instead. User-interface thread only.

// The file the user chose to open; empty when the dialog was cancelled. Every file is
// offered: the program's documents have no file type of their own.
QString AskOpenFileName(QWidget* owner);
// The file name the user chose to save under, starting from `suggested`; empty when the
// dialog was cancelled. An existing file is confirmed by the dialog itself.
QString AskSaveFileName(QWidget* owner, const QString& suggested);
// A line number from 1 to `last`, offering `current`; 0 when the dialog was cancelled.
int AskLineNumber(QWidget* owner, int current, int last);
// Lets the user set up `printer`; true when the user chose to print.
bool AskPrinter(QWidget* owner, QPrinter& printer);

}  // namespace kelvara
