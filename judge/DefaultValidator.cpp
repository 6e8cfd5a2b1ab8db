#include "judge/DefaultValidator.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kelvara::judge {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads the next token of `text` from `at`: the spaces before it go to `spaces`.
bool NextToken(const std::string& text, std::size_t& at, std::string& spaces, std::size_t& begin,
               std::size_t& end) {
    const std::size_t from = at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    spaces.assign(text, from, at - from);
    if (at == text.size()) return false;
    begin = at;
    while (at < text.size() && !IsSpace(text[at])) ++at;
    end = at;
    return true;
}

bool ReadNumber(const std::string& token, double& value) {
    bool digit = false;
    for (const char c : token) digit = digit || (c >= '0' && c <= '9');
    if (!digit) return false;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size();
}

bool SameToken(const std::string& output, const std::string& answer, const ValidatorFlags& flags) {
    const bool tolerant = flags.absoluteTolerance >= 0 || flags.relativeTolerance >= 0;
    double expected = 0;
    if (tolerant && ReadNumber(answer, expected)) {
        double got = 0;
        if (!ReadNumber(output, got) || std::isnan(got)) return false;
        const double difference = std::fabs(got - expected);
        return (flags.absoluteTolerance >= 0 && difference <= flags.absoluteTolerance) ||
               (flags.relativeTolerance >= 0 &&
                difference <= flags.relativeTolerance * std::fabs(expected));
    }
    if (output.size() != answer.size()) return false;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char a = flags.caseSensitive ? output[i] : Lower(output[i]);
        const char b = flags.caseSensitive ? answer[i] : Lower(answer[i]);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

bool ParseValidatorFlags(const std::string& text, ValidatorFlags& flags, std::string& error) {
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word == "case_sensitive") {
            flags.caseSensitive = true;
        } else if (word == "space_change_sensitive") {
            flags.spaceChangeSensitive = true;
        } else if (word == "float_tolerance" || word == "float_relative_tolerance" ||
                   word == "float_absolute_tolerance") {
            std::string number;
            double value = 0;
            if (!(words >> number) || !ReadNumber(number, value) || value < 0) {
                error = word + " needs a tolerance (a number of 0 or more)";
                return false;
            }
            if (word != "float_absolute_tolerance") flags.relativeTolerance = value;
            if (word != "float_relative_tolerance") flags.absoluteTolerance = value;
        } else {
            error = "unknown validator flag \"" + word + "\"";
            return false;
        }
    }
    return true;
}

Comparison CompareOutput(const std::string& output, const std::string& answer,
                         const ValidatorFlags& flags) {
    Comparison result;
    std::size_t atOutput = 0, atAnswer = 0;
    std::string outputSpaces, answerSpaces;
    bool spacingDiffers = false;
    for (int token = 1;; ++token) {
        std::size_t ob = 0, oe = 0, ab = 0, ae = 0;
        const std::size_t outputFrom = atOutput, answerFrom = atAnswer;
        const bool haveOutput = NextToken(output, atOutput, outputSpaces, ob, oe);
        const bool haveAnswer = NextToken(answer, atAnswer, answerSpaces, ab, ae);
        if (flags.spaceChangeSensitive && outputSpaces != answerSpaces && !spacingDiffers) {
            spacingDiffers = true;
            result.outputOffset = outputFrom;
            result.answerOffset = answerFrom;
        }
        if (!haveOutput && !haveAnswer) break;
        if (haveOutput != haveAnswer) {
            result.outcome = Outcome::WrongAnswer;
            result.outputOffset = haveOutput ? ob : output.size();
            result.answerOffset = haveAnswer ? ab : answer.size();
            result.reason = haveAnswer ? "The output ends before token " + std::to_string(token)
                                       : "The output goes on after the last token of the answer";
            return result;
        }
        if (!SameToken(output.substr(ob, oe - ob), answer.substr(ab, ae - ab), flags)) {
            result.outcome = Outcome::WrongAnswer;
            result.outputOffset = ob;
            result.answerOffset = ab;
            result.reason = "Token " + std::to_string(token) + " differs from the answer";
            return result;
        }
    }
    if (spacingDiffers) {
        result.outcome = Outcome::PresentationError;
        result.reason = "The spacing differs from the answer's";
        return result;
    }
    result.outputOffset = result.answerOffset = 0;
    return result;
}

}  // namespace kelvara::judge
