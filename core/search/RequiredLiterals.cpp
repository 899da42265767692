#include "core/search/RequiredLiterals.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace hollowmere::RequiredLiterals {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `c` can stand in a run: ASCII, not NUL, and (ignoring case) matched by nothing but
// its ASCII forms.
bool usable(char c, bool caseless) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80) {
        return false;
    }
    return !(caseless && (c == 'k' || c == 'K' || c == 's' || c == 'S'));
}

class Runs {
  public:
    void add(char c) { run_ += c; }
    // The last character turned out optional (a quantifier allowing zero of it).
    void dropLast() {
        if (!run_.empty()) {
            run_.pop_back();
        }
        end();
    }
    void end() {
        if (run_.size() >= minimumLength) {
            runs_.push_back(run_);
        }
        run_.clear();
    }
    std::vector<std::string> finish() {
        end();
        return std::move(runs_);
    }

  private:
    std::string run_;
    std::vector<std::string> runs_;
};

// Skips a bracketed class starting at pattern[i] == '['; returns the index after its ']', or
// npos when it never closes.
std::size_t skipClass(std::string_view p, std::size_t i) {
    ++i;
    if (i < p.size() && p[i] == '^') {
        ++i;
    }
    if (i < p.size() && p[i] == ']') {
        ++i; // a leading ']' is a member
    }
    while (i < p.size()) {
        if (p[i] == '\\') {
            i += 2;
        } else if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            const auto close = p.find(":]", i + 2);
            if (close == std::string_view::npos) {
                return close;
            }
            i = close + 2;
        } else if (p[i] == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Skips a group starting at pattern[i] == '('; returns the index after its ')', or npos.
std::size_t skipGroup(std::string_view p, std::size_t i) {
    int depth = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '[') {
            i = skipClass(p, i);
            if (i == std::string_view::npos) {
                return i;
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return std::string_view::npos;
}

// A counted repetition {n}, {n,} or {n,m} at pattern[i] == '{': its minimum and the index after
// it; absent when the brace is a literal character.
struct Count {
    std::uint64_t minimum;
    std::size_t end;
};
std::optional<Count> countAt(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    std::uint64_t minimum = 0;
    std::size_t digits = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && digits < 9) {
        minimum = minimum * 10 + static_cast<std::uint64_t>(p[j] - '0');
        ++j;
        ++digits;
    }
    if (digits == 0 || j >= p.size()) {
        return std::nullopt;
    }
    if (p[j] == ',') {
        ++j;
        while (j < p.size() && p[j] >= '0' && p[j] <= '9') {
            ++j;
        }
    }
    if (j >= p.size() || p[j] != '}') {
        return std::nullopt;
    }
    return Count{minimum, j + 1};
}

// The escape at pattern[i] == '\\' that means something other than its character: the index
// after it (its arguments included, as far as they can be told).
std::size_t skipMeaningfulEscape(std::string_view p, std::size_t i) {
    std::size_t j = i + 2;
    if (j <= p.size()) {
        const char c = p[i + 1];
        if (c == 'c') {
            return std::min(p.size(), j + 1);
        }
        if (j < p.size() && (p[j] == '{' || p[j] == '<' || p[j] == '\'')) {
            const char close = p[j] == '{' ? '}' : p[j] == '<' ? '>' : '\'';
            const auto end = p.find(close, j);
            return end == std::string_view::npos ? p.size() : end + 1;
        }
        // Octal, hexadecimal and back-reference digits.
        while (j < p.size() && isAsciiAlnum(p[j]) && (c == 'x' || (p[j] >= '0' && p[j] <= '9')) &&
               j < i + 5) {
            ++j;
        }
    }
    return std::min(j, p.size());
}

} // namespace

std::vector<std::string> ofText(std::string_view text, bool caseless) {
    Runs runs;
    for (const char c : text) {
        if (usable(c, caseless)) {
            runs.add(c);
        } else {
            runs.end();
        }
    }
    return runs.finish();
}

std::vector<std::string> ofPattern(std::string_view p) {
    // Verbs and quoting change how everything after them reads; option settings may turn on
    // extended syntax, where white space and '#' mean something else.
    if (p.find("(*") != std::string_view::npos || p.find("\\Q") != std::string_view::npos ||
        p.find("\\E") != std::string_view::npos) {
        return {};
    }
    for (auto at = p.find("(?"); at != std::string_view::npos; at = p.find("(?", at + 1)) {
        // A parenthesis escaped by a backslash is a literal; an odd number of them escapes it.
        std::size_t backslashes = 0;
        while (backslashes < at && p[at - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 1) {
            continue;
        }
        const char kind = at + 2 < p.size() ? p[at + 2] : '\0';
        const bool lookaround =
            kind == '=' || kind == '!' ||
            (kind == '<' && at + 3 < p.size() && (p[at + 3] == '=' || p[at + 3] == '!'));
        if (kind != ':' && !lookaround) {
            return {};
        }
    }

    Runs runs;
    bool lastWasRunCharacter = false;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        // Quantifiers apply to what came just before.
        if (c == '*' || c == '?') {
            if (lastWasRunCharacter) {
                runs.dropLast();
            }
            lastWasRunCharacter = false;
            ++i;
            continue;
        }
        if (c == '+') {
            runs.end(); // at least one: the character stays, but what follows is not adjacent
            lastWasRunCharacter = false;
            ++i;
            continue;
        }
        if (c == '{') {
            if (const auto count = countAt(p, i)) {
                if (lastWasRunCharacter && count->minimum == 0) {
                    runs.dropLast();
                } else {
                    runs.end();
                }
                lastWasRunCharacter = false;
                i = count->end;
                continue;
            }
        }
        lastWasRunCharacter = false;
        if (c == '|' || c == ')') {
            return {}; // an alternative may hold none of the runs
        }
        if (c == '(') {
            runs.end();
            i = skipGroup(p, i);
            if (i == std::string_view::npos) {
                return {};
            }
            continue;
        }
        if (c == '[') {
            runs.end();
            i = skipClass(p, i);
            if (i == std::string_view::npos) {
                return {};
            }
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                return {};
            }
            const char escaped = p[i + 1];
            if (isAsciiAlnum(escaped)) {
                runs.end();
                i = skipMeaningfulEscape(p, i);
                continue;
            }
            if (usable(escaped, true)) {
                runs.add(escaped);
                lastWasRunCharacter = true;
            } else {
                runs.end();
            }
            i += 2;
            continue;
        }
        if (c == '.' || c == '^' || c == '$' || !usable(c, true)) {
            runs.end();
            ++i;
            continue;
        }
        runs.add(c);
        lastWasRunCharacter = true;
        ++i;
    }
    return runs.finish();
}

} // namespace hollowmere::RequiredLiterals
