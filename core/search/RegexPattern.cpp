#include "core/search/RegexPattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

namespace hollowmere {

struct RegexPattern::Handles {
    pcre2_compile_context* compileContext = nullptr;
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;

    ~Handles() {
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(matchContext);
        pcre2_match_data_free(matchData);
        pcre2_code_free(code);
        pcre2_compile_context_free(compileContext);
    }
};

RegexPattern::RegexPattern(std::unique_ptr<Handles> handles, bool jit)
    : handles_(std::move(handles)), jit_(jit) {}

RegexPattern::~RegexPattern() = default;

std::unique_ptr<RegexPattern> RegexPattern::compile(std::string_view pattern, std::string& error,
                                                    bool useJIT) {
    auto h = std::make_unique<Handles>();
    h->compileContext = pcre2_compile_context_create(nullptr);
    if (h->compileContext == nullptr) {
        throw std::bad_alloc();
    }
    // Every Unicode line break ends a line for ., ^ and $ (with (?m)), as users of other
    // regular-expression tools expect.
    pcre2_set_newline(h->compileContext, PCRE2_NEWLINE_ANY);
    const std::uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF | PCRE2_USE_OFFSET_LIMIT;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    h->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                            &errorCode, &errorOffset, h->compileContext);
    if (h->code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        error = reinterpret_cast<const char*>(message);
        error += " at offset " + std::to_string(errorOffset);
        return nullptr;
    }
    const bool jit = useJIT && pcre2_jit_compile(h->code, PCRE2_JIT_COMPLETE) == 0;
    h->matchData = pcre2_match_data_create(1, nullptr);
    h->matchContext = pcre2_match_context_create(nullptr);
    if (h->matchData == nullptr || h->matchContext == nullptr) {
        throw std::bad_alloc();
    }
    pcre2_set_heap_limit(h->matchContext, heapLimitKiB);
    if (jit) {
        // The default 32 KiB machine stack is too small for some ordinary patterns over long
        // texts.
        h->jitStack = pcre2_jit_stack_create(32 * 1024, jitStackBytes, nullptr);
        if (h->jitStack != nullptr) {
            pcre2_jit_stack_assign(h->matchContext, nullptr, h->jitStack);
        }
    }
    return std::unique_ptr<RegexPattern>(new RegexPattern(std::move(h), jit));
}

bool RegexPattern::enlargeJitStack() {
    if (!jit_ || largeJitStack_) {
        return false;
    }
    largeJitStack_ = true;
    // Address space only: pages are taken as the stack grows, and given back with the pattern.
    pcre2_jit_stack* larger = pcre2_jit_stack_create(32 * 1024, largeJitStackBytes, nullptr);
    if (larger == nullptr) {
        return false;
    }
    pcre2_jit_stack_assign(handles_->matchContext, nullptr, larger);
    pcre2_jit_stack_free(handles_->jitStack);
    handles_->jitStack = larger;
    return true;
}

std::string RegexPattern::escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphanumeric || c >= 0x80) {
            escaped += ch; // literal in every context; a backslash would make some of them escapes
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x{%02x}", c);
            escaped += hex;
        } else {
            // A backslash before any other ASCII character stands for the character itself.
            escaped += '\\';
            escaped += ch;
        }
    }
    return escaped;
}

std::string RegexPattern::wholeWordPattern(std::string_view word) {
    return "(?<![\\p{L}\\p{N}_])" + escape(word) + "(?![\\p{L}\\p{N}_])";
}

RegexPattern::Result
RegexPattern::search(std::string_view subject,
                     const std::function<bool(std::size_t searched)>& shouldStop) {
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::size_t size = subject.size();
    // The work an ordinary pattern needs grows with the subject, so the limits do too.
    const auto scaled = [size](std::uint32_t floor, std::uint32_t perByte) {
        const std::uint64_t wanted = static_cast<std::uint64_t>(size) * perByte;
        return static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(wanted, floor, std::numeric_limits<std::uint32_t>::max()));
    };
    pcre2_set_match_limit(handles_->matchContext, scaled(matchLimitFloor, matchLimitPerByte));
    pcre2_set_depth_limit(handles_->matchContext, scaled(depthLimitFloor, depthLimitPerByte));
    std::size_t start = 0;
    for (;;) {
        // Matches starting in [start, limit] are tried now; the whole subject stays visible,
        // so look-behind, look-ahead and anchors see exactly what one unbounded search sees.
        std::size_t limit = size;
        if (size - start > windowBytes) {
            limit = start + windowBytes;
            while (limit < size && (bytes[limit] & 0xC0) == 0x80) {
                ++limit; // windows begin on a character, never inside one
            }
        }
        pcre2_set_offset_limit(handles_->matchContext, limit);
        int rc = pcre2_match(handles_->code, bytes, size, start, 0, handles_->matchData,
                             handles_->matchContext);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && enlargeJitStack()) {
            rc = pcre2_match(handles_->code, bytes, size, start, 0, handles_->matchData,
                             handles_->matchContext);
        }
        if (rc >= 0) {
            return Result::match;
        }
        if (rc != PCRE2_ERROR_NOMATCH) {
            // A limit reached (or memory refused): nothing is known about this window, nor
            // about the rest, which is not worth the same cost again.
            return Result::undecided;
        }
        if (limit >= size) {
            return Result::noMatch;
        }
        const std::size_t searched = limit + 1 - start;
        start = limit + 1;
        if (shouldStop && shouldStop(searched)) {
            return Result::stopped;
        }
        while (start < size && (bytes[start] & 0xC0) == 0x80) {
            ++start;
        }
    }
}

} // namespace hollowmere
