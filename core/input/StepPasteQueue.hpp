#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace hollowmere {

// The decisions of step paste as a pure state machine: the user picks panel rows with digits
// while a modifier is held, releasing it arms the queue, and every paste keystroke in the other
// application moves on to the next entry. No I/O and no timers: each input mutates the queue
// and answers the effects its driver must carry out, in order.
class StepPasteQueue {
  public:
    // Nothing in progress.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // The modifier is held and digits (1 to 9, in order, repeats kept) are being collected.
    struct Collecting {
        std::vector<int> digits;
        bool operator==(const Collecting&) const = default;
    };
    // Entries are being pasted: ids[index] is on the clipboard; pendingToken stamps the paste
    // keystroke whose advance is awaited. When the queue follows reads, awaitingRead holds the
    // tokens of the paste keystrokes no read has answered yet, oldest first, and lastReadToken
    // the token that was the latest when the target last read.
    struct Armed {
        std::vector<std::int64_t> ids;
        std::size_t index = 0;
        std::optional<std::int64_t> pendingToken;
        std::vector<std::int64_t> awaitingRead = {};
        std::int64_t lastReadToken = 0;
        bool operator==(const Armed&) const = default;
    };
    using State = std::variant<Idle, Collecting, Armed>;

    // Put the first id's entry on the clipboard and start watching the paste keystroke.
    struct Arm {
        std::vector<std::int64_t> ids;
        bool operator==(const Arm&) const = default;
    };
    // Put this entry on the clipboard.
    struct Write {
        std::int64_t id = 0;
        bool operator==(const Write&) const = default;
    };
    // After delayMs, on the thread that owns the queue, call advance(token).
    struct ScheduleAdvance {
        std::int64_t token = 0;
        int delayMs = 0;
        bool operator==(const ScheduleAdvance&) const = default;
    };
    // Stop watching the paste keystroke; step paste is over.
    struct Finish {
        bool operator==(const Finish&) const = default;
    };
    using Effect = std::variant<Arm, Write, ScheduleAdvance, Finish>;
    using Effects = std::vector<Effect>;

    // Without word of the target's read: the target application reads the clipboard while
    // handling the key-down, so the next entry goes in shortly after the key is released...
    static constexpr int keyUpDelayMs = 80;
    // ...or at the latest this long after the key-down when no release is reported.
    static constexpr int keyUpTimeoutMs = 400;
    // Following reads: a target busy for longer than this after the key-down is taken for one
    // that does not read the clipboard at all, and the queue moves on without its read.
    static constexpr int readTimeoutMs = 2000;

    StepPasteQueue() = default;
    StepPasteQueue(State state, std::int64_t token) : state_(std::move(state)), token_(token) {}

    // Where the desktop tells when another application reads the clipboard, each paste
    // keystroke advances when the target has read the entry, however long it takes to get to
    // it; otherwise the timers above guess when that has happened.
    void followReads(bool follow) { followsReads_ = follow; }
    bool followsReads() const { return followsReads_; }
    // Where the paste keystroke cannot be watched at all (a desktop that shows no program the
    // keys typed into others) but reads are told, every read of the entry is taken for a paste.
    void followReadsAlone(bool alone) { readsAlone_ = alone; }
    bool followsReadsAlone() const { return readsAlone_; }

    const State& state() const { return state_; }
    // Counts accepted paste key-downs and is never reset, so an advance scheduled for an earlier
    // keystroke (or an earlier step paste) is recognised as stale.
    std::int64_t token() const { return token_; }

    // The digits picked so far while collecting, else empty.
    std::vector<int> collected() const;
    bool isArmed() const { return std::holds_alternative<Armed>(state_); }
    // While armed, the entries not yet replaced on the clipboard (the current one included).
    std::size_t remaining() const;

    // A digit typed with the modifier held; only 1 to 9 count.
    Effects digit(int n);
    // The modifier was released; visibleIDs are the panel's rows, top first. Digit d picks
    // visibleIDs[d - 1]; digits beyond the visible rows are dropped.
    Effects modifiersReleased(const std::vector<std::int64_t>& visibleIDs);
    Effects pasteKeyDown();
    Effects pasteKeyUp();
    // Another application read the entry on the clipboard (following reads only).
    Effects entryRead();
    Effects advance(std::int64_t token);
    Effects cancel();

    bool operator==(const StepPasteQueue&) const = default;

  private:
    // Puts the next entry up, or finishes after the last.
    Effects next(Armed& armed);

    State state_;
    std::int64_t token_ = 0;
    bool followsReads_ = false;
    bool readsAlone_ = false;
};

} // namespace hollowmere
