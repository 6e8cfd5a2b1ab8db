#include "judge/ProblemPackage.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kelvara::judge {
namespace fs = std::filesystem;
namespace {

// The most a package may ask for besides kMaxTimeLimitSeconds: beyond these a number is
// a slip of the keyboard.
constexpr long long kMaxMemoryMiB = 64 * 1024;
constexpr long long kMaxOutputMiB = 1024;
constexpr long long kMaxCompileSeconds = 600;
constexpr long long kMaxCodeKiB = 64 * 1024;
constexpr long long kMaxValidationSeconds = 3600;
// The deepest test group read: a folder link that loops ends here.
constexpr int kMaxGroupDepth = 16;

constexpr const char* kLegacy = "legacy";
constexpr const char* kDraft2023 = "2023-07-draft";

// What a key of problem.yaml or of a test group's file is to this judge.
enum class Key {
    Read,       // judged as the format says
    Ignored,    // says nothing about a verdict (credits, hints)
    NotJudged,  // changes verdicts in a way this judge does not implement
};
struct KeyRow {
    const char* name;
    Key kind;
};

// problem.yaml's keys in each format.
const KeyRow kLegacyKeys[] = {
    {"problem_format_version", Key::Read},
    {"type", Key::Read},
    {"name", Key::Read},
    {"limits", Key::Read},
    {"validation", Key::Read},
    {"validator_flags", Key::Read},
    {"uuid", Key::Ignored},
    {"author", Key::Ignored},
    {"source", Key::Ignored},
    {"source_url", Key::Ignored},
    {"license", Key::Ignored},
    {"rights_owner", Key::Ignored},
    {"keywords", Key::Ignored},
    {"grading", Key::NotJudged},
};
const KeyRow kDraft2023Keys[] = {
    {"problem_format_version", Key::Read},
    {"type", Key::Read},
    {"name", Key::Read},
    {"limits", Key::Read},
    {"languages", Key::Read},
    {"allow_file_writing", Key::Read},
    {"uuid", Key::Ignored},
    {"version", Key::Ignored},
    {"credits", Key::Ignored},
    {"source", Key::Ignored},
    {"license", Key::Ignored},
    {"rights_owner", Key::Ignored},
    {"embargo_until", Key::Ignored},
    {"keywords", Key::Ignored},
    // Substituted into validators and statements: not done here.
    {"constants", Key::NotJudged},
};
const KeyRow kLegacyLimits[] = {
    {"time_limit", Key::Read},
    {"time_multiplier", Key::Read},
    {"time_safety_margin", Key::Read},
    {"memory", Key::Read},
    {"output", Key::Read},
    {"code", Key::Read},
    {"compilation_time", Key::Read},
    {"compilation_memory", Key::Read},
    {"validation_time", Key::Read},
    {"validation_memory", Key::Read},
    {"validation_output", Key::Read},
};
const KeyRow kDraft2023Limits[] = {
    {"time_limit", Key::Read},
    {"time_multipliers", Key::Read},
    {"time_resolution", Key::Read},
    {"memory", Key::Read},
    {"output", Key::Read},
    {"code", Key::Read},
    {"compilation_time", Key::Read},
    {"compilation_memory", Key::Read},
    {"validation_time", Key::Read},
    {"validation_memory", Key::Read},
    {"validation_output", Key::Read},
    {"validation_passes", Key::NotJudged},
};
// A test group's testdata.yaml (legacy): the scores are a scoring problem's.
const KeyRow kLegacyGroupKeys[] = {
    {"output_validator_flags", Key::Read},   {"on_reject", Key::Ignored},
    {"input_validator_flags", Key::Ignored}, {"grading", Key::Read},
    {"grader_flags", Key::NotJudged},        {"accept_score", Key::NotJudged},
    {"reject_score", Key::NotJudged},        {"range", Key::NotJudged},
};
// A test group's test_group.yaml (2023-07): `scoring` is read by scoring problems alone.
const KeyRow kDraft2023GroupKeys[] = {
    {"output_validator_args", Key::Read},
    {"static_validation", Key::Read},
    {"input_validator_args", Key::Ignored},
    {"full_feedback", Key::Ignored},
    {"hint", Key::Ignored},
    {"description", Key::Ignored},
    {"scoring", Key::Ignored},
};
// A test's own NAME.yaml (2023-07).
const KeyRow kDraft2023TestKeys[] = {
    {"output_validator_args", Key::Read},
    {"args", Key::Read},
    {"input_validator_args", Key::Ignored},
    {"full_feedback", Key::Ignored},
    {"hint", Key::Ignored},
    {"description", Key::Ignored},
};

// The output validator's arguments a test group hands down, and the file that gave them.
struct GroupArgs {
    bool given = false;
    std::vector<std::string> args;
    std::string from;
};

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// `name` is a string, or (newer packages) a map of languages to strings.
std::string ReadName(const YAML::Node& node) {
    if (!node) return {};
    if (node.IsScalar()) return node.as<std::string>();
    if (node.IsMap()) {
        if (node["en"]) return node["en"].as<std::string>();
        for (const auto& entry : node) return entry.second.as<std::string>();
    }
    return {};
}

// Reads one package, gathering every reason it cannot be judged rather than stopping at
// the first: an operator mends them all at once.
class PackageReader {
  public:
    PackageReader(const std::string& folder, const PackageOptions& options, Problem& problem)
        : root(folder), options(options), problem(problem) {}

