#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvara::tools {

// One long option of a program: "--NAME", with a value ("--NAME VALUE" or
// "--NAME=VALUE") or without.
struct OptionSpec {
    const char* name;
    bool takesValue;
};

struct CommandLine {
    // The options given, by name; an option without a value maps to "". Given twice, the
    // last value counts.
    std::map<std::string, std::string> options;
    // The other words, in order.
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// Reads `args` (without the program's name) with getopt_long: the options of `spec`
// anywhere among the positional words, and every word after "--" positional. False, with
// `problem` in plain words ("unknown option --x", "--host needs a value"), for anything
// else that starts with "-".
bool ReadCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& spec,
                     CommandLine& line, std::string& problem);

}  // namespace kelvara::tools
