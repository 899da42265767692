#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hollowmere {

// A compiled, case-insensitive Unicode regular expression (PCRE2, JIT-compiled when the
// platform allows) for searching stored texts. Subjects are UTF-8 as stored: an invalid byte
// sequence never matches any part of the pattern and acts as a barrier no match can cross.
// Match and depth limits bound the work of one attempt, so a pathological pattern cannot freeze
// a search; an attempt that hits a limit counts as no match. Not shareable between threads.
class RegexPattern {
  public:
    // Work of one attempt that counts as too much; at this limit an attempt ends in a few
    // milliseconds.
    static constexpr std::uint32_t matchLimit = 1'000'000;
    static constexpr std::uint32_t depthLimit = 100'000;
    // Long subjects are searched in windows of start positions this long, with a chance to
    // stop between them.
    static constexpr std::size_t windowBytes = 64 * 1024;

    // Absent with `error` set (message and offset) when PCRE2 refuses the pattern.
    static std::unique_ptr<RegexPattern> compile(std::string_view pattern, std::string& error);

    // The pattern matching `word` literally, not preceded or followed by a letter, a digit or
    // an underscore.
    static std::string wholeWordPattern(std::string_view word);
    // `text` with every character that could mean something in a pattern made literal.
    static std::string escape(std::string_view text);

    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    enum class Result { match, noMatch, stopped };

    // Whether the pattern matches anywhere in `subject`. Between windows of a long subject,
    // `shouldStop` is asked with the bytes searched since the last call; when it answers true
    // the search ends with `stopped`.
    Result search(std::string_view subject,
                  const std::function<bool(std::size_t searched)>& shouldStop = {});

    bool usesJIT() const { return jit_; }

  private:
    struct Handles;
    explicit RegexPattern(std::unique_ptr<Handles> handles, bool jit);

    std::unique_ptr<Handles> handles_;
    bool jit_ = false;
};

} // namespace hollowmere
