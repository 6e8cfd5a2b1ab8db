#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "judge/ProblemPackage.h"
#include "support/TempDir.h"

namespace kelvara::judge {
namespace {

// A package folder with `files` (path and content) in a fresh temporary folder.
class Package {
  public:
    Package(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, content] : files) {
            std::filesystem::create_directories(
                std::filesystem::path(dir.File(path)).parent_path());
            dir.Write(path, content);
        }
    }
    const std::string& Path() const { return dir.Path(); }

  private:
    test::TempDir dir;
};

const std::pair<std::string, std::string> kOneTest[] = {{"data/sample/1.in", "1\n"},
                                                        {"data/sample/1.ans", "1\n"}};

std::vector<std::pair<std::string, std::string>> WithOneTest(
    std::vector<std::pair<std::string, std::string>> files) {
    files.insert(files.end(), std::begin(kOneTest), std::end(kOneTest));
    return files;
}

TEST(ProblemPackage, TheTimeLimitComesFromTheFirstPlaceThatGivesOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        double contestFile;  // 0: no time_limit line
        double seconds;
    };
    const Case cases[] = {
        {"nothing given", {}, 0, 1},
        {"the contest file", {}, 3, 3},
        {"problem.yaml over the contest file",
         {{"problem.yaml", "limits:\n  time_limit: 2.5\n"}},
         3,
         2.5},
        {".timelimit over both",
         {{"problem.yaml", "limits:\n  time_limit: 2.5\n"}, {".timelimit", "4\n"}},
         3,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package package(WithOneTest(c.files));
        PackageDefaults defaults;
        if (c.contestFile > 0) defaults.timeLimitSeconds = c.contestFile;
        Problem problem;
        std::string error;
        ASSERT_TRUE(LoadProblemPackage(package.Path(), defaults, problem, error)) << error;
        EXPECT_DOUBLE_EQ(problem.timeLimitSeconds, c.seconds);
    }
}

TEST(ProblemPackage, LimitsNameAndFlagsAreRead) {
    const Package given(
        WithOneTest({{"problem.yaml",
                      "name: Сумма\nlimits:\n  memory: 512\n  output: 16\n  compilation_time: 30\n"
                      "validator_flags: space_change_sensitive float_tolerance 1e-4\n"}}));
    Problem problem;
    std::string error;
    ASSERT_TRUE(LoadProblemPackage(given.Path(), {}, problem, error)) << error;
    EXPECT_EQ(problem.name, "Сумма");
    EXPECT_EQ(problem.memoryMiB, 512);
    EXPECT_EQ(problem.outputMiB, 16);
    EXPECT_EQ(problem.compileSeconds, 30);
    EXPECT_TRUE(problem.flags.spaceChangeSensitive);
    EXPECT_DOUBLE_EQ(problem.flags.absoluteTolerance, 1e-4);

    const Package bare(WithOneTest({}));
    ASSERT_TRUE(LoadProblemPackage(bare.Path(), {}, problem, error)) << error;
    EXPECT_EQ(problem.name, std::filesystem::path(bare.Path()).filename().string())
        << "no name: the folder's";
    EXPECT_EQ(problem.memoryMiB, 2048);
    EXPECT_EQ(problem.outputMiB, 8);
    EXPECT_EQ(problem.compileSeconds, 60);

    const Package languages(WithOneTest({{"problem.yaml", "name:\n  ru: Сумма\n  en: Sum\n"}}));
    ASSERT_TRUE(LoadProblemPackage(languages.Path(), {}, problem, error)) << error;
    EXPECT_EQ(problem.name, "Sum");
}

TEST(ProblemPackage, SampleTestsComeFirstThenSecretEachInNameOrder) {
    const Package package({{"data/secret/b/1.in", ""},
                           {"data/secret/b/1.ans", ""},
                           {"data/secret/a.in", ""},
                           {"data/secret/a.ans", ""},
                           {"data/secret/c.in", ""},
                           {"data/secret/c.ans", ""},
                           {"data/sample/2.in", ""},
                           {"data/sample/2.ans", ""},
                           {"data/sample/1.in", ""},
                           {"data/sample/1.ans", ""},
                           {"data/secret/notes.txt", ""}});
    Problem problem;
    std::string error;
    ASSERT_TRUE(LoadProblemPackage(package.Path(), {}, problem, error)) << error;
    std::vector<std::string> names;
    for (const TestCase& test : problem.tests) names.push_back(test.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sample/1", "sample/2", "secret/a", "secret/b/1",
                                               "secret/c"}));
    EXPECT_EQ(problem.tests[3].answer, package.Path() + "/data/secret/b/1.ans");
}

TEST(ProblemPackage, APackageThatCannotBeJudgedSaysWhereAndWhy) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* said;
    };
    const Case cases[] = {
        {"no tests", {{"problem.yaml", "name: x\n"}}, "no tests"},
        {"an input without its answer", {{"data/secret/1.in", "1\n"}}, "1.in has no answer"},
        {"problem.yaml is not YAML", WithOneTest({{"problem.yaml", "name: [x\n"}}), "problem.yaml"},
        {"a limit that is not a number",
         WithOneTest({{"problem.yaml", "limits:\n  memory: lots\n"}}), "limits: memory"},
        {"an unknown validator flag", WithOneTest({{"problem.yaml", "validator_flags: fuzzy\n"}}),
         "unknown validator flag \"fuzzy\""},
        {"custom without a validator", WithOneTest({{"problem.yaml", "validation: custom\n"}}),
         "output_validators: validation: custom needs exactly one folder"},
        {"an interactive problem",
         WithOneTest({{"problem.yaml", "validation: custom interactive\n"}}),
         "only default and custom"},
        {"a .timelimit that is not a number", WithOneTest({{".timelimit", "soon\n"}}),
         ".timelimit: expected a time limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package package(c.files);
        Problem problem;
        std::string error;
        EXPECT_FALSE(LoadProblemPackage(package.Path(), {}, problem, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_NE(error.find(package.Path()), std::string::npos) << "names the file: " << error;
    }
}

}  // namespace
}  // namespace kelvara::judge
