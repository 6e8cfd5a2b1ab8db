/*
 * Parses the command line once, in the constructor, and answers later queries from that result. It
 * uses parse(), which reports a bad option by returning false, where process() would end the
 * program.
 */
#include "platform/ProgramOptions.h"

#include <cstdio>

#include "res/BuildInfo.h"

namespace kelvara {
namespace {

QStringList Arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

}  // namespace

ProgramOptions::ProgramOptions(int argc, char** argv)
    : m_help(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
      m_version(QStringLiteral("version")) {
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_read = m_parser.parse(Arguments(argc, argv));
}

bool ProgramOptions::AnswerInformation(const char* usage, const char* program) const {
    // Help is tested first: given both options, only the usage is printed.
    if (m_parser.isSet(m_help)) {
        std::fputs(usage, stdout);
        return true;
    }
    if (m_parser.isSet(m_version)) {
        std::fputs(VersionLine(program).c_str(), stdout);
        return true;
    }
    return false;
}

}  // namespace kelvara
