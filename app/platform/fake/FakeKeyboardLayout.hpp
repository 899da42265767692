#pragma once

#include "app/platform/TranslatingKeyboardLayout.hpp"

#include <map>
#include <string>

namespace hollowmere {

// A keyboard layout given as a table: what each key position types without and with Command.
// It starts as US QWERTY letters and digits; tests replace or change keys.
class FakeKeyboardLayout final : public TranslatingKeyboardLayout {
  public:
    struct Key {
        std::string plain;
        std::string withCommand;
    };

    FakeKeyboardLayout();

    // A layout that types no Latin letter (every letter key Cyrillic).
    static FakeKeyboardLayout cyrillicOnly();

    std::map<std::uint32_t, Key> keys;

  protected:
    std::optional<std::string> translate(std::uint32_t keyCode, bool withCommand) const override;
};

} // namespace hollowmere
