/*
 * Turns a colour written as text into four channels between 0 and 1, or nothing when the text is
 * not exactly one of the accepted notations. parse trims and length-checks the text, then
 * dispatches on a leading '#' to the hex reader or, after ASCII lowercasing, on an "rgb" or "hsl"
 * prefix to the functional readers. Those two share arguments, which splits the bracketed list
 * into three or four pieces, and alpha, which reads the optional fourth. Every number is read by
 * number with strtod_l under one C locale.
 */
#include "core/analysis/ColorParser.hpp"

#include "core/analysis/Unicode.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

namespace hollowmere::ColorParser {

namespace {

// Counted in grapheme clusters by parse, not in bytes.
constexpr std::int64_t maxLength = 64;

// Numbers in colour notations always use a decimal point, whatever the user's locale says.
locale_t cLocale() {
    // Built once by the function-local static and kept for the life of the process; if it cannot
    // be built, bad_alloc is thrown rather than the colour being refused.
    static const locale_t locale = [] {
        const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) {
            throw std::bad_alloc();
        }
        return made;
    }();
    return locale;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Short forms double each digit, so "f80" becomes "ff8800" and green reads (8*16+8)/255 = 136/255;
// four digits expand to eight, so the last pair is alpha, while six digits give alpha 1.
std::optional<RGBA> parseHex(std::string_view digits) {
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    std::string expanded;
    for (const char c : digits) {
        if (hexDigit(c) < 0) {
            return std::nullopt;
        }
        expanded += c;
        if (digits.size() <= 4) {
            expanded += c;
        }
    }
    const auto pair = [&](std::size_t index) {
        return (hexDigit(expanded[2 * index]) * 16 + hexDigit(expanded[2 * index + 1])) / 255.0;
    };
    return RGBA{pair(0), pair(1), pair(2), expanded.size() == 8 ? pair(3) : 1.0};
}

// The characters strtod skips before a number in the C locale; number refuses them up front so
// leading blanks cannot pass.
bool isCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The whole piece as a C-locale double; nothing else may precede or follow it.
std::optional<double> number(const std::string& piece) {
    if (piece.empty() || isCSpace(piece.front())) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = strtod_l(piece.c_str(), &end, cLocale());
    // Fails when nothing was read, because end stays at the start, and when trailing characters
    // remain; words strtod accepts, such as "inf" or "nan", pass here and are left to the range
    // checks.
    if (end != piece.c_str() + piece.size()) {
        return std::nullopt;
    }
    return value;
}

bool endsWithPercent(const std::string& piece) {
    return !piece.empty() && piece.back() == '%';
}

std::optional<double> percentage(const std::string& piece) {
    if (!endsWithPercent(piece)) {
        return std::nullopt;
    }
    const auto value = number(piece.substr(0, piece.size() - 1));
    if (!value) {
        return std::nullopt;
    }
    // A fraction, not a percentage: "50%" gives 0.5, and a bare "%" fails because number refuses
    // the empty string.
    return *value / 100;
}

bool inRange(double value, double low, double high) {
    return value >= low && value <= high;
}

// The arguments of "name(...)" when name is one of the two allowed spellings.
std::optional<std::vector<std::string>> arguments(std::string_view text, std::string_view name,
                                                  std::string_view nameWithAlpha) {
    const auto open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') {
        return std::nullopt;
    }
    const auto written = Unicode::trimWhitespace(text.substr(0, open));
    if (written != name && written != nameWithAlpha) {
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text.substr(open + 1, text.size() - open - 2)) {
        // Comma, space and slash are interchangeable and runs of them collapse, because empty
        // pieces are dropped: "rgba(10,20 30/ 0.5)" gives "10", "20", "30" and "0.5".
        if (c == ',' || c == ' ' || c == '/') {
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
                piece.clear();
            }
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    if (pieces.size() != 3 && pieces.size() != 4) {
        return std::nullopt;
    }
    return pieces;
}

std::optional<double> alpha(const std::vector<std::string>& pieces) {
    if (pieces.size() == 3) {
        return 1.0;
    }
    // Either a fraction or a percentage, but it must land in 0..1; a NaN fails inRange because
    // every comparison with it is false.
    const auto value = endsWithPercent(pieces[3]) ? percentage(pieces[3]) : number(pieces[3]);
    if (!value || !inRange(*value, 0, 1)) {
        return std::nullopt;
    }
    return value;
}

std::optional<RGBA> parseRGB(std::string_view text) {
    const auto pieces = arguments(text, "rgb", "rgba");
    if (!pieces) {
        return std::nullopt;
    }
    double channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& piece = (*pieces)[i];
        std::optional<double> value;
        // Percentages are scaled to 0..255 first so both forms share one range check: "50%" gives
        // 127.5 and then 0.5.
        if (endsWithPercent(piece)) {
            if (const auto fraction = percentage(piece)) {
                value = *fraction * 255;
            }
        } else {
            value = number(piece);
        }
        if (!value || !inRange(*value, 0, 255)) {
            return std::nullopt;
        }
        channels[i] = *value / 255;
    }
    const auto a = alpha(*pieces);
    if (!a) {
        return std::nullopt;
    }
    return RGBA{channels[0], channels[1], channels[2], *a};
}

// Gives one channel from the p..q band for hue offset t; inputs are h+1/3, h and h-1/3 with h in
// [0,1), so a single wrap by 1 brings t into [0,1].
double hueChannel(double p, double q, double t) {
    if (t < 0) {
        t += 1;
    }
    if (t > 1) {
        t -= 1;
    }
    if (t < 1.0 / 6) {
        return p + (q - p) * 6 * t;
    }
    if (t < 1.0 / 2) {
        return q;
    }
    if (t < 2.0 / 3) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

std::optional<RGBA> parseHSL(std::string_view text) {
    const auto pieces = arguments(text, "hsl", "hsla");
    if (!pieces) {
        return std::nullopt;
    }
    std::string huePiece = (*pieces)[0];
    // Every "deg" is removed, so "120deg" reads as 120.
    for (auto at = huePiece.find("deg"); at != std::string::npos; at = huePiece.find("deg")) {
        huePiece.erase(at, 3);
    }
    const auto hue = number(huePiece);
    const auto s = percentage((*pieces)[1]);
    const auto l = percentage((*pieces)[2]);
    // An infinite or NaN hue has no angle; wrapping it would give NaN channels.
    if (!hue || !std::isfinite(*hue) || !s || !l || !inRange(*s, 0, 1) || !inRange(*l, 0, 1)) {
        return std::nullopt;
    }
    const auto a = alpha(*pieces);
    if (!a) {
        return std::nullopt;
    }
    // Two fmods bring negative hues into [0,360): -30 stays -30 after the first, becomes 330 after
    // adding 360, so h = 330/360.
    const double h = std::fmod(std::fmod(*hue, 360) + 360, 360) / 360;
    if (*s == 0) {
        return RGBA{*l, *l, *l, *a};
    }
    // Example hsl(0, 100%, 50%): l is not below 0.5, so q = 0.5+1-0.5 = 1 and p = 0; red takes t =
    // 1/3 and returns q = 1, green takes t = 0 and returns p, blue wraps -1/3 to 2/3 and returns
    // p.
    const double q = *l < 0.5 ? *l * (1 + *s) : *l + *s - *l * *s;
    const double p = 2 * *l - q;
    return RGBA{hueChannel(p, q, h + 1.0 / 3), hueChannel(p, q, h), hueChannel(p, q, h - 1.0 / 3),
                *a};
}

} // namespace

std::optional<RGBA> parse(std::string_view text) {
    const std::string_view trimmed = Unicode::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || Unicode::hasMoreGraphemesThan(trimmed, maxLength)) {
        return std::nullopt;
    }
    if (trimmed.front() == '#') {
        return parseHex(trimmed.substr(1));
    }
    // ASCII lowercasing suffices: every character the notations accept is ASCII, and no other
    // character lowercases to one of them.
    const std::string lower = Unicode::asciiLowercased(trimmed);
    // The prefix only picks the reader; arguments then demands "rgb" or "rgba" exactly before the
    // bracket.
    if (lower.starts_with("rgb")) {
        return parseRGB(lower);
    }
    if (lower.starts_with("hsl")) {
        return parseHSL(lower);
    }
    return std::nullopt;
}

} // namespace hollowmere::ColorParser
