#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hollowmere {

// A compiled, case-insensitive Unicode regular expression (PCRE2, JIT-compiled when the
// platform allows) for searching stored texts. Subjects are UTF-8 as stored: an invalid byte
// sequence never matches any part of the pattern and acts as a barrier no match can cross.
// Not shareable between threads.
//
// Limits bound the work of one attempt so that a catastrophic pattern cannot freeze a search;
// a subject on which one is reached is `undecided`, never reported as not matching. They grow
// with the subject, so ordinary patterns stay clear of them on any subject a search looks at
// (and on texts as large as a capture can be); BENCHMARKS.md has the measurements.
class RegexPattern {
  public:
    // Work one attempt (one start position) may do: PCRE2's match-limit count. Ordinary
    // patterns need at most about 2 per subject byte (the interpreter on (?:a|b)*; the JIT far
    // fewer), so 10 per byte leaves room; the floor ends a catastrophic attempt on a short
    // subject after about 20 ms.
    static constexpr std::uint32_t matchLimitFloor = 1'000'000;
    static constexpr std::uint32_t matchLimitPerByte = 10;
    // Backtracking depth of the interpreter (the JIT uses its stack instead): (?:a|b)* needs
    // about 1.7 per byte.
    static constexpr std::uint32_t depthLimitFloor = 100'000;
    static constexpr std::uint32_t depthLimitPerByte = 4;
    // Memory the interpreter may take for that backtracking, in KiB.
    static constexpr std::uint32_t heapLimitKiB = 256 * 1024;
    // The JIT code's machine stack: 1 MiB serves ordinary patterns on ordinary texts; an attempt
    // that needs more (a repeated group takes about 24 bytes per repetition) is run again once
    // with room to grow to 256 MiB, which covers the longest subject a search looks at.
    static constexpr std::size_t jitStackBytes = 1024 * 1024;
    static constexpr std::size_t largeJitStackBytes = 256 * 1024 * 1024;
    // Long subjects are searched in windows of start positions this long, with a chance to
    // stop between them.
    static constexpr std::size_t windowBytes = 64 * 1024;

    // Absent with `error` set (message and offset) when PCRE2 refuses the pattern.
    // Without `jit`, the pattern runs in PCRE2's interpreter, as it does where the platform
    // refuses JIT code.
    static std::unique_ptr<RegexPattern> compile(std::string_view pattern, std::string& error,
                                                 bool jit = true);

    // The pattern matching `word` literally, not preceded or followed by a letter, a digit or
    // an underscore.
    static std::string wholeWordPattern(std::string_view word);
    // `text` with every character that could mean something in a pattern made literal.
    static std::string escape(std::string_view text);

    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    // `undecided`: a limit was reached before the pattern was found; whether it matches
    // further on is not known either.
    enum class Result { match, noMatch, undecided, stopped };

    // Whether the pattern matches anywhere in `subject`. Between windows of a long subject,
    // `shouldStop` is asked with the bytes searched since the last call; when it answers true
    // the search ends with `stopped`.
    Result search(std::string_view subject,
                  const std::function<bool(std::size_t searched)>& shouldStop = {});

    bool usesJIT() const { return jit_; }

  private:
    struct Handles;
    explicit RegexPattern(std::unique_ptr<Handles> handles, bool jit);

    // Gives the JIT code room to grow; false when it already has it.
    bool enlargeJitStack();

    std::unique_ptr<Handles> handles_;
    bool jit_ = false;
    bool largeJitStack_ = false;
};

} // namespace hollowmere
