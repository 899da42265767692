#pragma once

#include "app/platform/Desktop.hpp"

#include <memory>

namespace hollowmere::OffscreenDesktop {

// Desktop services for a run that draws pictures and touches nothing of the session: the
// clipboard is empty and never written, there is no window in front, no shortcut is taken, no
// key is typed or watched, nothing is opened. Keys are named as on a US keyboard and thumbnails
// are made in-process, so the pictures do not depend on the desktop they are made on.
// Needs no display; GUI thread.
std::unique_ptr<Desktop> create();

} // namespace hollowmere::OffscreenDesktop
