#include "tools/common/CommandLine.h"

#include <getopt.h>

namespace kelvara::tools {

bool ReadCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& spec,
                     CommandLine& line, std::string& problem) {
    // getopt_long permutes its argv: a copy of the words, behind a program name.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back("program");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<option> options;
    for (std::size_t i = 0; i < spec.size(); ++i) {
        options.push_back({spec[i].name, spec[i].takesValue ? required_argument : no_argument,
                           nullptr, static_cast<int>(i) + 1});
    }
    options.push_back({nullptr, 0, nullptr, 0});

    line = CommandLine();
    opterr = 0;  // the problem is told in our words
    optind = 0;  // 0, not 1: glibc starts over, forgetting an earlier parse
    const int argc = static_cast<int>(argv.size()) - 1;
    // No short options; the leading ":" tells a missing value apart from an unknown
    // option.
    int found;
    while ((found = getopt_long(argc, argv.data(), ":", options.data(), nullptr)) != -1) {
        if (found == ':') {
            problem = std::string(argv[static_cast<std::size_t>(optind) - 1]) + " needs a value";
            return false;
        }
        if (found == '?') {
            // A short option names its letter; a long one has been stepped over.
            problem = "unknown option " +
                      (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                   : std::string(argv[static_cast<std::size_t>(optind) - 1]));
            return false;
        }
        const OptionSpec& option = spec[static_cast<std::size_t>(found) - 1];
        line.options[option.name] = option.takesValue ? optarg : "";
    }
    for (int i = optind; i < argc; ++i)
        line.positional.push_back(argv[static_cast<std::size_t>(i)]);
    return true;
}

}  // namespace kelvara::tools
