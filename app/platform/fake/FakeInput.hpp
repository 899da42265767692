#pragma once

#include "app/platform/Desktop.hpp"

namespace hollowmere {

// Fills the keyboard-input services of a desktop with fakes: a shortcut a test presses, a
// synthesizer whose keystrokes reach the observer as own events, a US layout, and a keyboard
// grab that a test scripts.
void addFakeInput(Desktop& desktop);

// Fills the services the panel's window needs with fakes: a window manager without a
// compositor and a launcher that records what it would open.
void addFakeWindowing(Desktop& desktop);

} // namespace hollowmere