    bool Read(std::string& error) {
        problem = Problem{};
        problem.folder = root.string();
        std::error_code failed;
        if (!fs::is_directory(root, failed)) {
            error = root.string() + ": no such folder";
            return false;
        }
        yamlFile = root / "problem.yaml";
        YAML::Node yaml;
        if (fs::exists(yamlFile, failed)) {
            try {
                yaml = YAML::LoadFile(yamlFile.string());
            } catch (const YAML::Exception& e) {
                error = yamlFile.string() + ": " + e.what();
                return false;
            }
        }
        try {
            ReadMetadata(yaml);
        } catch (const YAML::Exception& e) {
            Fail(yamlFile, e.what());
        }
        ReadTimeLimit(yaml);
        ReadValidator();
        ReadFolders();
        ReadTests();
        if (reasons.empty()) return true;
        error.clear();
        for (const std::string& reason : reasons) error += (error.empty() ? "" : "; ") + reason;
        return false;
    }

  private:
    void Fail(const fs::path& file, const std::string& why) {
        reasons.push_back(file.string() + ": " + why);
    }

    // What this judge does not implement: refused, unless the contest file asks for the
    // rest to be judged pass-fail.
    void NotJudged(const fs::path& file, const std::string& what) {
        if (options.passFail) {
            problem.ignored.push_back(file.string() + ": " + what);
        } else {
            Fail(file, what +
                           " is not judged here (problem = ID DIR pass-fail judges the rest "
                           "pass-fail)");
        }
    }

    bool Legacy() const { return problem.format == kLegacy; }

    // Every key of `node` looked up in `rows`; false for a node that is not a map.
    template <std::size_t N>
    bool CheckKeys(const YAML::Node& node, const fs::path& file, const KeyRow (&rows)[N],
                   const std::string& prefix) {
        if (!node) return false;
        if (!node.IsMap()) {
            Fail(file, (prefix.empty() ? "the file" : prefix) + " must be a map of keys");
            return false;
        }
        for (const auto& entry : node) {
            const std::string key = entry.first.as<std::string>();
            const auto row = std::find_if(std::begin(rows), std::end(rows),
                                          [&](const KeyRow& r) { return key == r.name; });
            if (row == std::end(rows)) {
                NotJudged(file, "the key " + prefix + key + ", unknown in the " + problem.format +
                                    " format,");
            } else if (row->kind == Key::NotJudged) {
                NotJudged(file, prefix + key);
            }
        }
        return true;
    }

