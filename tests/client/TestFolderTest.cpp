#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/TestFolder.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

std::vector<std::string> Names(const std::vector<judge::TestCase>& tests) {
    std::vector<std::string> names;
    for (const judge::TestCase& test : tests)
        names.push_back(test.name + (test.answer.empty() ? "?" : ""));
    return names;
}

TEST(TestFolder, FolderBesideTheSourceOrInTheDataFolder) {
    EXPECT_EQ(TestFolder::FolderFor("/home/a/sum.cpp", "/data"), "/home/a/sum.tests");
    EXPECT_EQ(TestFolder::FolderFor("/home/a/b.c.py", "/data"), "/home/a/b.c.tests");
    EXPECT_EQ(TestFolder::FolderFor("", "/data"), "/data/unsaved.tests");
}

// What a contestant leaves there by hand: numbers out of order, a package's sample
// folder copied in, an input without its answer, an empty answer, a stray file.
TEST(TestFolder, ListsTestsInTheOrderOfTheirNumbers) {
    test::TempDir dir;
    for (const char* file : {"10.in", "10.ans", "2.in", "2.ans", "1.in", "3.in", "notes.txt"}) {
        dir.Write(file, "x");
    }
    dir.Write("1.ans", "");
    std::filesystem::create_directory(dir.File("sample"));
    dir.Write("sample/1.in", "x");
    dir.Write("sample/1.ans", "y");
    const TestFolder folder(dir.Path());
    EXPECT_EQ(Names(folder.List()), (std::vector<std::string>{"1?", "2", "3?", "10", "sample/1"}));
    EXPECT_EQ(folder.LastError(), "");
    EXPECT_TRUE(TestFolder(dir.File("missing")).List().empty());
}

TEST(TestFolder, AddDuplicateRemoveAndMove) {
    test::TempDir dir;
    TestFolder unsaved(dir.File("unsaved.tests"));
    EXPECT_EQ(unsaved.Add("1 2\n", "3\n"), "1");  // the folder is made for it
    EXPECT_EQ(unsaved.Add("4 5\n", ""), "2");
    EXPECT_EQ(unsaved.Duplicate("1"), "3");
    std::string input, answer;
    ASSERT_TRUE(unsaved.Read("3", input, answer));
    EXPECT_EQ(input, "1 2\n");
    EXPECT_EQ(answer, "3\n");
    ASSERT_TRUE(unsaved.Remove("2"));
    // A new number after the highest: the removed one's is not taken again while a later one
    // stands.
    EXPECT_EQ(unsaved.Add("6 7\n", "13\n"), "4");

    TestFolder saved(dir.File("sum.tests"));
    ASSERT_EQ(saved.Add("0 0\n", "0\n"), "1");
    ASSERT_TRUE(unsaved.MoveTo(saved)) << unsaved.LastError();
    EXPECT_EQ(Names(saved.List()), (std::vector<std::string>{"1", "2", "3", "4"}));
    ASSERT_TRUE(saved.Read("4", input, answer));
    EXPECT_EQ(input, "6 7\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("unsaved.tests")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("sum.tests/1.in")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("sum.tests/1.in.part")));
}

TEST(TestFolder, AFailedWriteSaysWhy) {
    test::TempDir dir;
    dir.Write("file", "");
    TestFolder folder(dir.File("file/sum.tests"));
    EXPECT_EQ(folder.Add("1", "1"), "");
    EXPECT_NE(folder.LastError().find("cannot make"), std::string::npos) << folder.LastError();
}

}  // namespace
}  // namespace kelvara
