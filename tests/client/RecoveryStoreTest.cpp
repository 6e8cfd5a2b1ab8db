#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ReconnectDelay.h"
#include "client/RecoveryStore.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

RecoveryCopy CopyOf(std::string bytes, std::string file = "/home/team/a.cpp",
                    std::int64_t at = 100) {
    return {std::move(file), "utf-8 crlf", std::move(bytes), at};
}

std::vector<std::string> Texts(const std::vector<std::unique_ptr<RecoveryStore>>& stores) {
    std::vector<std::string> texts;
    for (const auto& store : stores) {
        RecoveryCopy copy;
        EXPECT_TRUE(store->Read(copy));
        texts.push_back(copy.bytes);
    }
    return texts;
}

// A copy is offered only once its program is gone (its lock free), to one adopter at a
// time, with every byte and field as written; a copy that never became whole is not.
TEST(RecoveryStore, ACopyIsAdoptedOnlyOnceItsProgramIsGone) {
    test::TempDir dir;
    const std::string folder = dir.File("data/kelvara/recovery");
    const std::string bytes =
        std::string("int main()\r\n{\0\xFF\xC0}\n", 17) + "KELVARA-RECOVERY 1\n";
    auto running = std::make_unique<RecoveryStore>(folder);
    ASSERT_TRUE(running->Claim()) << running->LastError();
    ASSERT_TRUE(running->Write(CopyOf("first")));
    ASSERT_TRUE(running->Write(CopyOf(bytes, "/tmp/line\nbreak.cpp", 200)));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_TRUE(RecoveryStore::AdoptOrphans(folder).empty()) << "its program runs";
    const std::string name = running->Name();
    running.reset();  // gone without a clean exit

    std::vector<std::unique_ptr<RecoveryStore>> adopted = RecoveryStore::AdoptOrphans(folder);
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0]->Name(), name);
    RecoveryCopy copy;
    ASSERT_TRUE(adopted[0]->Read(copy));
    EXPECT_EQ(copy.bytes, bytes);
    EXPECT_EQ(copy.fileName, "/tmp/line\nbreak.cpp");
    EXPECT_EQ(copy.format, "utf-8 crlf");
    EXPECT_EQ(copy.writtenAt, 200);
    EXPECT_TRUE(RecoveryStore::AdoptOrphans(folder).empty()) << "one adopter at a time";

    ASSERT_TRUE(adopted[0]->Remove());
    adopted.clear();
    EXPECT_TRUE(RecoveryStore::AdoptOrphans(folder).empty()) << "discarded";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// What a kill at any moment of a write can leave: the part of a new copy beside a whole
// old one (the old one is offered), a copy cut short or of another kind (nothing is), or
// a name that never got a copy (cleared away).
TEST(RecoveryStore, OnlyWholeCopiesAreOffered) {
    struct Case {
        const char* name;
        const char* copy;  // null: none
        const char* part;  // null: none
        std::vector<std::string> offered;
    };
    const std::string whole =
        "KELVARA-RECOVERY 1\nfile 0\n\nformat 1\nx\nwritten 1\n5\ntext 3\nold\n";
    const Case cases[] = {
        {"a new copy cut short beside the old",
         whole.c_str(),
         "KELVARA-RECOVERY 1\nfile 0\n\nfo",
         {"old"}},
        {"a copy cut short",
         "KELVARA-RECOVERY 1\nfile 0\n\nformat 1\nx\nwritten 1\n5\ntext 9\nol",
         nullptr,
         {}},
        {"a copy of another kind", "#!/bin/sh\n", nullptr, {}},
        {"no copy yet", nullptr, "KELVARA", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::filesystem::create_directories(dir.File("r"));
        dir.Write("r/7-1.lock", "");
        if (c.copy != nullptr) dir.Write("r/7-1.copy", c.copy);
        if (c.part != nullptr) dir.Write("r/7-1.copy.part", c.part);
        EXPECT_EQ(Texts(RecoveryStore::AdoptOrphans(dir.File("r"))), c.offered);
        EXPECT_EQ(std::filesystem::exists(dir.File("r/7-1.lock")), c.copy != nullptr)
            << "a name without a copy is cleared away";
    }
}

// Two programs never share a name, and each removes only its own copy.
TEST(RecoveryStore, TwoProgramsKeepTheirOwnCopies) {
    test::TempDir dir;
    RecoveryStore one(dir.Path()), two(dir.Path());
    ASSERT_TRUE(one.Claim());
    ASSERT_TRUE(two.Claim());
    EXPECT_NE(one.Name(), two.Name());
    ASSERT_TRUE(one.Write(CopyOf("one")));
    ASSERT_TRUE(two.Write(CopyOf("two")));
    ASSERT_TRUE(one.Remove());
    RecoveryCopy copy;
    ASSERT_TRUE(two.Read(copy));
    EXPECT_EQ(copy.bytes, "two");
    EXPECT_FALSE(one.Read(copy));
}

TEST(ReconnectDelay, DoublesFromOneSecondToHalfAMinute) {
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 1; attempt <= 8; ++attempt) {
        EXPECT_EQ(ReconnectDelay(attempt).count(), expected[attempt - 1]) << attempt;
    }
    EXPECT_EQ(ReconnectDelay(1000000).count(), 30);
}

}  // namespace
}  // namespace kelvara
