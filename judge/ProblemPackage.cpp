#include "judge/ProblemPackage.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvara::judge {
namespace fs = std::filesystem;
namespace {

// The most a package may ask for besides kMaxTimeLimitSeconds: beyond these a number is
// a slip of the keyboard.
constexpr long long kMaxMemoryMiB = 64 * 1024;
constexpr long long kMaxOutputMiB = 1024;
constexpr long long kMaxCompileSeconds = 600;

bool ReadLimit(const YAML::Node& limits, const char* key, long long high, long long& value,
               std::string& error) {
    const YAML::Node node = limits[key];
    if (!node) return true;
    try {
        const double read = node.as<double>();
        if (read <= 0 || read > static_cast<double>(high)) throw YAML::Exception({}, "");
        value = static_cast<long long>(read);
        return true;
    } catch (const YAML::Exception&) {
        error =
            std::string("limits: ") + key + " must be a number from 1 to " + std::to_string(high);
        return false;
    }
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

bool ReadTimeLimitFile(const fs::path& file, double& seconds, std::string& error) {
    std::ifstream in(file);
    double value = 0;
    if (!(in >> value) || value <= 0 || value > kMaxTimeLimitSeconds) {
        error = file.string() + ": expected a time limit in seconds";
        return false;
    }
    seconds = value;
    return true;
}

}  // namespace

bool FindTests(const std::string& folder, std::vector<TestCase>& tests, std::string& error) {
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) return true;
    std::vector<fs::path> inputs;
    for (fs::recursive_directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        if (it->is_regular_file(failed) && it->path().extension() == ".in")
            inputs.push_back(it->path());
    }
    if (failed) {
        error = folder + ": " + failed.message();
        return false;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        fs::path answer = input;
        answer.replace_extension(".ans");
        if (!fs::is_regular_file(answer, failed)) {
            error = input.string() + " has no answer (" + answer.filename().string() + ")";
            return false;
        }
        fs::path name = fs::relative(input, fs::path(folder).parent_path(), failed);
        name.replace_extension();
        tests.push_back({name.string(), input.string(), answer.string()});
    }
    return true;
}

bool LoadProblemPackage(const std::string& folder, const PackageDefaults& defaults,
                        Problem& problem, std::string& error) {
    problem = Problem{};
    problem.folder = folder;
    const fs::path root(folder);
    const fs::path yamlFile = root / "problem.yaml";
    std::error_code failed;
    if (!fs::is_directory(root, failed)) {
        error = folder + ": no such folder";
        return false;
    }
    YAML::Node yaml;
    if (fs::exists(yamlFile, failed)) {
        try {
            yaml = YAML::LoadFile(yamlFile.string());
        } catch (const YAML::Exception& e) {
            error = yamlFile.string() + ": " + e.what();
            return false;
        }
    }
    std::string why;
    const auto fail = [&](const fs::path& file) {
        error = file.string() + ": " + why;
        return false;
    };
    try {
        problem.name = ReadName(yaml["name"]);
        if (problem.name.empty()) problem.name = root.filename().string();
        const YAML::Node limits = yaml["limits"];
        problem.timeLimitSeconds = defaults.timeLimitSeconds;
        if (limits) {
            if (const YAML::Node t = limits["time_limit"]) {
                problem.timeLimitSeconds = t.as<double>();
                if (problem.timeLimitSeconds <= 0 ||
                    problem.timeLimitSeconds > kMaxTimeLimitSeconds) {
                    why = "limits: time_limit must be a number of seconds above 0 and at most " +
                          std::to_string(static_cast<int>(kMaxTimeLimitSeconds));
                    return fail(yamlFile);
                }
            }
            if (!ReadLimit(limits, "memory", kMaxMemoryMiB, problem.memoryMiB, why) ||
                !ReadLimit(limits, "output", kMaxOutputMiB, problem.outputMiB, why) ||
                !ReadLimit(limits, "compilation_time", kMaxCompileSeconds, problem.compileSeconds,
                           why)) {
                return fail(yamlFile);
            }
        }
        if (const YAML::Node flags = yaml["validator_flags"])
            problem.flagsText = flags.as<std::string>();
        const YAML::Node validation = yaml["validation"];
        const std::string kind = validation ? validation.as<std::string>() : "default";
        if (kind.rfind("custom", 0) == 0) {
            if (kind != "custom") {
                why = "validation: only default and custom are judged here, not \"" + kind + "\"";
                return fail(yamlFile);
            }
            const fs::path validators = root / "output_validators";
            std::vector<fs::path> folders;
            for (fs::directory_iterator it(validators, failed), end; !failed && it != end;
                 it.increment(failed)) {
                if (it->is_directory(failed)) folders.push_back(it->path());
            }
            if (folders.size() != 1) {
                why = "validation: custom needs exactly one folder here";
                return fail(validators);
            }
            problem.validatorFolder = folders.front().string();
        } else if (kind != "default") {
            why = "validation must be default or custom, not \"" + kind + "\"";
            return fail(yamlFile);
        } else if (!ParseValidatorFlags(problem.flagsText, problem.flags, why)) {
            // A custom validator's flags are its own: only the default one's are read here.
            return fail(yamlFile);
        }
    } catch (const YAML::Exception& e) {
        why = e.what();
        return fail(yamlFile);
    }
    const fs::path timeLimitFile = root / ".timelimit";
    if (fs::exists(timeLimitFile, failed) &&
        !ReadTimeLimitFile(timeLimitFile, problem.timeLimitSeconds, error)) {
        return false;
    }
    if (!FindTests((root / "data" / "sample").string(), problem.tests, error) ||
        !FindTests((root / "data" / "secret").string(), problem.tests, error)) {
        return false;
    }
    if (problem.tests.empty()) {
        error = (root / "data").string() + ": no tests (NAME.in with NAME.ans in sample or secret)";
        return false;
    }
    return true;
}

}  // namespace kelvara::judge
