#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The command line's messages in the user's language, through gettext: the English text is the
// key, and it is what is shown when there is no translation.
namespace hollowmere::CliTexts {

inline constexpr const char* domain = "hollowmere-cli";

// Binds the message catalogue: the user's language for messages only (numbers and dates in
// the output stay as scripts expect them), from the translations beside the program in a build
// tree, else from the system's locale folder.
void setUp();

const char* tr(const char* text);
// Marks a text for translation where it is kept (a table); tr() translates it where it is used.
constexpr const char* trNoop(const char* text) {
    return text;
}
// The form of `one`/`many` for `n` in the user's language.
const char* trn(const char* one, const char* many, std::int64_t n);

// `text` with %1, %2, … replaced by `args` in order; a translation may put them in another order.
std::string arg(std::string_view text, std::initializer_list<std::string_view> args);

} // namespace hollowmere::CliTexts
