#include "core/input/StepPasteQueue.hpp"

#include <algorithm>

namespace hollowmere {

std::vector<int> StepPasteQueue::collected() const {
    if (const auto* collecting = std::get_if<Collecting>(&state_)) {
        return collecting->digits;
    }
    return {};
}

std::size_t StepPasteQueue::remaining() const {
    if (const auto* armed = std::get_if<Armed>(&state_)) {
        return armed->index < armed->ids.size() ? armed->ids.size() - armed->index : 0;
    }
    return 0;
}

StepPasteQueue::Effects StepPasteQueue::digit(int n) {
    if (n < 1 || n > 9) {
        return {};
    }
    if (std::holds_alternative<Idle>(state_)) {
        state_ = Collecting{{n}};
    } else if (auto* collecting = std::get_if<Collecting>(&state_)) {
        collecting->digits.push_back(n);
    }
    return {};
}

StepPasteQueue::Effects
StepPasteQueue::modifiersReleased(const std::vector<std::int64_t>& visibleIDs) {
    const auto* collecting = std::get_if<Collecting>(&state_);
    if (!collecting) {
        return {};
    }
    std::vector<std::int64_t> picked;
    for (const int d : collecting->digits) {
        if (d >= 1 && static_cast<std::size_t>(d) <= visibleIDs.size()) {
            picked.push_back(visibleIDs[static_cast<std::size_t>(d) - 1]);
        }
    }
    if (picked.empty()) {
        state_ = Idle{};
        return {};
    }
    state_ = Armed{picked, 0, std::nullopt};
    return {Arm{std::move(picked)}};
}

StepPasteQueue::Effects StepPasteQueue::pasteKeyDown() {
    auto* armed = std::get_if<Armed>(&state_);
    if (!armed) {
        return {};
    }
    if (followsReads_) {
        // Every press pastes once its target gets to it, so each one waits for a read of its
        // own: a busy target handling three quick presses reads three times, in order.
        ++token_;
        armed->awaitingRead.push_back(token_);
        return {ScheduleAdvance{token_, readTimeoutMs}};
    }
    // A pending token means the key is repeating or pressed again before the advance: the
    // clipboard still holds the entry that press is pasting, so it must not move on twice.
    if (armed->pendingToken) {
        return {};
    }
    ++token_;
    armed->pendingToken = token_;
    return {ScheduleAdvance{token_, keyUpTimeoutMs}};
}

StepPasteQueue::Effects StepPasteQueue::pasteKeyUp() {
    const auto* armed = std::get_if<Armed>(&state_);
    if (!armed || !armed->pendingToken) {
        return {};
    }
    return {ScheduleAdvance{*armed->pendingToken, keyUpDelayMs}};
}

StepPasteQueue::Effects StepPasteQueue::entryRead() {
    auto* armed = std::get_if<Armed>(&state_);
    if (armed && readsAlone_) {
        return next(*armed);
    }
    // A read no paste keystroke asked for (another program looking at the new entry) changes
    // nothing.
    if (!armed || armed->awaitingRead.empty()) {
        return {};
    }
    armed->awaitingRead.erase(armed->awaitingRead.begin());
    armed->lastReadToken = token_;
    return next(*armed);
}

StepPasteQueue::Effects StepPasteQueue::advance(std::int64_t token) {
    auto* armed = std::get_if<Armed>(&state_);
    if (!armed) {
        return {};
    }
    if (followsReads_) {
        const auto it = std::find(armed->awaitingRead.begin(), armed->awaitingRead.end(), token);
        if (it == armed->awaitingRead.end()) {
            return {};
        }
        armed->awaitingRead.erase(it);
        // The keystroke was never read. If the target has read since it was pressed, that read
        // was this keystroke's paste or a later one's, and the queue has moved on for it;
        // otherwise the keystroke pasted somewhere that does not read, and the queue moves on
        // as it would have without word of reads.
        if (armed->lastReadToken >= token) {
            return {};
        }
        return next(*armed);
    }
    if (armed->pendingToken != token) {
        return {};
    }
    return next(*armed);
}

StepPasteQueue::Effects StepPasteQueue::next(Armed& armed) {
    const std::size_t next = armed.index + 1;
    if (next < armed.ids.size()) {
        armed.index = next;
        armed.pendingToken.reset();
        return {Write{armed.ids[next]}};
    }
    state_ = Idle{};
    return {Finish{}};
}

StepPasteQueue::Effects StepPasteQueue::cancel() {
    if (std::holds_alternative<Armed>(state_)) {
        state_ = Idle{};
        return {Finish{}};
    }
    state_ = Idle{};
    return {};
}

} // namespace hollowmere
