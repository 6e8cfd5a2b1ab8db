/*
 * Checks how ReadSettingsFile takes a host and a port from ini.txt, and which error text goes with
 * each failure. Each test makes a temporary folder, puts a file in it or leaves it out, and reads
 * it by the default name from the working directory. The results separate a file that cannot be
 * opened from one whose content does not yield both values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "client/Settings.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

// One content of ini.txt and its outcome. Host and port are compared only when the result is Ok.
struct SettingsCase {
    const char* name;
    const char* content;
    SettingsResult result;
    const char* host;
    std::int32_t port;
};

// The two values are separated by any white space, and reading stops after the port. The port is
// read as a 32-bit number with no check of the port range: -5 and 2147483647 are accepted, while
// 2147483648 does not fit and fails the read.
const SettingsCase kSettingsCases[] = {
    {"two lines", "contest.example\n4000\n", SettingsResult::Ok, "contest.example", 4000},
    {"one line", "10.0.0.7 4000", SettingsResult::Ok, "10.0.0.7", 4000},
    {"tabs and leading space", "\n\t host\t\n  +17", SettingsResult::Ok, "host", 17},
    {"digits then letters", "h 12abc", SettingsResult::Ok, "h", 12},
    {"no final line break", "h\n65535", SettingsResult::Ok, "h", 65535},
    {"int32 max", "h 2147483647", SettingsResult::Ok, "h", 2147483647},
    {"negative port", "h -5", SettingsResult::Ok, "h", -5},
    {"rest never read", "h 80 garbage here", SettingsResult::Ok, "h", 80},
    {"one above int32 max", "h 2147483648", SettingsResult::CannotRead, "", 0},
    {"host only", "lonely-host\n", SettingsResult::CannotRead, "", 0},
    {"empty file", "", SettingsResult::CannotRead, "", 0},
    {"port not a number", "h port", SettingsResult::CannotRead, "", 0},
};

TEST(Settings, ReadsIniTxtLikeFormattedExtraction) {
    for (const auto& c : kSettingsCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(true);
        dir.Write("ini.txt", c.content);
        Settings settings;
        EXPECT_EQ(ReadSettingsFile(settings), c.result);
        if (c.result == SettingsResult::Ok) {
            EXPECT_EQ(settings.m_host, c.host);
            EXPECT_EQ(settings.m_port, c.port);
        } else {
            EXPECT_STREQ(SettingsErrorText(c.result), "Can not read ini.txt file");
        }
    }
}

TEST(Settings, MissingFileInWorkingDirectoryCannotBeOpened) {
    test::TempDir holder;
    holder.Write("ini.txt", "h 1");  // present, but not where the program runs
    test::TempDir elsewhere(true);
    Settings settings;
    const SettingsResult result = ReadSettingsFile(settings);
    EXPECT_EQ(result, SettingsResult::CannotOpen);
    EXPECT_STREQ(SettingsErrorText(result), "Can not open ini.txt file");
    // Reading the same file by its full path succeeds, which proves that the failure above came
    // from the folder and not from the content.
    EXPECT_EQ(ReadSettingsFile(holder.File("ini.txt"), settings), SettingsResult::Ok);
}

// On Linux a directory can be opened for reading and only the read itself fails, so a plain
// successful open is not enough to tell this case from an unreadable file.
TEST(Settings, ADirectoryNamedIniTxtCannotBeOpened) {
    test::TempDir dir(true);
    std::filesystem::create_directory(dir.File("ini.txt"));
    Settings settings;
    const SettingsResult result = ReadSettingsFile(settings);
    EXPECT_EQ(result, SettingsResult::CannotOpen);
    EXPECT_STREQ(SettingsErrorText(result), "Can not open ini.txt file");
}

}  // namespace
}  // namespace kelvara
