#pragma once

#include "app/platform/Desktop.hpp"

namespace hollowmere {

// Fills the keyboard-input services of a desktop with fakes: a shortcut a test presses, a
// synthesizer whose keystrokes reach the observer as own events, a US layout, and a keyboard
// grab that a test scripts.
void addFakeInput(Desktop& desktop);

} // namespace hollowmere
