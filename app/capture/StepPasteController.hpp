#pragma once

#include "app/capture/ClipboardWriter.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/KeyObserver.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/Scheduler.hpp"
#include "core/input/KeyboardLayout.hpp"
#include "core/input/StepPasteQueue.hpp"
#include "core/store/ClipPayload.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QMetaObject>

namespace hollowmere {

// Runs step paste: feeds the queue with the panel's digits, with the user's own paste
// keystrokes, seen system-wide by the key observer, and with the reads of the entry on the
// clipboard, and carries out what the queue answers (clipboard writes, delayed advances,
// starting and stopping the observer). It never types anything itself: the user's Ctrl+V
// reaches the target unchanged, and the target pastes what is on the clipboard when it reads
// it, which on X11 is after it handled the keystroke: where the clipboard reports reads, the
// next entry goes up only once the target has read the current one. Where no key can be
// watched but reads are reported (Wayland), each read is taken for a paste. GUI thread.
class StepPasteController {
  public:
    // What a load answers: the full entry, or null when it is gone or cannot be read.
    using Loaded = std::function<void(std::shared_ptr<const ClipPayload>)>;
    // Loads the full entry for an id off the GUI thread (an image may take a while) and answers
    // on the GUI thread.
    using PayloadLoader = std::function<void(std::int64_t id, Loaded done)>;

    static constexpr std::chrono::milliseconds watchdogInterval{1000};
    // One paste may read several forms, one after another: the next entry goes up once reads
    // have stopped for this long.
    static constexpr std::chrono::milliseconds readSettle{20};
    static constexpr std::chrono::seconds expiry{900};
    // Position of the V key of an ANSI keyboard, when no key of the layout types "v".
    static constexpr std::uint32_t fallbackPasteKey = 9;

    StepPasteController(PayloadLoader load, ClipboardWriter& writer, Clipboard& clipboard,
                        KeyObserver& observer, KeySynthesizer& keys, const KeyboardLayout& layout,
                        Scheduler& scheduler);
    ~StepPasteController();
    StepPasteController(const StepPasteController&) = delete;
    StepPasteController& operator=(const StepPasteController&) = delete;

    // A digit typed in the panel with the step-paste modifier held.
    void digit(int n);
    // The modifier was released in the panel; visibleIDs are its first rows as shown. True when
    // step paste is now armed (the panel then closes).
    bool modifiersReleased(const std::vector<std::int64_t>& visibleIDs);
    // Ends step paste (menu command, panel, foreign clipboard change, expiry).
    void cancel();

    const StepPasteQueue& queue() const { return queue_; }
    // The key watched for the paste keystroke while armed.
    std::uint32_t pasteKeyCode() const { return pasteKeyCode_; }
    // Step paste is following pastes: the observer or the reads alone, and the timers.
    bool isWatching() const { return watching_; }
    // The paste keystroke is watched by the key observer (not reads alone).
    bool isObserving() const { return observing_; }

    // Called after every handled input; the tray shows what remains.
    std::function<void()> onChange;

  private:
    void handle(StepPasteQueue::Effects effects);
    // Puts the entry on the clipboard as soon as it is loaded, and loads the one after it.
    // next: an entry after the first, which takes the first one's place.
    void writeEntry(std::int64_t id, bool next = false);
    void put(std::shared_ptr<const ClipPayload> payload, bool next);
    void load(std::int64_t id);
    void loaded(std::int64_t id, std::shared_ptr<const ClipPayload> payload);
    void preloadNext();
    // Step paste is over: a write still waiting for its entry must not happen any more.
    void forgetLoads();
    bool startWatching();
    void stopWatching();
    void keyObserved(const ObservedKey& key);
    void contentRead();

    PayloadLoader load_;
    ClipboardWriter& writer_;
    KeyObserver& observer_;
    KeySynthesizer& keys_;
    const KeyboardLayout& layout_;
    Scheduler& scheduler_;

    StepPasteQueue queue_;
    std::uint32_t pasteKeyCode_ = fallbackPasteKey;
    bool watching_ = false;
    bool observing_ = false;
    std::unique_ptr<Scheduler::Timer> watchdog_;
    std::unique_ptr<Scheduler::Timer> expiry_;
    // Scheduled advances; destroying the controller cancels them.
    std::map<std::uint64_t, std::unique_ptr<Scheduler::Timer>> advances_;
    std::uint64_t nextAdvance_ = 0;
    // Restarted by every read; when it fires, the reads so far count as one.
    std::unique_ptr<Scheduler::Timer> readSettle_;
    QMetaObject::Connection reads_;

    // The entry to write as soon as its load answers.
    struct Wanted {
        std::int64_t id = 0;
        bool next = false;
    };
    std::optional<Wanted> wanted_;
    // Loads asked for and not answered yet, and entries loaded ahead.
    std::set<std::int64_t> loading_;
    std::map<std::int64_t, std::shared_ptr<const ClipPayload>> loaded_;
    // Answers of loads that come back after the controller is gone find it expired.
    std::shared_ptr<StepPasteController*> self_ = std::make_shared<StepPasteController*>(this);
};

} // namespace hollowmere
