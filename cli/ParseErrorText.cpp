/*
 * Rewords the argument parser's English errors in the user's language. Each message is matched
 * whole against a list of regular expressions, and the first translated text that matches is
 * filled with the captured parts.
 */
#include "cli/ParseErrorText.hpp"

#include "cli/Texts.hpp"

#include <array>
#include <regex>

namespace hollowmere {

namespace {

using CliTexts::arg;
using CliTexts::tr;
using CliTexts::trNoop;

// pattern must match the whole message; text is the untranslated wording, whose %1 to %3 take the
// first three capture groups.
struct Form {
    const char* pattern;
    const char* text;
};

// Most specific first: "A subcommand is required" is also "<name> is required".
const std::array forms{
    Form{R"(^A subcommand is required$)", trNoop("a command is required")},
    Form{R"(^The following arguments? (?:was|were) not expected: (.+)$)",
         trNoop("unexpected argument: %1")},
    Form{R"(^(.+): \d+ required \S+ missing$)", trNoop("%1 needs a value")},
    Form{R"(^(.+) is required$)", trNoop("%1 is required")},
    Form{R"(^(.+) requires (.+)$)", trNoop("%1 needs %2")},
    Form{R"(^(.+) excludes (.+)$)", trNoop("%1 cannot be used with %2")},
    Form{R"(^Could not convert: (.+) = (.*)$)", trNoop("'%2' is not a valid value for %1")},
    Form{R"(^(-[^:]+): (.+) not in \{(.*)\}$)", trNoop("%1 takes one of %3, not '%2'")},
};

} // namespace

std::string parseErrorText(const std::string& english) {
    for (const Form& form : forms) {
        // The regex is built anew on each call, and the first form that matches decides the
        // wording.
        const std::regex pattern(form.pattern);
        std::smatch parts;
        if (!std::regex_match(english, parts, pattern))
            continue;
        const std::string first = parts.size() > 1 ? parts[1].str() : std::string();
        const std::string second = parts.size() > 2 ? parts[2].str() : std::string();
        // A list of choices reads "a, b, c".
        const std::string third =
            parts.size() > 3 ? std::regex_replace(parts[3].str(), std::regex(","), ", ")
                             : std::string();
        return arg(tr(form.text), {first, second, third});
    }
    return english;
}

} // namespace hollowmere
