/*
 * Checks StepPasteQueue, a state machine that is Idle, Collecting digits or Armed with a list of
 * item ids. Digits 1 to 9 pick visible rows, and releasing the modifiers arms the queue with the
 * picked ids. Each input method changes the queue and returns Effects (Arm, Write,
 * ScheduleAdvance, Finish) for the caller to carry out. Each accepted paste key-down issues a new
 * token, and only an advance carrying the pending token writes the next id or finishes, so stale
 * timers do nothing. A transition table covers single inputs from hand-built states, and scripted
 * sequences cover whole pastes, including the mode that follows reads.
 */
#include "core/input/StepPasteQueue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace hollowmere {

// Readable failure messages for states and effects.
template <typename T> static void printList(const std::vector<T>& values, std::ostream* os) {
    *os << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        *os << (i ? "," : "") << values[i];
    }
    *os << ']';
}
// These PrintTo overloads sit in the queue's namespace so that googletest finds them by
// argument-dependent lookup when it prints states and effects.
static void PrintTo(const StepPasteQueue::Idle&, std::ostream* os) {
    *os << "idle";
}
static void PrintTo(const StepPasteQueue::Collecting& s, std::ostream* os) {
    *os << "collecting";
    printList(s.digits, os);
}
static void PrintTo(const StepPasteQueue::Armed& s, std::ostream* os) {
    *os << "armed";
    printList(s.ids, os);
    *os << " index " << s.index << " pending ";
    if (s.pendingToken) {
        *os << *s.pendingToken;
    } else {
        *os << "none";
    }
    *os << " awaiting read ";
    printList(s.awaitingRead, os);
    *os << " last read " << s.lastReadToken;
}
static void PrintTo(const StepPasteQueue::Arm& e, std::ostream* os) {
    *os << "arm";
    printList(e.ids, os);
}
static void PrintTo(const StepPasteQueue::Write& e, std::ostream* os) {
    *os << "write " << e.id;
}
static void PrintTo(const StepPasteQueue::ScheduleAdvance& e, std::ostream* os) {
    *os << "scheduleAdvance token " << e.token << " after " << e.delayMs << "ms";
}
static void PrintTo(const StepPasteQueue::Finish&, std::ostream* os) {
    *os << "finish";
}
// Prints the token after the state, because queue equality compares both.
static void PrintTo(const StepPasteQueue& q, std::ostream* os) {
    std::visit([os](const auto& s) { PrintTo(s, os); }, q.state());
    *os << ", token " << q.token();
}

} // namespace hollowmere

using namespace hollowmere;
using Q = StepPasteQueue;
using Ids = std::vector<std::int64_t>;

namespace {

// These builders create a queue directly in a given state and token, skipping the inputs that
// would normally lead there.
Q idle(std::int64_t token = 0) {
    return Q(Q::Idle{}, token);
}
Q collecting(std::vector<int> digits, std::int64_t token = 0) {
    return Q(Q::Collecting{std::move(digits)}, token);
}
// `pending` is the token that an outstanding advance must carry; nullopt means no keystroke is
// awaiting one.
Q armed(Ids ids, std::size_t index, std::optional<std::int64_t> pending, std::int64_t token) {
    return Q(Q::Armed{std::move(ids), index, pending}, token);
}

// Pairs a label for SCOPED_TRACE with the call it names, so a table row can apply any input.
struct Input {
    std::string label;
    std::function<Q::Effects(Q&)> apply;
};
Input digit(int n) {
    return {"digit(" + std::to_string(n) + ")", [n](Q& q) { return q.digit(n); }};
}
Input released(Ids visible) {
    // The label gives only the number of visible rows.
    return {"modifiersReleased(" + std::to_string(visible.size()) + " rows)",
            [visible](Q& q) { return q.modifiersReleased(visible); }};
}
Input keyDown() {
    return {"pasteKeyDown", [](Q& q) { return q.pasteKeyDown(); }};
}
Input keyUp() {
    return {"pasteKeyUp", [](Q& q) { return q.pasteKeyUp(); }};
}
Input advance(std::int64_t t) {
    return {"advance(" + std::to_string(t) + ")", [t](Q& q) { return q.advance(t); }};
}
Input cancel() {
    return {"cancel", [](Q& q) { return q.cancel(); }};
}

// Rows of the panel, top first.
const Ids five{101, 102, 103, 104, 105};
const Ids four{101, 102, 103, 104};
const Ids abc{11, 22, 33};

// One table row: the starting queue, the input applied, and the expected queue and effects.
struct Transition {
    Q before;
    Input input;
    Q after;
    Q::Effects effects;
};

} // namespace

