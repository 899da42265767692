#include "app/panel/TextPreview.hpp"

#include "core/analysis/Unicode.hpp"

#include <algorithm>
#include <cstring>

namespace hollowmere::TextPreview {

namespace {

bool isAscii(unsigned char byte) {
    return byte < 0x80;
}

// The end of the run of ASCII bytes that starts at `from`, eight bytes at a time.
std::size_t asciiRunEnd(const unsigned char* bytes, std::size_t from, std::size_t size) {
    std::size_t at = from;
    while (at + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if (word & 0x8080808080808080ull)
            break;
        at += 8;
    }
    while (at < size && isAscii(bytes[at]))
        ++at;
    return at;
}

Measure walk(std::string_view text, std::int64_t limit, bool countAll) {
    // Almost every clipboard text is mostly ASCII, and an ASCII character followed by another
    // one always ends a cluster (but for CR LF): those are counted a byte at a time, and only
    // stretches around other characters go through the grapheme rules. Megabytes take
    // milliseconds.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    Measure result;
    result.prefixBytes = size;
    bool cut = false;
    std::int64_t count = 0;
    std::size_t i = 0;
    auto plainAt = [&](std::size_t at) {
        return isAscii(bytes[at]) && (at + 1 == size || isAscii(bytes[at + 1]));
    };
    while (i < size) {
        if (plainAt(i) && (cut || count + 1 < limit)) {
            // A whole run of ASCII at once: each byte is a character, but for CR LF, up to the
            // run's last byte, which may start a cluster with what follows.
            const std::size_t end = asciiRunEnd(bytes, i, size);
            std::size_t stop = end == size ? size : end - 1;
            // Before the cut, never past it: the byte-wise path below finds it exactly.
            if (!cut)
                stop = std::min(stop, i + static_cast<std::size_t>(limit - count - 1));
            std::int64_t clusters = static_cast<std::int64_t>(stop - i);
            std::size_t next = stop;
            const unsigned char* at = bytes + i;
            const unsigned char* last = bytes + stop;
            while (at < last) {
                const auto* cr =
                    static_cast<const unsigned char*>(std::memchr(at, '\r', last - at));
                if (!cr)
                    break;
                at = cr + 1;
                if (at < bytes + size && *at == '\n') {
                    if (at < last) {
                        --clusters;
                        ++at;
                    } else {
                        next = stop + 1;
                    }
                }
            }
            count += clusters;
            i = next;
            continue;
        }
        if (plainAt(i)) {
            if (!cut && count == limit) {
                result.prefixBytes = i;
                cut = true;
                if (!countAll)
                    break;
            }
            ++count;
            i += (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        Unicode::GraphemeCounter clusters;
        while (i < size) {
            const Unicode::Scalar scalar = Unicode::decode(text, i);
            const bool breaks = clusters.wouldBreakBefore(scalar.value);
            if (breaks && clusters.count() > 0 && plainAt(i)) {
                break;
            }
            if (breaks && !cut && count + clusters.count() == limit) {
                result.prefixBytes = i;
                cut = true;
                if (!countAll)
                    break;
            }
            clusters.add(scalar.value);
            i += scalar.length;
        }
        count += clusters.count();
        if (cut && !countAll)
            break;
    }
    result.characters = count;
    return result;
}

} // namespace

Measure measure(std::string_view text, std::int64_t limit) {
    return walk(text, limit, true);
}

QString shownText(std::string_view text, const Measure& measured, const QLocale& locale) {
    const std::size_t shown = std::min(measured.prefixBytes, text.size());
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(shown));
    if (measured.characters > shownCharacters) {
        result += QStringLiteral("\n\n\u2026 ") +
                  locale.toString(static_cast<qlonglong>(measured.characters - shownCharacters)) +
                  QStringLiteral(" more characters (pasted in full)");
    }
    return result;
}

bool looksLikeCode(std::string_view text) {
    const std::string_view probe =
        text.substr(0, walk(text, codeProbeCharacters, false).prefixBytes);
    int indentedLines = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= probe.size(); ++i) {
        const bool end = i == probe.size();
        const char c = end ? '\n' : probe[i];
        if (c == '\t') {
            return true;
        }
        if (c != '\n' && c != '\r') {
            continue;
        }
        if (!end && i > 0 && (probe[i - 1] == '{' || probe[i - 1] == ';')) {
            return true;
        }
        const std::string_view line = probe.substr(lineStart, i - lineStart);
        if (line.starts_with("  ") && ++indentedLines >= 2) {
            return true;
        }
        lineStart = i + 1;
    }
    return false;
}

} // namespace hollowmere::TextPreview
