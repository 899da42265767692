#include "core/search/TextScan.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace hollowmere::TextScan {

namespace {

constexpr std::array<std::uint8_t, 256> makeFoldTable() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<std::uint8_t>((b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b);
    }
    return table;
}

constexpr auto foldTable = makeFoldTable();

inline bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// For a folded needle byte that is a lower-case letter, OR-ing 0x20 into a haystack byte maps
// exactly its two cases onto it; for any other needle byte only the byte itself may match.
inline std::uint8_t caseMask(std::uint8_t needleByte, bool folded) {
    return (folded && needleByte >= 'a' && needleByte <= 'z') ? 0x20 : 0x00;
}

inline bool equalAt(const std::uint8_t* h, const std::uint8_t* n, std::size_t m, bool folded) {
    if (!folded) {
        return std::memcmp(h, n, m) == 0;
    }
    for (std::size_t k = 0; k < m; ++k) {
        if (foldTable[h[k]] != n[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::size_t prefixLength(std::string_view text, std::size_t maxCharacters) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t end = text.size();
    if (end == 0) {
        return 0; // an empty view may have no data pointer at all
    }
    if (const void* nul = std::memchr(bytes, 0, end)) {
        end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
    }
    // No text of at most maxCharacters bytes can hold more characters than that.
    if (end <= maxCharacters) {
        return end;
    }
    std::size_t i = 0;
    for (std::size_t characters = 0; i < end && characters < maxCharacters; ++characters) {
        if (bytes[i++] >= 0xC0) {
            while (i < end && isContinuation(bytes[i])) {
                ++i;
            }
        }
    }
    return i;
}

bool contains(std::string_view haystack, std::string_view needle, bool folded, bool atValueStart) {
    const auto* h = reinterpret_cast<const std::uint8_t*>(haystack.data());
    const auto* p = reinterpret_cast<const std::uint8_t*>(needle.data());
    const std::size_t n = haystack.size();
    const std::size_t m = needle.size();
    if (m == 0) {
        return true;
    }
    if (m > n) {
        return false;
    }
    // Only a needle that itself starts with a continuation byte can be placed where instr
    // would not look; for any other needle every byte match is a place instr tries.
    const bool guardStart = isContinuation(p[0]);
    const auto accept = [&](std::size_t at) {
        if (guardStart && (at > 0 || !atValueStart)) {
            return false;
        }
        return m <= 2 || equalAt(h + at + 1, p + 1, m - 2, folded);
    };

    const std::uint8_t first = p[0];
    const std::uint8_t last = p[m - 1];
    const std::uint8_t firstMask = caseMask(first, folded);
    const std::uint8_t lastMask = caseMask(last, folded);
    std::size_t i = 0;
#ifdef __SSE2__
    // Test the first and last needle byte at 16 positions at once; verify the rest only there.
    const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first));
    const __m128i vLast = _mm_set1_epi8(static_cast<char>(last));
    const __m128i vFirstMask = _mm_set1_epi8(static_cast<char>(firstMask));
    const __m128i vLastMask = _mm_set1_epi8(static_cast<char>(lastMask));
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), vFirstMask);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1)), vLastMask);
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast))));
        while (bits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (accept(at)) {
                return true;
            }
            bits &= bits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if ((h[i] | firstMask) == first && (h[i + m - 1] | lastMask) == last && accept(i)) {
            return true;
        }
    }
    return false;
}

void foldAscii(std::string& text) {
    for (auto& c : text) {
        c = static_cast<char>(foldTable[static_cast<std::uint8_t>(c)]);
    }
}

} // namespace hollowmere::TextScan
