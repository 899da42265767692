#pragma once

#include "app/panel/PanelPreview.hpp"

#include <optional>

namespace hollowmere {
class Database;
}

namespace hollowmere::PreviewBuilder {

// Decoded images are scaled down to fit this many pixels a side: more than any preview pane
// shows, and a bound on the memory one preview holds.
inline constexpr int maxImageSide = 2048;

// Texts longer than this are first shown from their beginning (buildFromPrefix).
inline constexpr std::int64_t quickTextBytes = 1'000'000;
// How much of such a text is read for that: enough for the characters the pane shows.
inline constexpr std::int64_t prefixBytes = 256 * 1024;

// Everything the preview pane needs of an entry, made ready to draw: colour, cut text, decoded
// image, which files still exist. Reads files and decodes images, so it belongs off the GUI
// thread; any thread.
PanelPreview build(const ClipItem& item, ClipPayload payload);

// The first look at a long text entry: its beginning, read without the rest, as the pane
// shows it; absent when that beginning holds fewer characters than the pane shows (then the
// whole text is needed anyway) or cannot be read. On the connection's thread.
std::optional<PanelPreview> buildFromPrefix(const ClipItem& item, Database& database);

} // namespace hollowmere::PreviewBuilder
