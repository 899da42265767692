#pragma once

#include "core/input/KeyboardLayout.hpp"

namespace hollowmere {

// The look-ups of KeyboardLayout, built on one question a backend answers: what a key types.
class TranslatingKeyboardLayout : public KeyboardLayout {
  public:
    std::optional<std::string> keyName(std::uint32_t keyCode) const override;
    std::optional<std::uint16_t> keyCode(std::string_view character,
                                         bool withCommand) const override;
    bool eventMatches(const KeyEvent& event, std::string_view character) const override;

  protected:
    // The text (UTF-8) the key at `keyCode` (a position) types in the layout that can type
    // Latin letters (else in the first layout), with no modifier or with Command's modifier
    // held; absent when the key types nothing.
    virtual std::optional<std::string> translate(std::uint32_t keyCode, bool withCommand) const = 0;
    // Called once before each look-up, so a backend can pick up a changed layout.
    virtual void refresh() const {}
};

} // namespace hollowmere