    // A positive number of `node` at most `high`, into `value`; a missing one leaves it.
    template <typename Number>
    void ReadNumber(const YAML::Node& node, const std::string& name, double low, double high,
                    Number& value) {
        if (!node) return;
        try {
            const double read = node.as<double>();
            if (!(read >= low && read <= high)) throw YAML::Exception({}, "");
            value = static_cast<Number>(read);
        } catch (const YAML::Exception&) {
            std::ostringstream bounds;
            bounds << name << " must be a number from " << low << " to " << high;
            Fail(yamlFile, bounds.str());
        }
    }

    void ReadMetadata(const YAML::Node& yaml) {
        const std::string version = yaml && yaml["problem_format_version"]
                                        ? yaml["problem_format_version"].as<std::string>()
                                        : kLegacy;
        if (version == kLegacy || version == "legacy-icpc") {
            problem.format = kLegacy;
        } else if (version == kDraft2023 || version == "2023-07") {
            problem.format = kDraft2023;
            problem.timing = {2, 1.5, 1};
        } else {
            problem.format = version;
            Fail(yamlFile, "problem_format_version " + version +
                               " is not read here (legacy and 2023-07-draft are)");
            return;
        }
        problem.name = ReadName(yaml["name"]);
        if (problem.name.empty()) problem.name = root.filename().string();
        if (!yaml || yaml.IsNull()) return;
        if (Legacy()) {
            CheckKeys(yaml, yamlFile, kLegacyKeys, "");
        } else {
            CheckKeys(yaml, yamlFile, kDraft2023Keys, "");
        }
        ReadType(yaml);
        const YAML::Node limits = yaml["limits"];
        if (limits && (Legacy() ? CheckKeys(limits, yamlFile, kLegacyLimits, "limits: ")
                                : CheckKeys(limits, yamlFile, kDraft2023Limits, "limits: "))) {
            ReadNumber(limits["memory"], "limits: memory", 1, kMaxMemoryMiB, problem.memoryMiB);
            ReadNumber(limits["output"], "limits: output", 1, kMaxOutputMiB, problem.outputMiB);
            ReadNumber(limits["code"], "limits: code", 1, kMaxCodeKiB, problem.codeKiB);
            ReadNumber(limits["compilation_time"], "limits: compilation_time", 1,
                       kMaxCompileSeconds, problem.compileSeconds);
            ReadNumber(limits["compilation_memory"], "limits: compilation_memory", 1, kMaxMemoryMiB,
                       problem.compileMemoryMiB);
            ReadNumber(limits["validation_time"], "limits: validation_time", 1,
                       kMaxValidationSeconds, problem.validationSeconds);
            ReadNumber(limits["validation_memory"], "limits: validation_memory", 1, kMaxMemoryMiB,
                       problem.validationMemoryMiB);
            ReadNumber(limits["validation_output"], "limits: validation_output", 1, kMaxOutputMiB,
                       problem.validationOutputMiB);
            if (Legacy()) {
                ReadNumber(limits["time_multiplier"], "limits: time_multiplier", 1, 100,
                           problem.timing.multiplier);
                ReadNumber(limits["time_safety_margin"], "limits: time_safety_margin", 1, 100,
                           problem.timing.safetyMargin);
            } else {
                ReadNumber(limits["time_resolution"], "limits: time_resolution", 0.001,
                           kMaxTimeLimitSeconds, problem.timing.resolution);
                if (const YAML::Node multipliers = limits["time_multipliers"]) {
                    const KeyRow rows[] = {{"ac_to_time_limit", Key::Read},
                                           {"time_limit_to_tle", Key::Read}};
                    if (CheckKeys(multipliers, yamlFile, rows, "limits: time_multipliers: ")) {
                        ReadNumber(multipliers["ac_to_time_limit"],
                                   "limits: time_multipliers: ac_to_time_limit", 1, 100,
                                   problem.timing.multiplier);
                        ReadNumber(multipliers["time_limit_to_tle"],
                                   "limits: time_multipliers: time_limit_to_tle", 1, 100,
                                   problem.timing.safetyMargin);
                    }
                }
            }
        }
        if (!Legacy()) {
            if (const YAML::Node languages = yaml["languages"]) {
                const bool all = languages.IsScalar() && languages.as<std::string>() == "all";
                if (!all) NotJudged(yamlFile, "languages other than all");
            }
            if (const YAML::Node writing = yaml["allow_file_writing"];
                writing && writing.as<bool>())
                NotJudged(yamlFile, "allow_file_writing: true");
        }
    }