TEST(StepPasteQueueTest, TransitionTable) {
    // armedWaiting sits at index 0 with token 6 pending, so a keystroke is awaiting its advance.
    // armedQuiet sits at index 1 with nothing pending.
    const Q armedWaiting = armed(abc, 0, 6, 6);
    const Q armedQuiet = armed(abc, 1, std::nullopt, 6);
    // The rows show the following rules. Digits are ignored while armed. Digits beyond the visible
    // rows are dropped, and if none remain, releasing returns to idle with no effect. A key-down
    // raises the token, 5 to 6, and schedules the 400 ms fallback, but is ignored while a token is
    // pending. A key-up reschedules the same token at 80 ms. An advance moves the index by one and
    // writes that id, or finishes when none is left. The token survives the return to idle.
    const std::vector<Transition> table{
        // Digits outside 1...9 never count.
        {idle(), digit(0), idle(), {}},
        {collecting({2}), digit(10), collecting({2}), {}},
        {armedQuiet, digit(-1), armedQuiet, {}},
        // Collecting keeps order and repeats.
        {idle(4), digit(1), collecting({1}, 4), {}},
        {idle(), digit(9), collecting({9}), {}},
        {collecting({3, 1}), digit(3), collecting({3, 1, 3}), {}},
        {armedQuiet, digit(2), armedQuiet, {}},
        // Releasing the modifier picks visible rows in the order the digits were pressed.
        {collecting({3, 1, 3}, 2),
         released(five),
         armed({103, 101, 103}, 0, std::nullopt, 2),
         {Q::Arm{{103, 101, 103}}}},
        {collecting({7, 2}), released(four), armed({102}, 0, std::nullopt, 0), {Q::Arm{{102}}}},
        {collecting({4}), released(four), armed({104}, 0, std::nullopt, 0), {Q::Arm{{104}}}},
        {collecting({7}), released(four), idle(), {}},
        {collecting({1}), released({}), idle(), {}},
        {idle(), released(five), idle(), {}},
        {armedQuiet, released(five), armedQuiet, {}},
        // Each accepted key-down issues a new token and a fallback advance.
        {armed(abc, 1, std::nullopt, 5),
         keyDown(),
         armed(abc, 1, 6, 6),
         {Q::ScheduleAdvance{6, 400}}},
        {armedWaiting, keyDown(), armedWaiting, {}},
        // Key-up asks for the quicker advance with the same token.
        {armedWaiting, keyUp(), armedWaiting, {Q::ScheduleAdvance{6, 80}}},
        {armedQuiet, keyUp(), armedQuiet, {}},
        // Only the pending token advances.
        {armedWaiting, advance(6), armed(abc, 1, std::nullopt, 6), {Q::Write{22}}},
        {armed(abc, 1, 7, 7), advance(7), armed(abc, 2, std::nullopt, 7), {Q::Write{33}}},
        {armed(abc, 2, 8, 8), advance(8), idle(8), {Q::Finish{}}},
        {armed({5}, 0, 1, 1), advance(1), idle(1), {Q::Finish{}}},
        {armedWaiting, advance(5), armedWaiting, {}},
        {armedWaiting, advance(7), armedWaiting, {}},
        {armedQuiet, advance(6), armedQuiet, {}},
        // Cancelling.
        {collecting({1, 2}, 3), cancel(), idle(3), {}},
        {armedWaiting, cancel(), idle(6), {Q::Finish{}}},
        {idle(2), cancel(), idle(2), {}},
        // Paste-key inputs mean nothing unless armed.
        {idle(), keyDown(), idle(), {}},
        {idle(), keyUp(), idle(), {}},
        {idle(3), advance(3), idle(3), {}},
        {collecting({1}), keyDown(), collecting({1}), {}},
        {collecting({1}), keyUp(), collecting({1}), {}},
        {collecting({1}, 2), advance(2), collecting({1}, 2), {}},
    };
    // Each row works on a copy of its starting queue, so rows cannot affect one another.
    for (const auto& row : table) {
        Q queue = row.before;
        const auto effects = row.input.apply(queue);
        SCOPED_TRACE(::testing::PrintToString(row.before) + " + " + row.input.label);
        EXPECT_EQ(queue, row.after);
        EXPECT_EQ(effects, row.effects);
    }
}

