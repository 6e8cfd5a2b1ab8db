#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace kelvara {

// The command line of a window program, read with QCommandLineParser before the toolkit
// starts, so that --help and --version work without a display. -h and --help, --version;
// a word with one dash is a long option ("-help"), so that Qt's own options ("-platform
// NAME", "-style NAME") are never taken for a cluster of letters.
class ProgramOptions {
  public:
    ProgramOptions(int argc, char** argv);

    // Answers --help (`usage`) or --version (`program`'s version line) on standard
    // output, wherever it stands; true when one was answered.
    bool AnswerInformation(const char* usage, const char* program) const;
    // No option but those above.
    bool OnlyKnownOptions() const { return m_read; }
    QStringList Positional() const { return m_parser.positionalArguments(); }

  private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    bool m_read;
};

}  // namespace kelvara
