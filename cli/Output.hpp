#pragma once

#include "core/store/ClipItem.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere::Output {

// "text", "image" or "file".
std::string kindName(ClipKind kind);

// One entry as a JSON object with a fixed key order.
nlohmann::ordered_json itemJson(const ClipItem& item);

// One line of JSON; invalid UTF-8 in stored texts becomes U+FFFD instead of failing.
std::string jsonLine(const nlohmann::ordered_json& value);

// Text that can be shown on one terminal line without acting on the terminal: control
// characters and line separators become spaces, bidirectional overrides are dropped and
// invalid UTF-8 becomes U+FFFD. Clipboard contents may hold escape sequences.
std::string terminalSafe(std::string_view text);

// Columns taken by already terminal-safe text.
std::size_t displayWidth(std::string_view text);

// At most `columns` display columns of terminal-safe text, ending in "…" when cut.
std::string fitColumns(std::string_view text, std::size_t columns);

// Decimal units, as the application's settings use: "999 B", "1.5 kB", "2.0 MB".
std::string humanBytes(std::int64_t bytes);

// Local time of a history timestamp, "2024-05-01 14:03".
std::string localTime(std::int64_t millis);

// A header and one line per entry. Previews are cut so that lines fit `columns` (0: no limit).
void table(std::ostream& out, const std::vector<ClipItem>& items, std::size_t columns);

} // namespace hollowmere::Output
