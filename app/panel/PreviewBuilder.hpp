#pragma once

#include "app/panel/PanelPreview.hpp"

namespace hollowmere::PreviewBuilder {

// Decoded images are scaled down to fit this many pixels a side: more than any preview pane
// shows, and a bound on the memory one preview holds.
inline constexpr int maxImageSide = 2048;

// Everything the preview pane needs of an entry, made ready to draw: colour, cut text, decoded
// image, which files still exist. Reads files and decodes images, so it belongs off the GUI
// thread; any thread.
PanelPreview build(const ClipItem& item, ClipPayload payload);

} // namespace hollowmere::PreviewBuilder
