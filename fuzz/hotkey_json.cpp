// The stored shortcut: any text either reads as a shortcut or is refused, and a shortcut
// read back from its own stored form is the same shortcut.

#include "FuzzCheck.hpp"

#include "core/input/Hotkey.hpp"

#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto hotkey = Hotkey::fromJSON(text);
    if (!hotkey) {
        return 0;
    }
    const auto again = Hotkey::fromJSON(hotkey->toJSON());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *hotkey);
    // Showing any stored shortcut works, whatever its key code and flags.
    FUZZ_CHECK(!hotkey->displayText(std::nullopt).empty());
    return 0;
}
