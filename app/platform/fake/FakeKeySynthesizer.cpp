/*
 * Records every requested keystroke in posted; key-code keystrokes are also echoed to the linked
 * observer as a press followed by a release.
 */
#include "app/platform/fake/FakeKeySynthesizer.hpp"

#include "app/platform/fake/FakeKeyObserver.hpp"

namespace hollowmere {

void FakeKeySynthesizer::postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    posted.push_back({keyCode, 0, carbonModifiers});
    if (observer) {
        observer->report({true, keyCode, carbonModifiers, false, true});
        observer->report({false, keyCode, carbonModifiers, false, true});
    }
}

void FakeKeySynthesizer::postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) {
    // Character keystrokes are only recorded, never reported to the observer.
    posted.push_back({std::nullopt, character, carbonModifiers});
}

} // namespace hollowmere
