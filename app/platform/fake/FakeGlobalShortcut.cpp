/*
 * Simulates grabbing one system-wide key combination and delivering its presses: grab records at
 * most one combination, and press emits pressed() only for that one.
 */
#include "app/platform/fake/FakeGlobalShortcut.hpp"

namespace hollowmere {

std::optional<GlobalShortcut::Refusal> FakeGlobalShortcut::grab(std::uint32_t keyCode,
                                                                std::uint32_t carbonModifiers) {
    ++grabCalls;
    // Cleared before any check, so a refused grab also drops the combination grabbed earlier.
    grabbed.reset();
    if (refuseAllWith) {
        return Refusal{false, *refuseAllWith};
    }
    if (takenByOthers.count({keyCode, carbonModifiers})) {
        return Refusal{true, 10};
    }
    grabbed = std::make_pair(keyCode, carbonModifiers);
    return std::nullopt;
}

void FakeGlobalShortcut::press(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    if (grabbed == std::make_pair(keyCode, carbonModifiers)) {
        emit pressed();
    }
}

} // namespace hollowmere
