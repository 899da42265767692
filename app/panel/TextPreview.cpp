#include "app/panel/TextPreview.hpp"

#include "core/analysis/Unicode.hpp"

namespace hollowmere::TextPreview {

namespace {

bool isAscii(unsigned char byte) {
    return byte < 0x80;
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