TEST(StepPasteQueueTest, DerivedValues) {
    // A default queue is idle with token 0. remaining is the number of ids minus the index, so
    // three ids at index 1 leave 2.
    EXPECT_EQ(Q(), idle());
    for (const Q& q : {idle(3), collecting({4, 4})}) {
        EXPECT_FALSE(q.isArmed());
        EXPECT_EQ(q.remaining(), 0u);
    }
    EXPECT_TRUE(idle().collected().empty());
    EXPECT_EQ(collecting({4, 4}).collected(), (std::vector<int>{4, 4}));
    const Q q = armed(abc, 1, 2, 2);
    EXPECT_TRUE(q.isArmed());
    EXPECT_TRUE(q.collected().empty());
    EXPECT_EQ(q.remaining(), 2u);
    // Equality covers the token as well as the state.
    EXPECT_NE(idle(1), idle(2));
}

TEST(StepPasteQueueTest, PastesThreeEntriesOneKeystrokeAtATime) {
    // The first key-down gets token 1 because the default token is 0 and each accepted key-down
    // adds one.
    Q q;
    EXPECT_TRUE(q.digit(2).empty());
    EXPECT_TRUE(q.digit(1).empty());
    EXPECT_TRUE(q.digit(3).empty());
    EXPECT_EQ(q.collected(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(q.modifiersReleased(five), (Q::Effects{Q::Arm{{102, 101, 103}}}));
    EXPECT_EQ(q.remaining(), 3u);

    // A normal press: the key-up's advance wins, the fallback then finds nothing to do.
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{1, Q::keyUpTimeoutMs}}));
    EXPECT_TRUE(q.pasteKeyDown().empty()); // auto-repeat
    EXPECT_EQ(q.pasteKeyUp(), (Q::Effects{Q::ScheduleAdvance{1, Q::keyUpDelayMs}}));
    EXPECT_EQ(q.advance(1), (Q::Effects{Q::Write{101}}));
    EXPECT_TRUE(q.advance(1).empty());
    EXPECT_EQ(q.remaining(), 2u);

    // A key-up that is never reported: the fallback advances alone.
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{2, 400}}));
    EXPECT_TRUE(q.advance(1).empty()); // stale timer of the first press
    EXPECT_EQ(q.advance(2), (Q::Effects{Q::Write{103}}));
    EXPECT_EQ(q.remaining(), 1u);

    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{3, 400}}));
    EXPECT_EQ(q.pasteKeyUp(), (Q::Effects{Q::ScheduleAdvance{3, 80}}));
    EXPECT_EQ(q.advance(3), (Q::Effects{Q::Finish{}}));
    EXPECT_EQ(q, idle(3));
    EXPECT_EQ(q.remaining(), 0u);
    EXPECT_TRUE(q.advance(3).empty());

    // The next step paste keeps counting, so a timer left from this one can never match.
    q.digit(1);
    EXPECT_EQ(q.modifiersReleased(five), (Q::Effects{Q::Arm{{101}}}));
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{4, 400}}));
    EXPECT_TRUE(q.advance(3).empty());
    EXPECT_EQ(q.cancel(), (Q::Effects{Q::Finish{}}));
    EXPECT_EQ(q, idle(4));
}

