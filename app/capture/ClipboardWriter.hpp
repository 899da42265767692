#pragma once

#include "app/capture/PasteChord.hpp"
#include "app/platform/ActiveWindow.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/Scheduler.hpp"
#include "core/input/KeyboardLayout.hpp"
#include "core/store/ClipPayload.hpp"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hollowmere {

class ClipMimeData;

// Puts history entries back on the clipboard and pastes them into the application in front by
// making up its paste keystroke. GUI thread.
class ClipboardWriter {
  public:
    // Before the keystroke: time for the panel to go away, or for the target to come forward
    // when it had to be activated.
    static constexpr std::chrono::milliseconds pasteDelay{50};
    static constexpr std::chrono::milliseconds activationDelay{250};
    // The keystroke waits for the user to let go of the modifiers (those of the shortcut that
    // chose the entry, say): with Alt still down the target would see Ctrl+Alt+V and paste
    // nothing. It gives up after the limit; the entry stays on the clipboard.
    static constexpr std::chrono::milliseconds modifierPoll{20};
    static constexpr std::chrono::milliseconds modifierWaitLimit{2000};

    ClipboardWriter(Clipboard& clipboard, KeySynthesizer& keys, const KeyboardLayout& layout,
                    ActiveWindow& windows, Scheduler& scheduler);
    ~ClipboardWriter();
    ClipboardWriter(const ClipboardWriter&) = delete;
    ClipboardWriter& operator=(const ClipboardWriter&) = delete;

    // Called after every write with the clipboard's change count that includes it.
    std::function<void(std::int64_t)> onWrite;

    // Replaces the clipboard's content with the entry, in every form it has.
    void write(const ClipPayload& payload);
    // The same without copying the content (an image may be hundreds of megabytes).
    void write(std::shared_ptr<const ClipPayload> payload);
    // The same, for the next entry of a run of pastes: while this writer's last write is still
    // on the clipboard, the entry takes its place without taking the clipboard anew (no change,
    // no onWrite). An X11 owner refuses requests stamped before it took the clipboard, so a busy
    // application reading for a keystroke made before this call still gets the entry. Where
    // readers keep what they were once given (Wayland), the entry is written anew instead.
    void replace(const ClipPayload& payload);
    void replace(std::shared_ptr<const ClipPayload> payload);

    // Schedules the paste keystroke for `target` (the application that was in front; absent:
    // whatever is in front then), bringing it forward first when it is not. False, doing
    // nothing, when made-up keystrokes cannot reach other applications.
    bool pasteInto(const std::optional<AppWindow>& target);

    // Posts the paste keystroke of `target` now: Ctrl+V on the key that types "v", or the chord
    // its application pastes with. Nothing unless this writer's entry is on the clipboard: a
    // paste keystroke over an empty clipboard crashes some applications.
    void postCommandV(const std::optional<AppWindow>& target);

  private:
    void waitForModifiers(std::optional<AppWindow> target, std::chrono::milliseconds waited);

    Clipboard& clipboard_;
    KeySynthesizer& keys_;
    const KeyboardLayout& layout_;
    ActiveWindow& windows_;
    Scheduler& scheduler_;
    std::shared_ptr<const ClipPayload> last_;
    std::int64_t lastCount_ = -1;
    // The forms of the last write, while the clipboard keeps them.
    QPointer<ClipMimeData> lastForms_;
    std::unique_ptr<Scheduler::Timer> pending_;
};

} // namespace hollowmere
