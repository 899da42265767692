/*
 * Formats history entries for the terminal and for scripts: JSON objects and lines for --json, and
 * a padded table whose previews are cleaned of terminal controls and cut to the terminal width.
 * The text helpers go through forEachCodepoint, which decodes UTF-8 with utf8proc and turns each
 * invalid byte into U+FFFD, so terminalSafe, displayWidth and fitColumns agree on which characters
 * a string holds. table combines them by running terminalSafe first and then fitColumns on its
 * result.
 */
#include "cli/Output.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace hollowmere::Output {

namespace {

constexpr utf8proc_int32_t replacementCharacter = 0xFFFD;

void appendCodepoint(std::string& out, utf8proc_int32_t codepoint) {
    // Four bytes hold any code point in UTF-8; the returned length says how many were written.
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(codepoint, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Calls visit(codepoint, bytes) for each character; invalid sequences come as U+FFFD, one byte
// at a time.
template <typename Visit> void forEachCodepoint(std::string_view text, Visit&& visit) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t codepoint = 0;
        // A length of zero or less marks invalid or cut-off UTF-8. Consuming a single byte lets
        // decoding resume at the next one, so text with one bad byte between a and b yields a,
        // U+FFFD, b.
        auto length = utf8proc_iterate(
            data + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &codepoint);
        if (length <= 0) {
            codepoint = replacementCharacter;
            length = 1;
        }
        // The bytes passed on are the raw input, so for an invalid byte they are that byte, not
        // the encoding of U+FFFD.
        visit(codepoint, text.substr(offset, static_cast<std::size_t>(length)));
        offset += static_cast<std::size_t>(length);
    }
}

bool isBidirectionalControl(utf8proc_int32_t c) {
    // These are Unicode's directional embeddings and overrides, the isolates, and the
    // left-to-right, right-to-left and Arabic letter marks.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

std::size_t columnsOf(utf8proc_int32_t codepoint) {
    const int width = utf8proc_charwidth(codepoint);
    // Anything below 1 counts as no columns, so combining and non-printing characters add nothing
    // to a width.
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

std::string padLeft(const std::string& text, std::size_t width) {
    // Pads by byte count, which equals the display width only for ASCII; table passes only ASCII
    // fields here.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace

std::string kindName(ClipKind kind) {
    switch (kind) {
    case ClipKind::text:
        return "text";
    case ClipKind::image:
        return "image";
    case ClipKind::file:
        return "file";
    }
    // Reached only for a value outside the enum's named cases.
    return "text";
}

nlohmann::ordered_json itemJson(const ClipItem& item) {
    nlohmann::ordered_json json;
    json["id"] = item.id;
    json["kind"] = kindName(item.kind);
    json["preview"] = item.preview;
    json["lineCount"] = item.lineCount;
    // Absent optionals become null rather than omitted keys, so every object carries the same keys
    // in the same order.
    json["width"] = item.width ? nlohmann::ordered_json(*item.width) : nullptr;
    json["height"] = item.height ? nlohmann::ordered_json(*item.height) : nullptr;
    json["byteSize"] = item.byteSize;
    json["source"] = item.sourceBundleID ? nlohmann::ordered_json(*item.sourceBundleID) : nullptr;
    json["createdAt"] = item.createdAt;
    json["lastUsedAt"] = item.lastUsedAt;
    json["copyCount"] = item.copyCount;
    json["pinned"] = item.pinned;
    return json;
}

std::string jsonLine(const nlohmann::ordered_json& value) {
    // Indent -1 gives the compact one-line form, and ensure_ascii false keeps non-ASCII text as
    // UTF-8 rather than escaping it.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodepoint(text, [&](utf8proc_int32_t c, std::string_view bytes) {
        // Cc covers the C0 and C1 controls, among them ESC, tab and newline, which would otherwise
        // move the cursor or start an escape sequence.
        const auto category = utf8proc_category(c);
        if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL ||
            category == UTF8PROC_CATEGORY_ZP) {
            out.push_back(' ');
        } else if (isBidirectionalControl(c)) {
            // dropped: it would reorder the rest of the line
        } else if (c == replacementCharacter) {
            // An invalid byte arrives as U+FFFD together with its raw byte, so the encoded
            // replacement is written in its place.
            appendCodepoint(out, replacementCharacter);
        } else {
            out.append(bytes);
        }
    });
    return out;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    forEachCodepoint(text, [&](utf8proc_int32_t c, std::string_view) { width += columnsOf(c); });
    return width;
}

std::string fitColumns(std::string_view text, std::size_t columns) {
    // The full width is measured first, so text that fits is returned untouched and without an
    // ellipsis.
    if (displayWidth(text) <= columns) {
        return std::string(text);
    }
    // With zero columns there is no room even for the ellipsis.
    if (columns == 0) {
        return {};
    }
    std::string out;
    std::size_t used = 0;
    bool full = false;
    forEachCodepoint(text, [&](utf8proc_int32_t c, std::string_view bytes) {
        // forEachCodepoint cannot stop early, so once the limit is reached the remaining
        // characters are just ignored.
        if (full) {
            return;
        }
        const std::size_t width = columnsOf(c);
        // Example: text 12 columns wide cut to 5 keeps characters up to 4 columns. A double-width
        // character arriving at used 3 stops the cut there, leaving 3 columns plus the ellipsis.
        // The result may therefore be narrower than columns, but never wider.
        if (used + width > columns - 1) { // one column stays for the ellipsis
            full = true;
            return;
        }
        out.append(bytes);
        used += width;
    });
    return out + "…";
}

std::string humanBytes(std::int64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    static constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // The 999.95 bound matches where %.1f would round up. For example, 999950 bytes is 999.95 kB
    // and would print as 1000.0 kB, so it moves on and prints 1.0 MB instead. EB is large enough
    // for any int64.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
    return buffer;
}

std::string localTime(std::int64_t millis) {
    // Integer division truncates, so the milliseconds are dropped before conversion.
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one; a time it cannot
    // convert prints as "?".
    if (::localtime_r(&seconds, &local) == nullptr) {
        return "?";
    }
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) == 0) {
        return "?";
    }
    return buffer;
}

void table(std::ostream& out, const std::vector<ClipItem>& items, std::size_t columns) {
    // Starts at 2 so the ID column is at least as wide as its header.
    std::size_t idWidth = 2;
    for (const auto& item : items) {
        idWidth = std::max(idWidth, std::to_string(item.id).size());
    }
    const auto fixedColumns = [&](const std::string& id, const std::string& kind,
                                  const std::string& lastUsed, const std::string& uses,
                                  const std::string& size) {
        return padLeft(id, idWidth) + "  " + padRight(kind, 5) + "  " + padRight(lastUsed, 16) +
               "  " + padLeft(uses, 4) + "  " + padLeft(size, 8) + "  ";
    };
    const std::string header = fixedColumns("ID", "KIND", "LAST USED", "USES", "SIZE");
    out << header << "PREVIEW\n";
    for (const auto& item : items) {
        std::string preview = terminalSafe(item.preview);
        if (columns > 0) {
            // Too narrow a terminal still gets a little of each preview.
            preview = fitColumns(preview, std::max<std::size_t>(columns, header.size() + 10) -
                                              header.size());
        }
        out << fixedColumns(std::to_string(item.id), kindName(item.kind),
                            localTime(item.lastUsedAt), std::to_string(item.copyCount),
                            humanBytes(item.byteSize))
            << preview << '\n';
    }
}

} // namespace hollowmere::Output