TEST(StepPasteQueueTest, FollowingReadsEachKeystrokeAdvancesOnItsRead) {
    // In this mode every key-down issues a new token, even while one is pending, and schedules
    // readTimeoutMs. Each entryRead writes the next id, and a later advance for a keystroke
    // already read does nothing.
    Q q;
    q.followReads(true);
    for (int d : {1, 2, 3}) {
        q.digit(d);
    }
    ASSERT_EQ(q.modifiersReleased(five), (Q::Effects{Q::Arm{{101, 102, 103}}}));

    // A busy target: three quick presses, read one after another much later.
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{1, Q::readTimeoutMs}}));
    EXPECT_TRUE(q.pasteKeyUp().empty()) << "the release says nothing about the read";
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{2, Q::readTimeoutMs}}));
    EXPECT_EQ(q.pasteKeyDown(), (Q::Effects{Q::ScheduleAdvance{3, Q::readTimeoutMs}}));
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Write{102}}));
    EXPECT_TRUE(q.advance(1).empty()) << "the read came first";
    EXPECT_EQ(q.remaining(), 2u);
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Write{103}}));
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Finish{}}));
    EXPECT_EQ(q.state(), Q::State{Q::Idle{}});
    EXPECT_TRUE(q.advance(2).empty());
    EXPECT_TRUE(q.entryRead().empty());
}

TEST(StepPasteQueueTest, FollowingReadsAloneEachReadIsAPaste) {
    // With followReadsAlone, entryRead advances with no keystroke at all; the read before any
    // digit has nothing armed to advance.
    Q q;
    q.followReads(true);
    q.followReadsAlone(true);
    EXPECT_TRUE(q.entryRead().empty()) << "nothing armed";
    for (int d : {2, 1}) {
        q.digit(d);
    }
    ASSERT_EQ(q.modifiersReleased(five), (Q::Effects{Q::Arm{{102, 101}}}));
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Write{101}}));
    EXPECT_EQ(q.remaining(), 1u);
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Finish{}}));
    EXPECT_EQ(q.state(), Q::State{Q::Idle{}});
    EXPECT_TRUE(q.entryRead().empty()) << "over: a later read changes nothing";
}

TEST(StepPasteQueueTest, FollowingReadsAKeystrokeNobodyReads) {
    // Digits 1 to 4 arm four ids. A read with no keystroke outstanding does nothing, and a
    // keystroke nobody reads advances through its time-out. After two key-downs and one read,
    // neither time-out advances further, so index 2 leaves 2 remaining.
    Q q;
    q.followReads(true);
    for (int d : {1, 2, 3, 4}) {
        q.digit(d);
    }
    q.modifiersReleased(five);
    EXPECT_TRUE(q.entryRead().empty()) << "a read no keystroke asked for: someone looking";

    // Pasted where nothing reads: the queue moves on after the time-out, as without reads.
    q.pasteKeyDown();
    EXPECT_EQ(q.advance(1), (Q::Effects{Q::Write{102}}));

    // Pressed where nothing reads, then where something does: the one read pasted the entry,
    // and the first keystroke's time-out must not skip the next one.
    q.pasteKeyDown();
    q.pasteKeyDown();
    EXPECT_EQ(q.entryRead(), (Q::Effects{Q::Write{103}}));
    EXPECT_TRUE(q.advance(3).empty());
    EXPECT_TRUE(q.advance(2).empty());
    EXPECT_EQ(q.remaining(), 2u);

    EXPECT_EQ(q.cancel(), (Q::Effects{Q::Finish{}}));
    // Cancelling ends the paste but keeps the follow-reads setting.
    EXPECT_TRUE(q.followsReads()) << "the mode outlives one step paste";
}