    void ReadType(const YAML::Node& yaml) {
        std::vector<std::string> types;
        if (const YAML::Node type = yaml["type"]) {
            if (type.IsSequence() && !Legacy()) {
                for (const auto& item : type) types.push_back(item.as<std::string>());
            } else {
                types.push_back(type.as<std::string>());
            }
        }
        const std::vector<std::string> known =
            Legacy() ? std::vector<std::string>{"pass-fail", "scoring"}
                     : std::vector<std::string>{"pass-fail", "scoring", "interactive", "multi-pass",
                                                "submit-answer"};
        for (const std::string& type : types) {
            if (std::find(known.begin(), known.end(), type) == known.end()) {
                Fail(yamlFile, "type " + type + " is not a problem type of the " + problem.format +
                                   " format");
            } else if (type == "interactive") {
                problem.interactive = true;
            } else if (type != "pass-fail") {
                NotJudged(yamlFile, "type: " + type);
            }
        }
        if (!Legacy()) return;
        const YAML::Node validation = yaml["validation"];
        const std::vector<std::string> words =
            Words(validation ? validation.as<std::string>() : "default");
        if (words.empty() || (words[0] != "default" && words[0] != "custom")) {
            Fail(yamlFile, "validation must begin with default or custom");
            return;
        }
        custom = words[0] == "custom";
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!custom) {
                Fail(yamlFile, "validation: default takes nothing after it");
            } else if (words[i] == "interactive") {
                problem.interactive = true;
            } else if (words[i] == "score") {
                NotJudged(yamlFile, "validation: custom score");
            } else {
                Fail(yamlFile, "validation: " + words[i] + " is neither interactive nor score");
            }
        }
        if (yaml["validator_flags"]) problemArgs = Words(yaml["validator_flags"].as<std::string>());
    }

    void ReadTimeLimit(const YAML::Node& yaml) {
        std::error_code failed;
        const fs::path file = root / ".timelimit";
        if (options.timeLimitSeconds > 0) {
            problem.timeLimitSeconds = options.timeLimitSeconds;
            problem.timeLimitFrom = "the contest file's time_limit";
        } else if (fs::exists(file, failed)) {
            std::ifstream in(file);
            double value = 0;
            if (!(in >> value) || value <= 0 || value > kMaxTimeLimitSeconds) {
                Fail(file, "expected a time limit in seconds");
                return;
            }
            problem.timeLimitSeconds = value;
            problem.timeLimitFrom = ".timelimit";
        } else if (yaml && yaml["limits"] && yaml["limits"].IsMap() &&
                   yaml["limits"]["time_limit"]) {
            try {
                const double value = yaml["limits"]["time_limit"].as<double>();
                if (!(value > 0 && value <= kMaxTimeLimitSeconds)) throw YAML::Exception({}, "");
                problem.timeLimitSeconds = value;
                problem.timeLimitFrom = "problem.yaml";
            } catch (const YAML::Exception&) {
                Fail(yamlFile,
                     "limits: time_limit must be a number of seconds above 0 and at most " +
                         std::to_string(static_cast<int>(kMaxTimeLimitSeconds)));
            }
        }
    }

    // The custom validator: a legacy package names one in output_validators/ (a folder
    // or a file) when validation is custom; a 2023-07 package has output_validator/.
    void ReadValidator() {
        std::error_code failed;
        const fs::path singular = root / "output_validator";
        const fs::path plural = root / "output_validators";
        if (!Legacy()) {
            if (fs::is_directory(singular, failed)) {
                problem.validatorPath = singular.string();
            } else if (problem.interactive) {
                Fail(singular, "output_validator is missing: an interactive problem needs one");
            }
            return;
        }
        if (!custom && !problem.interactive) return;
        if (!fs::is_directory(plural, failed)) {
            if (fs::is_directory(singular, failed)) {
                problem.validatorPath = singular.string();
            } else {
                Fail(plural,
                     "output_validators is missing: validation: custom needs a "
                     "validator in it");
            }
            return;
        }
        std::vector<fs::path> programs;
        for (const auto& entry : fs::directory_iterator(plural, failed)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            programs.push_back(entry.path());
        }
        std::sort(programs.begin(), programs.end());
        if (programs.empty()) {
            Fail(plural,
                 "no validator in it: validation: custom needs one (a folder or a "
                 "source file)");
        } else if (programs.size() > 1) {
            std::string names;
            for (const fs::path& p : programs)
                names += (names.empty() ? "" : ", ") + p.filename().string();
            NotJudged(plural, "more than one validator (" + names + ")");
            problem.validatorPath = programs.front().string();
        } else {
            problem.validatorPath = programs.front().string();
        }
    }

    void ReadFolders() {
        std::error_code failed;
        const fs::path include = root / "include";
        if (fs::is_directory(include, failed) && !fs::is_empty(include, failed))
            NotJudged(include, "included files");
        const fs::path staticValidator = root / "static_validator";
        if (!Legacy() && fs::exists(staticValidator, failed))
            NotJudged(staticValidator, "a static validator");
    }

    // The arguments a group's file gives, from `node` (a sequence, or words in a string).
    static std::vector<std::string> ArgsOf(const YAML::Node& node) {
        std::vector<std::string> args;
        if (node.IsSequence()) {
            for (const auto& item : node) args.push_back(item.as<std::string>());
        } else if (node.IsScalar()) {
            args = Words(node.as<std::string>());
        }
        return args;
    }

    // The settings `folder` hands down, given its parent's.
    GroupArgs ReadGroup(const fs::path& folder, const GroupArgs& parent) {
        std::error_code failed;
        const fs::path named = folder / (Legacy() ? "testdata.yaml" : "test_group.yaml");
        const fs::path older = folder / "testdata.yaml";
        const fs::path file = fs::exists(named, failed) || Legacy() ? named : older;
        if (!fs::exists(file, failed)) return parent;
        GroupArgs group = Legacy() ? GroupArgs{} : parent;
        try {
            const YAML::Node yaml = YAML::LoadFile(file.string());
            if (!yaml || yaml.IsNull()) return group;
            if (Legacy()) {
                if (!CheckKeys(yaml, file, kLegacyGroupKeys, "")) return group;
                if (const YAML::Node grading = yaml["grading"];
                    grading && grading.as<std::string>() != "default") {
                    NotJudged(file, "grading: " + grading.as<std::string>());
                }
                if (const YAML::Node flags = yaml["output_validator_flags"]) {
                    group.given = true;
                    group.args = ArgsOf(flags.IsMap() ? flags["flags"] : flags);
                    group.from = file.string();
                }
            } else {
                if (!CheckKeys(yaml, file, kDraft2023GroupKeys, "")) return group;
                if (const YAML::Node args = yaml["output_validator_args"]) {
                    group.given = true;
                    group.args = ArgsOf(args);
                    group.from = file.string();
                }
                if (const YAML::Node check = yaml["static_validation"];
                    check && !(check.IsScalar() && !check.as<bool>())) {
                    NotJudged(file, "static_validation");
                }
            }
        } catch (const YAML::Exception& e) {
            Fail(file, e.what());
        }
        return group;
    }

    // The tests below `folder`, each with what its groups hand down.
    void Walk(const fs::path& folder, const GroupArgs& parent, int depth,
              std::vector<std::pair<TestCase, GroupArgs>>& found) {
        std::error_code failed;
        if (!fs::is_directory(folder, failed)) return;
        if (depth > kMaxGroupDepth) {
            Fail(folder, "test groups nested deeper than " + std::to_string(kMaxGroupDepth));
            return;
        }
        const GroupArgs group = ReadGroup(folder, parent);
        for (fs::directory_iterator it(folder, failed), end; !failed && it != end;
             it.increment(failed)) {
            const fs::path path = it->path();
            std::error_code unused;
            if (it->is_directory(unused)) {
                if (path.extension() == ".files") {
                    NotJudged(path, "a test's files (.files)");
                } else {
                    Walk(path, group, depth + 1, found);
                }
                continue;
            }
            if (!it->is_regular_file(unused) || path.extension() != ".in") continue;
            fs::path answer = path;
            answer.replace_extension(".ans");
            if (!fs::is_regular_file(answer, unused)) {
                reasons.push_back(path.string() + " has no answer (" + answer.filename().string() +
                                  ")");
                continue;
            }
            fs::path name = fs::relative(path, root / "data", unused);
            name.replace_extension();
            GroupArgs own = group;
            fs::path testYaml = path;
            testYaml.replace_extension(".yaml");
            if (!Legacy() && fs::exists(testYaml, unused)) ReadTestYaml(testYaml, own);
            found.push_back({TestCase{name.string(), path.string(), answer.string(), {}, {}}, own});
        }
        if (failed) Fail(folder, failed.message());
    }

    void ReadTestYaml(const fs::path& file, GroupArgs& own) {
        try {
            const YAML::Node yaml = YAML::LoadFile(file.string());
            if (!yaml || yaml.IsNull() || !CheckKeys(yaml, file, kDraft2023TestKeys, "")) return;
            if (const YAML::Node args = yaml["args"]; args && !ArgsOf(args).empty())
                NotJudged(file, "args for the submission");
            if (const YAML::Node args = yaml["output_validator_args"]) {
                own.given = true;
                own.args = ArgsOf(args);
                own.from = file.string();
            }
        } catch (const YAML::Exception& e) {
            Fail(file, e.what());
        }
    }

    void ReadTests() {
        const fs::path data = root / "data";
        const GroupArgs top = ReadGroup(data, {});
        std::vector<std::pair<TestCase, GroupArgs>> found;
        for (const char* part : {"sample", "secret"}) {
            std::vector<std::pair<TestCase, GroupArgs>> tests;
            Walk(data / part, top, 1, tests);
            std::sort(tests.begin(), tests.end(), [](const auto& a, const auto& b) {
                return fs::path(a.first.input) < fs::path(b.first.input);
            });
            found.insert(found.end(), tests.begin(), tests.end());
        }
        if (found.empty() && reasons.empty()) {
            Fail(data, "no tests (NAME.in with NAME.ans in sample or secret)");
            return;
        }
        // A flag that does not parse is reported once for the file that gave it.
        std::map<std::string, bool> reported;
        for (auto& [test, group] : found) {
            test.validatorArgs = problemArgs;
            test.validatorArgs.insert(test.validatorArgs.end(), group.args.begin(),
                                      group.args.end());
            std::string why;
            if (problem.validatorPath.empty() &&
                !ParseValidatorFlags(Joined(test.validatorArgs), test.flags, why)) {
                const std::string from = group.given ? group.from : yamlFile.string();
                if (!reported[from]) Fail(from, why);
                reported[from] = true;
            }
            problem.tests.push_back(std::move(test));
        }
    }

    const fs::path root;
    const PackageOptions& options;
    Problem& problem;
    fs::path yamlFile;
    bool custom = false;                   // legacy: validation: custom
    std::vector<std::string> problemArgs;  // legacy: validator_flags
    std::vector<std::string> reasons;
};

}  // namespace

bool LoadProblemPackage(const std::string& folder, const PackageOptions& options, Problem& problem,
                        std::string& error) {
    return PackageReader(folder, options, problem).Read(error);
}

}  // namespace kelvara::judge
