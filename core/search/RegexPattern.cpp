#include "core/search/RegexPattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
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

std::unique_ptr<RegexPattern> RegexPattern::compile(std::string_view pattern, std::string& error) {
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
    const bool jit = pcre2_jit_compile(h->code, PCRE2_JIT_COMPLETE) == 0;
    h->matchData = pcre2_match_data_create(1, nullptr);
    h->matchContext = pcre2_match_context_create(nullptr);
    if (h->matchData == nullptr || h->matchContext == nullptr) {
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(h->matchContext, matchLimit);
    pcre2_set_depth_limit(h->matchContext, depthLimit);
    if (jit) {
        // The default 32 KiB machine stack is too small for some ordinary patterns over long
        // texts; give the JIT code room to grow to 1 MiB before it gives up.
        h->jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (h->jitStack != nullptr) {
            pcre2_jit_stack_assign(h->matchContext, nullptr, h->jitStack);
        }
    }
    return std::unique_ptr<RegexPattern>(new RegexPattern(std::move(h), jit));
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
        const int rc = pcre2_match(handles_->code, bytes, size, start, 0, handles_->matchData,
                                   handles_->matchContext);
        if (rc >= 0) {
            return Result::match;
        }
        // No match, or a limit reached (which counts as no match for the whole subject).
        if (rc != PCRE2_ERROR_NOMATCH || limit >= size) {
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
