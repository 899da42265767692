#pragma once

#include "app/platform/GlobalShortcut.hpp"

#include <set>
#include <utility>

namespace hollowmere {

// A global shortcut a test presses by hand. Combinations in `takenByOthers` are refused as
// already grabbed; `refuseAllWith` makes every grab fail with that error code.
class FakeGlobalShortcut final : public GlobalShortcut {
  public:
    std::optional<Refusal> grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrab() override { grabbed.reset(); }
    bool takesKeys() const override { return takes; }
    bool desktopKeepsTrigger() const override { return keeps; }

    // The user presses keyCode with these modifiers: pressed() is emitted when that is the grab.
    void press(std::uint32_t keyCode, std::uint32_t carbonModifiers);

    std::optional<std::pair<std::uint32_t, std::uint32_t>> grabbed;
    std::set<std::pair<std::uint32_t, std::uint32_t>> takenByOthers;
    std::optional<int> refuseAllWith;
    int grabCalls = 0;
    // False: as a desktop that gives no program a system-wide key.
    bool takes = true;
    // True: as a desktop portal that keeps the trigger itself.
    bool keeps = false;
};

} // namespace hollowmere
