// What every installed program answers to --help and --version, run as a user would,
// without a display, and whether its manual page covers each option its help lists.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "res/BuildInfo.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

struct Program {
    const char* name;
    const char* path;
};

std::ostream& operator<<(std::ostream& out, const Program& program) {
    return out << program.name;
}

// The display is taken away: the answers must come before any window code starts.
test::ProcessResult RunWithoutDisplay(const Program& program, const std::string& option) {
    test::TempDir dir;  // no ini.txt either
    return test::RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                             "QT_QPA_PLATFORM", program.path, option},
                            "", dir.Path(), 30s);
}

// The manual page as roff, with the font changes and zero-width escapes taken out, so
// that "\fB--help\fR" reads "--help".
std::string ManualPageText(const Program& program) {
    const std::string roff =
        test::ReadFile(std::string(KELVARA_MANUAL_DIR) + "/" + program.name + ".1");
    return std::regex_replace(roff, std::regex(R"(\\f[BIRP]|\\&)"), "");
}

// Every option the help names: a word of one or two dashes and a letter, standing alone.
std::set<std::string> OptionsIn(const std::string& help) {
    std::set<std::string> options;
    const std::regex option(R"((?:^|[\s\[|,])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert((*it)[1]);
    }
    return options;
}

bool NamesOption(const std::string& page, const std::string& option) {
    return std::regex_search(page, std::regex("(^|[^A-Za-z0-9-])" + option + "($|[^A-Za-z0-9-])"));
}

class CommandLine : public ::testing::TestWithParam<Program> {};

TEST_P(CommandLine, VersionIsOneLineWithTheProjectsNumber) {
    const test::ProcessResult result = RunWithoutDisplay(GetParam(), "--version");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(GetParam().name) + " " + kVersion + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_P(CommandLine, HelpPrintsItsUsageAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const test::ProcessResult result = RunWithoutDisplay(GetParam(), option);
        EXPECT_EQ(result.exitCode, 0) << option << ": " << result.err;
        EXPECT_EQ(result.out.rfind(std::string("usage: ") + GetParam().name + " ", 0), 0u)
            << option << ": " << result.out;
        EXPECT_EQ(result.err, "") << option;
    }
}

TEST_P(CommandLine, ManualPageNamesEveryOptionOfTheHelp) {
    const std::string help = RunWithoutDisplay(GetParam(), "--help").out;
    const std::set<std::string> options = OptionsIn(help);
    ASSERT_TRUE(options.count("--version")) << "the help was not read:\n" << help;
    const std::string page = ManualPageText(GetParam());
    ASSERT_NE(page.find(".TH"), std::string::npos) << "no manual page for " << GetParam().name;
    for (const std::string& option : options) {
        EXPECT_TRUE(NamesOption(page, option)) << GetParam().name << "(1) lacks " << option;
    }
}

// What each program must never load at its start: the libraries of parts it does not
// have. The contestant's window has no standings of its own (Qt Network and its Kerberos
// chain are the standings' program's), the terminal client no window at all, and neither
// reads a problem package (YAML), which is the server's alone.
TEST(ProgramLibraries, EachLoadsOnlyWhatItsPartsNeed) {
    const struct {
        const char* path;
        std::vector<std::string> never;
    } cases[] = {
        {KELVARA_PATH, {"libQt6Network", "libgssapi_krb5", "libproxy", "libyaml-cpp"}},
        {KELVARA_CLI_PATH, {"libQt6", "libX11", "libcrypto", "libyaml-cpp"}},
    };
    for (const auto& c : cases) {
        const test::ProcessResult loaded = test::RunProcess({"/usr/bin/ldd", c.path}, "", ".", 30s);
        ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
        for (const std::string& library : c.never) {
            EXPECT_EQ(loaded.out.find(library), std::string::npos)
                << c.path << " loads " << library << ":\n"
                << loaded.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine,
                         ::testing::Values(Program{"kelvara", KELVARA_PATH},
                                           Program{"kelvara-cli", KELVARA_CLI_PATH},
                                           Program{"kelvara-server", KELVARA_SERVER_PATH},
                                           Program{"kelvara-standings", KELVARA_STANDINGS_PATH}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kelvara
