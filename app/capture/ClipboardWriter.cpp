#include "app/capture/ClipboardWriter.hpp"

#include "app/capture/ClipMimeData.hpp"
#include "core/input/Hotkey.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace hollowmere {

namespace {

// The Insert key's position.
constexpr std::uint32_t insertKey = 0x72;

} // namespace

ClipboardWriter::ClipboardWriter(Clipboard& clipboard, KeySynthesizer& keys,
                                 const KeyboardLayout& layout, ActiveWindow& windows,
                                 Scheduler& scheduler)
    : clipboard_(clipboard), keys_(keys), layout_(layout), windows_(windows),
      scheduler_(scheduler) {}

ClipboardWriter::~ClipboardWriter() = default;

void ClipboardWriter::write(const ClipPayload& payload) {
    write(std::make_shared<const ClipPayload>(payload));
}

void ClipboardWriter::write(std::shared_ptr<const ClipPayload> payload) {
    last_ = std::move(payload);
    auto forms = std::make_unique<ClipMimeData>(last_);
    lastForms_ = forms.get();
    lastCount_ = clipboard_.write(std::move(forms));
    if (onWrite) {
        onWrite(lastCount_);
    }
}

void ClipboardWriter::replace(const ClipPayload& payload) {
    replace(std::make_shared<const ClipPayload>(payload));
}

void ClipboardWriter::replace(std::shared_ptr<const ClipPayload> payload) {
    if (!lastForms_ || clipboard_.changeCount() != lastCount_ || !clipboard_.formsChangeInPlace()) {
        write(std::move(payload));
        return;
    }
    last_ = std::move(payload);
    lastForms_->replace(last_);
}

bool ClipboardWriter::pasteInto(const std::optional<AppWindow>& target) {
    if (!keys_.isAvailable()) {
        return false;
    }
    auto delay = pasteDelay;
    if (target) {
        const auto front = windows_.current();
        if (!front || front->windowId != target->windowId) {
            windows_.activate(*target);
            delay = activationDelay;
        }
    }
    pending_ = scheduler_.after(
        delay, [this, target] { waitForModifiers(target, std::chrono::milliseconds{0}); });
    return true;
}

void ClipboardWriter::waitForModifiers(std::optional<AppWindow> target,
                                       std::chrono::milliseconds waited) {
    if (keys_.heldModifiers() == 0) {
        pending_.reset();
        postCommandV(target);
        return;
    }
    if (waited >= modifierWaitLimit) {
        pending_.reset();
        return;
    }
    pending_ = scheduler_.after(
        modifierPoll, [this, target, waited] { waitForModifiers(target, waited + modifierPoll); });
}

void ClipboardWriter::postCommandV(const std::optional<AppWindow>& target) {
    // Only over our own entry, still on the clipboard: after any later change (another copy,
    // or the clipboard left without owner) the keystroke would paste something the user did not
    // choose, or crash a target asked to paste from nobody. The change count says so without
    // asking the X server, which could keep the GUI thread waiting behind a slow read.
    if (!last_ || clipboard_.changeCount() != lastCount_) {
        return;
    }
    const PasteChord chord = PasteChord::forApplication(
        target && target->appId ? std::optional<std::string_view>(*target->appId) : std::nullopt);
    if (chord.readsPrimary) {
        QClipboard* system = QGuiApplication::clipboard();
        if (system && system->supportsSelection()) {
            system->setMimeData(new ClipMimeData(last_), QClipboard::Selection);
        }
    }
    if (chord.key == PasteChord::Key::insert) {
        keys_.postKeystroke(insertKey, chord.carbonModifiers);
        return;
    }
    // Looked up each time, so a layout switched since the last paste is followed.
    if (const auto v = layout_.keyCode("v", true)) {
        keys_.postKeystroke(*v, chord.carbonModifiers);
    } else {
        keys_.postCharacterKeystroke(U'v', chord.carbonModifiers);
    }
}

} // namespace hollowmere
