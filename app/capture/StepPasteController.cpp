#include "app/capture/StepPasteController.hpp"

#include "app/base/AppLog.hpp"
#include "core/input/Hotkey.hpp"

namespace hollowmere {

namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace

StepPasteController::StepPasteController(PayloadLoader load, ClipboardWriter& writer,
                                         Clipboard& clipboard, KeyObserver& observer,
                                         KeySynthesizer& keys, const KeyboardLayout& layout,
                                         Scheduler& scheduler)
    : load_(std::move(load)), writer_(writer), observer_(observer), keys_(keys), layout_(layout),
      scheduler_(scheduler) {
    queue_.followReads(clipboard.reportsReads());
    reads_ = QObject::connect(&clipboard, &Clipboard::contentRead, [this] { contentRead(); });
    observer_.onKey = [this](const ObservedKey& key) { keyObserved(key); };
    observer_.onDisabled = [this] {
        if (observing_) {
            observer_.restart();
        }
    };
}

StepPasteController::~StepPasteController() {
    QObject::disconnect(reads_);
    stopWatching();
    observer_.onKey = nullptr;
    observer_.onDisabled = nullptr;
}

void StepPasteController::digit(int n) {
    handle(queue_.digit(n));
}

bool StepPasteController::modifiersReleased(const std::vector<std::int64_t>& visibleIDs) {
    handle(queue_.modifiersReleased(visibleIDs));
    return queue_.isArmed();
}

void StepPasteController::cancel() {
    handle(queue_.cancel());
}

void StepPasteController::handle(StepPasteQueue::Effects effects) {
    for (auto& effect : effects) {
        std::visit(
            Overloaded{
                [this](const StepPasteQueue::Arm& arm) {
                    writeEntry(arm.ids.front());
                    if (!startWatching()) {
                        qCInfo(lcApp,
                               "step paste: key watching unavailable, leaving first entry on the "
                               "clipboard");
                        (void)queue_.cancel();
                    }
                },
                [this](const StepPasteQueue::Write& write) { writeEntry(write.id, true); },
                [this](const StepPasteQueue::ScheduleAdvance& advance) {
                    const auto id = nextAdvance_++;
                    const auto token = advance.token;
                    advances_[id] = scheduler_.after(std::chrono::milliseconds{advance.delayMs},
                                                     [this, id, token] {
                                                         advances_.erase(id);
                                                         handle(queue_.advance(token));
                                                     });
                },
                [this](const StepPasteQueue::Finish&) {
                    stopWatching();
                    forgetLoads();
                },
            },
            effect);
    }
    if (onChange) {
        onChange();
    }
}

void StepPasteController::writeEntry(std::int64_t id, bool next) {
    wanted_ = Wanted{id, next};
    if (const auto it = loaded_.find(id); it != loaded_.end()) {
        wanted_.reset();
        put(it->second, next);
    } else {
        load(id);
    }
    preloadNext();
}

void StepPasteController::put(std::shared_ptr<const ClipPayload> payload, bool next) {
    // The next entry keeps the clipboard's owner: a target still busy with a keystroke made
    // before this advance reads with that keystroke's time, and must get this entry.
    if (next) {
        writer_.replace(std::move(payload));
        qCDebug(lcApp, "step paste: the next entry is on the clipboard, %zu left",
                queue_.remaining());
    } else {
        writer_.write(std::move(payload));
    }
}

void StepPasteController::load(std::int64_t id) {
    if (loaded_.contains(id) || !loading_.insert(id).second) {
        return;
    }
    load_(id, [self = std::weak_ptr<StepPasteController*>(self_),
               id](std::shared_ptr<const ClipPayload> payload) {
        if (const auto controller = self.lock()) {
            (*controller)->loaded(id, std::move(payload));
        }
    });
}

void StepPasteController::loaded(std::int64_t id, std::shared_ptr<const ClipPayload> payload) {
    if (loading_.erase(id) == 0) {
        return; // asked for by a step paste that is over
    }
    if (wanted_ && wanted_->id == id) {
        const bool next = wanted_->next;
        wanted_.reset();
        // An entry deleted meanwhile, or a store error, skips this write: the clipboard keeps
        // the previous entry and the queue moves on at the next paste.
        if (payload) {
            put(std::move(payload), next);
        }
        return;
    }
    if (payload && queue_.isArmed()) {
        loaded_[id] = std::move(payload);
    }
}

void StepPasteController::preloadNext() {
    // Only the entry after the current one is held ahead: the rest may be large images.
    const auto* armed = std::get_if<StepPasteQueue::Armed>(&queue_.state());
    const std::optional<std::int64_t> next =
        armed && armed->index + 1 < armed->ids.size()
            ? std::optional<std::int64_t>(armed->ids[armed->index + 1])
            : std::nullopt;
    std::erase_if(loaded_, [&](const auto& entry) { return entry.first != next; });
    if (next) {
        load(*next);
    }
}

void StepPasteController::forgetLoads() {
    wanted_.reset();
    loading_.clear();
    loaded_.clear();
}

bool StepPasteController::startWatching() {
    stopWatching();
    if (!keys_.isAvailable()) {
        return false;
    }
    // Looked up each time, so a layout changed since the last step paste is followed.
    pasteKeyCode_ = layout_.keyCode("v", true).value_or(fallbackPasteKey);
    observing_ = observer_.start(pasteKeyCode_);
    // Nobody's keys can be watched here: the target's read of the entry is all there is.
    if (!observing_ && !queue_.followsReads()) {
        return false;
    }
    queue_.followReadsAlone(!observing_);
    watching_ = true;
    if (observing_) {
        watchdog_ = scheduler_.every(watchdogInterval, [this] {
            if (observing_ && !observer_.isEnabled()) {
                observer_.restart();
            }
        });
    }
    expiry_ = scheduler_.after(expiry, [this] { cancel(); });
    return true;
}

void StepPasteController::stopWatching() {
    watchdog_.reset();
    expiry_.reset();
    // Advances still pending carry tokens the queue has used up; they would do nothing.
    advances_.clear();
    readSettle_.reset();
    if (observing_) {
        observer_.stop();
        observing_ = false;
    }
    watching_ = false;
}

void StepPasteController::keyObserved(const ObservedKey& key) {
    // Our own keystrokes (a paste chosen in the panel) must not move the queue on.
    if (!watching_ || key.keyCode != pasteKeyCode_ || key.isOwn) {
        return;
    }
    if (key.isDown) {
        // Ctrl+V, also with Shift (terminals) or Alt; not with Super, and not the repeats of a
        // key held down.
        const bool ctrl = key.carbonModifiers & Hotkey::cmdKey;
        const bool super = key.carbonModifiers & Hotkey::controlKey;
        if (ctrl && !super && !key.isRepeat) {
            handle(queue_.pasteKeyDown());
        }
    } else {
        handle(queue_.pasteKeyUp());
    }
}

void StepPasteController::contentRead() {
    // While the current entry is still being loaded, the clipboard holds the one before it: a
    // read of that is not the read of the current entry.
    if (!watching_ || wanted_) {
        return;
    }
    readSettle_ = scheduler_.after(readSettle, [this] {
        readSettle_.reset();
        handle(queue_.entryRead());
    });
}

} // namespace hollowmere
