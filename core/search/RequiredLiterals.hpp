#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pieces of text that every match of a query must contain, for looking candidates up in the
// full-text trigram index before the exact test. Only runs of at least `minimumLength` ASCII
// characters are given: the index folds case like the searches do for those, and shorter runs
// have no trigram. Letters that case-insensitive Unicode matching pairs with a non-ASCII
// character (k with the Kelvin sign, s with the long s) end a run when case is ignored.
// An empty answer means "nothing is required": the caller must look at every row.
namespace hollowmere::RequiredLiterals {

inline constexpr std::size_t minimumLength = 3;

// Runs of `text` taken literally (case-sensitive needles, whole words).
std::vector<std::string> ofText(std::string_view text, bool caseless);

// Runs that every match of the case-insensitive regular expression `pattern` contains. Only
// the top-level sequence of the pattern is read: groups, classes, escapes with a meaning and
// optional characters end a run; an alternation at the top level, option settings and quoting
// give no runs at all. Conservative: when unsure it gives fewer runs, never a wrong one.
std::vector<std::string> ofPattern(std::string_view pattern);

} // namespace hollowmere::RequiredLiterals
