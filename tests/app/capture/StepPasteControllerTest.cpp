/*
 * Tests the paste-in-steps controller. The user picks entries with digits and releases the
 * modifier. The first entry then goes on the clipboard, and each user paste moves the next entry
 * in, whether the paste is seen through the watched paste key or through reported clipboard reads.
 * The fixture loads entries through a lambda over an id-to-payload map, and can hold the load
 * callbacks to answer them late. The remaining collaborators are fakes, and scheduler.advance
 * fires every timer. The timers tested are the 80 ms after release, the 400 ms fallback, read
 * settling and time-out, the 15-minute expiry and the 1 s observer watchdog.
 */
#include "app/capture/StepPasteController.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeKeyObserver.hpp"
#include "app/platform/fake/FakeKeySynthesizer.hpp"
#include "app/platform/fake/FakeKeyboardLayout.hpp"
#include "app/platform/fake/FakeScheduler.hpp"
#include "core/input/Hotkey.hpp"
#include "tests/app/support/AppLog.hpp"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace hollowmere {
namespace {

using namespace std::chrono_literals;

// 9 is the key code that types "v" on the default fake layout, and it is the code the writer
// posts.
constexpr std::uint32_t vKey = 9;
constexpr std::uint32_t ctrl = Hotkey::cmdKey;

class StepPasteControllerTest : public ::testing::Test {
  protected:
    // Creates five entries, "entry 1" to "entry 5". Linking the synthesizer to the observer lets
    // posted keystrokes reach it as the app's own events.
    StepPasteControllerTest() {
        for (std::int64_t id = 1; id <= 5; ++id) {
            entries[id] = ClipPayload::fromText("entry " + std::to_string(id));
        }
        keys.observer = &observer;
        controller = makeController();
        controller->onChange = [this] { ++changes; };
    }

    // Each load request is recorded. With holdLoads the callback is stored for answer(); otherwise
    // it is answered at once, inside the request. Tests that change the clipboard's read reporting
    // rebuild the controller through this.
    std::unique_ptr<StepPasteController> makeController() {
        return std::make_unique<StepPasteController>(
            [this](std::int64_t id, StepPasteController::Loaded done) {
                loads.push_back(id);
                if (holdLoads) {
                    held.emplace_back(id, std::move(done));
                } else {
                    done(find(id));
                }
            },
            writer, clipboard, observer, keys, layout, scheduler);
    }

    // What the history answers for an id: nothing for a gone or unreadable entry.
    std::shared_ptr<const ClipPayload> find(std::int64_t id) const {
        const auto it = entries.find(id);
        // failingID stands for an unreadable entry and a missing id for a gone one; both answer
        // nullptr.
        if (id == failingID || it == entries.end()) {
            return nullptr;
        }
        return std::make_shared<const ClipPayload>(it->second);
    }
    // Answers the held load of `id`, as the history's thread would, late.
    void answer(std::int64_t id) {
        // Finds the first held load for this id, and fails the test if none is waiting.
        const auto it = std::find_if(held.begin(), held.end(),
                                     [&](const auto& load) { return load.first == id; });
        ASSERT_NE(it, held.end()) << "no load of " << id << " is waiting";
        // The callback is moved out and erased before it runs, because it may request the next
        // load. That would push onto held while an iterator into it is still in use.
        auto done = std::move(it->second);
        held.erase(it);
        done(find(id));
    }

    // Picks rows with digits, as the panel does, and releases the modifier.
    bool arm(std::vector<int> digits, std::vector<std::int64_t> rows = {1, 2, 3, 4, 5}) {
        for (int d : digits) {
            controller->digit(d);
        }
        return controller->modifiersReleased(rows);
    }

    std::string onClipboard() const {
        const QMimeData* data = clipboard.written();
        // "(not ours)" marks a clipboard that holds no write of the writer's.
        return data ? data->data("text/plain").toStdString() : std::string("(not ours)");
    }

    void press(std::uint32_t modifiers = ctrl, bool repeat = false) {
        // The first four fields are key down, key code, modifiers and auto-repeat.
        observer.report({true, vKey, modifiers, repeat, false});
    }
    void release(std::uint32_t modifiers = ctrl) {
        observer.report({false, vKey, modifiers, false, false});
    }

    std::map<std::int64_t, ClipPayload> entries;
    // -1 matches none of the ids 1 to 5, so every load succeeds by default.
    std::int64_t failingID = -1;
    // Loads asked for, in order; with holdLoads they wait until answer().
    std::vector<std::int64_t> loads;
    bool holdLoads = false;
    std::vector<std::pair<std::int64_t, StepPasteController::Loaded>> held;
    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeKeyObserver observer;
    FakeKeyboardLayout layout;
    FakeActiveWindow windows;
    FakeScheduler scheduler;
    // Members are destroyed in reverse order, so the controller goes before the writer and fakes
    // it references.
    ClipboardWriter writer{clipboard, keys, layout, windows, scheduler};
    std::unique_ptr<StepPasteController> controller;
    int changes = 0;
};

// Arming {3, 1} writes entry 3 and counts 2 remaining, the current entry included. The advance
// comes 80 ms after the release, not at the press. The next entry replaces the first one in place,
// so the write count stays 1.
TEST_F(StepPasteControllerTest, EachPasteKeystrokePutsTheNextEntryOnTheClipboard) {
    ASSERT_TRUE(arm({3, 1}));
    EXPECT_EQ(onClipboard(), "entry 3");
    EXPECT_EQ(observer.watched, vKey);
    EXPECT_EQ(controller->queue().remaining(), 2u);

    press();
    scheduler.advance(300ms); // held down for a while: nothing until it is released
    EXPECT_EQ(onClipboard(), "entry 3");
    release();
    scheduler.advance(79ms);
    EXPECT_EQ(onClipboard(), "entry 3");
    scheduler.advance(1ms);
    EXPECT_EQ(onClipboard(), "entry 1");
    EXPECT_EQ(controller->queue().remaining(), 1u);
    EXPECT_EQ(clipboard.writeCount(), 1) << "the next entry takes the first one's place";

    scheduler.advance(1s); // the 400 ms fallback of the same keystroke does nothing
    EXPECT_EQ(controller->queue().remaining(), 1u);

    press();
    release();
    scheduler.advance(80ms);
    EXPECT_FALSE(controller->queue().isArmed());
    EXPECT_FALSE(controller->isWatching());
    EXPECT_FALSE(observer.watched) << "the observer stops after the last entry";
    EXPECT_EQ(scheduler.pending(), 0u) << "watchdog, expiry and advances are all gone";
    EXPECT_EQ(onClipboard(), "entry 1") << "the last entry stays for the last paste";
}

// With read reporting, a keystroke alone does not advance, even after 1 s. Two reads close
// together make one advance after readSettle. A read with no keystroke before it is ignored. A
// keystroke with no read advances after readTimeoutMs.
TEST_F(StepPasteControllerTest, WhereReadsAreReportedEachPasteWaitsForItsRead) {
    clipboard.setReportsReads(true);
    controller.reset(); // it lets go of the observer
    controller = makeController();
    ASSERT_TRUE(arm({1, 2, 3}));

    // A busy target reads long after the keystroke; the key timers would have moved on.
    press();
    release();
    scheduler.advance(1s);
    EXPECT_EQ(onClipboard(), "entry 1");
    clipboard.readByAnotherApplication();
    clipboard.readByAnotherApplication(); // a second form for the same paste
    scheduler.advance(StepPasteController::readSettle - 1ms);
    EXPECT_EQ(onClipboard(), "entry 1");
    scheduler.advance(1ms);
    EXPECT_EQ(onClipboard(), "entry 2");
    scheduler.advance(2s); // the keystroke's time-out: it was read, nothing more happens
    EXPECT_EQ(onClipboard(), "entry 2");

    // Someone else looking at the entry is no paste.
    clipboard.readByAnotherApplication();
    scheduler.advance(100ms);
    EXPECT_EQ(onClipboard(), "entry 2");

    // A keystroke nobody reads: the queue moves on after the time-out.
    press();
    release();
    scheduler.advance(std::chrono::milliseconds(StepPasteQueue::readTimeoutMs - 1));
    EXPECT_EQ(onClipboard(), "entry 2");
    scheduler.advance(1ms);
    EXPECT_EQ(onClipboard(), "entry 3");
    EXPECT_EQ(clipboard.writeCount(), 1) << "the entries took the first one's place";
}

// Here isWatching is true but isObserving is false: reads alone drive the queue. Every settled
// read group advances it by one, and each advance makes a fresh offer.
TEST_F(StepPasteControllerTest, WhereNoKeyCanBeWatchedEachReadIsAPaste) {
    // Wayland: reads are reported, keys are not, and readers keep what an offer gave them.
    clipboard.setReportsReads(true);
    clipboard.changesInPlace = false;
    observer.available = false;
    controller.reset();
    controller = makeController();
    ASSERT_TRUE(arm({2, 1, 3}));
    EXPECT_TRUE(controller->isWatching());
    EXPECT_FALSE(controller->isObserving());
    EXPECT_EQ(onClipboard(), "entry 2");

    clipboard.readByAnotherApplication();
    clipboard.readByAnotherApplication(); // a second form for the same paste
    scheduler.advance(StepPasteController::readSettle);
    EXPECT_EQ(onClipboard(), "entry 1");
    EXPECT_EQ(clipboard.writeCount(), 2) << "a new offer, or the target pastes entry 2 again";

    clipboard.readByAnotherApplication();
    scheduler.advance(StepPasteController::readSettle);
    EXPECT_EQ(onClipboard(), "entry 3");
    clipboard.readByAnotherApplication();
    scheduler.advance(StepPasteController::readSettle);
    EXPECT_FALSE(controller->queue().isArmed());
    EXPECT_FALSE(controller->isWatching());
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(onClipboard(), "entry 3") << "the last entry stays for the last paste";
}

// holdLoads is set after the controller is built, so the held callbacks include entry 1's load.
// Reads that arrive while entry 2 is still loading do not advance the queue. Entry 2 goes in only
// when its load is answered.
TEST_F(StepPasteControllerTest, AReadWhileTheNextEntryIsLoadingIsNotItsRead) {
    clipboard.setReportsReads(true);
    controller.reset();
    controller = makeController();
    holdLoads = true;
    ASSERT_TRUE(arm({1, 2, 3}));
    answer(1);
    press();
    release();
    clipboard.readByAnotherApplication();
    scheduler.advance(StepPasteController::readSettle);
    EXPECT_EQ(controller->queue().remaining(), 2u);
    EXPECT_EQ(onClipboard(), "entry 1") << "entry 2 is still on its way";

    // Pasted again at once, the clipboard still holds entry 1: reading it does not paste
    // entry 2.
    press();
    release();
    clipboard.readByAnotherApplication();
    scheduler.advance(StepPasteController::readSettle);
    EXPECT_EQ(controller->queue().remaining(), 2u);
    answer(2);
    EXPECT_EQ(onClipboard(), "entry 2");
}

// A press with no release advances 400 ms after the press.
TEST_F(StepPasteControllerTest, AdvancesWithoutAReleaseAfterTheTimeout) {
    ASSERT_TRUE(arm({1, 2}));
    press();
    scheduler.advance(399ms);
    EXPECT_EQ(onClipboard(), "entry 1");
    scheduler.advance(1ms);
    EXPECT_EQ(onClipboard(), "entry 2");
}

// The rows run in sequence on one four-entry queue, 500 ms apart. The two counting rows use two
// steps and leave it armed. Ctrl must be held. Extra Shift or Alt still counts, but the modifier
// the row calls Super does not.
TEST_F(StepPasteControllerTest, OnlyTheUsersCtrlVCounts) {
    ASSERT_TRUE(arm({1, 2, 3, 4}));
    struct Case {
        const char* what;
        std::uint32_t modifiers;
        bool advances;
    };
    const Case cases[] = {
        {"V alone", 0, false},
        {"Super+Ctrl+V", ctrl | Hotkey::controlKey, false},
        {"Alt+V", Hotkey::optionKey, false},
        {"Ctrl+Shift+V, the terminal paste", ctrl | Hotkey::shiftKey, true},
        {"Ctrl+Alt+V", ctrl | Hotkey::optionKey, true},
    };
    std::size_t remaining = controller->queue().remaining();
    for (const auto& c : cases) {
        press(c.modifiers);
        release(c.modifiers);
        scheduler.advance(500ms);
        if (c.advances) {
            --remaining;
        }
        EXPECT_EQ(controller->queue().remaining(), remaining) << c.what;
    }
}

// Thirty repeats 40 ms apart hold the key about 1.2 s, past the 400 ms fallback and through the
// release, yet the queue moves one step.
TEST_F(StepPasteControllerTest, HoldingCtrlVDownAdvancesOnce) {
    ASSERT_TRUE(arm({1, 2, 3}));
    press();
    for (int i = 0; i < 30; ++i) {
        scheduler.advance(40ms);
        press(ctrl, true);
    }
    release();
    scheduler.advance(1s);
    EXPECT_EQ(onClipboard(), "entry 2");
    EXPECT_EQ(controller->queue().remaining(), 2u);
}

// The writer's own Ctrl+V reaches the observer through the link set up in the constructor, but it
// does not count as the user's paste.
TEST_F(StepPasteControllerTest, OwnSyntheticPasteDoesNotAdvance) {
    ASSERT_TRUE(arm({1, 2}));
    writer.postCommandV(std::nullopt); // reaches the observer as own events
    ASSERT_EQ(keys.posted.size(), 1u);
    scheduler.advance(1s);
    EXPECT_EQ(controller->queue().remaining(), 2u);
    EXPECT_EQ(onClipboard(), "entry 1");
}

// The same controller is armed once per kind of missing capability. Each time, arming fails, the
// first entry is still written, nothing is left armed or scheduled, and one log line is kept.
TEST_F(StepPasteControllerTest, WithoutAnObserverTheFirstEntryStays) {
    test::AppLog log(test::AppLog::Kept::every);
    for (const bool synthetic : {false, true}) {
        SCOPED_TRACE(synthetic ? "no key observation" : "no synthetic input");
        observer.available = synthetic;
        keys.available = !synthetic;
        changes = 0;
        EXPECT_FALSE(arm({2, 3}));
        EXPECT_EQ(onClipboard(), "entry 2");
        EXPECT_FALSE(controller->queue().isArmed());
        EXPECT_FALSE(controller->isWatching());
        EXPECT_EQ(scheduler.pending(), 0u);
        EXPECT_EQ(changes, 3); // two digits and the release
    }
    EXPECT_EQ(log.lines(),
              std::vector<std::string>(
                  2, "step paste: key watching unavailable, leaving first entry on the "
                     "clipboard"));
}

// At 899 s the queue is still armed. At 900 s, fifteen minutes, it ends with one change notice.
TEST_F(StepPasteControllerTest, ExpiresAfterFifteenMinutes) {
    ASSERT_TRUE(arm({1, 2}));
    changes = 0;
    scheduler.advance(899s);
    EXPECT_TRUE(controller->queue().isArmed());
    scheduler.advance(1s);
    EXPECT_FALSE(controller->queue().isArmed());
    EXPECT_EQ(controller->queue().remaining(), 0u);
    EXPECT_FALSE(observer.watched);
    EXPECT_EQ(changes, 1) << "the tray hears of it";
    EXPECT_EQ(scheduler.pending(), 0u);
}

// A reported failure restarts the observer at once. A silent one is caught by the watchdog at
// exactly 1000 ms, and key pastes work again afterwards.
TEST_F(StepPasteControllerTest, BrokenObserverIsBroughtBack) {
    ASSERT_TRUE(arm({1, 2, 3}));
    observer.fail(true); // reports its failure
    EXPECT_EQ(observer.restarts, 1);
    EXPECT_TRUE(observer.isEnabled());

    observer.fail(false); // breaks silently: the watchdog notices within a second
    scheduler.advance(999ms);
    EXPECT_EQ(observer.restarts, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(observer.restarts, 2);
    press();
    release();
    scheduler.advance(80ms);
    EXPECT_EQ(onClipboard(), "entry 2");
}

// Entry 2 is gone and entry 3 fails to load. Two pastes leave entry 1 in place and the third
// brings entry 4, so neither entry is ever written.
TEST_F(StepPasteControllerTest, EntriesThatCannotBeLoadedAreSkipped) {
    entries.erase(2);
    failingID = 3;
    ASSERT_TRUE(arm({1, 2, 3, 4}));
    for (int paste = 0; paste < 2; ++paste) {
        press();
        release();
        scheduler.advance(80ms);
        EXPECT_EQ(onClipboard(), "entry 1");
    }
    press();
    release();
    scheduler.advance(80ms);
    EXPECT_EQ(onClipboard(), "entry 4");
}

// Arming requests the first entry and the one after it. The entry loaded ahead waits for its turn.
// Each advance then requests the next entry, so every entry is loaded only once.
TEST_F(StepPasteControllerTest, TheNextEntryIsLoadedAheadSoAnAdvanceIsInstant) {
    holdLoads = true;
    ASSERT_TRUE(arm({1, 3, 2}));
    EXPECT_EQ(loads, (std::vector<std::int64_t>{1, 3})) << "the first, and the one after it";
    EXPECT_EQ(clipboard.writeCount(), 0) << "nothing is written before the entry is loaded";
    answer(3);
    EXPECT_EQ(clipboard.writeCount(), 0) << "an entry loaded ahead waits for its turn";
    answer(1);
    EXPECT_EQ(onClipboard(), "entry 1");

    press();
    release();
    scheduler.advance(80ms);
    EXPECT_EQ(onClipboard(), "entry 3") << "written at the advance, without waiting for a load";
    EXPECT_EQ(loads, (std::vector<std::int64_t>{1, 3, 2}));

    // The user pastes again before the last entry has arrived: it goes in when it does.
    press();
    release();
    scheduler.advance(80ms);
    EXPECT_EQ(onClipboard(), "entry 3");
    answer(2);
    EXPECT_EQ(onClipboard(), "entry 2");
    EXPECT_EQ(loads.size(), 3u) << "each entry is loaded once";
}

// Loads answered after cancel write nothing. Without an observer, arm fails but the first entry is
// written when its load arrives. Once the controller is destroyed, its late answer leaves the
// clipboard unchanged.
TEST_F(StepPasteControllerTest, ALoadThatArrivesAfterTheEndWritesNothing) {
    holdLoads = true;
    ASSERT_TRUE(arm({1, 2}));
    controller->cancel(); // another application copied meanwhile
    answer(1);
    answer(2);
    EXPECT_EQ(clipboard.writeCount(), 0) << "the other application's copy must stay";

    // Without an observer arming only writes the first entry, also when it arrives late.
    observer.available = false;
    EXPECT_FALSE(arm({2, 3}));
    answer(2);
    EXPECT_EQ(onClipboard(), "entry 2");

    observer.available = true;
    ASSERT_TRUE(arm({4, 5}));
    controller.reset();
    answer(4); // the history answers after the controller is gone
    EXPECT_EQ(onClipboard(), "entry 2");
}

// The paste key is looked up from the layout again at each arm. The change shows both in
// pasteKeyCode and in the key being watched.
TEST_F(StepPasteControllerTest, LayoutChangeIsPickedUpByTheNextStepPaste) {
    ASSERT_TRUE(arm({1}));
    EXPECT_EQ(controller->pasteKeyCode(), vKey);
    controller->cancel();
    layout.keys[0x09] = {"k", "k"}; // Dvorak puts "v" on the "." position
    layout.keys[0x2F] = {"v", "v"};
    ASSERT_TRUE(arm({1, 2}));
    EXPECT_EQ(controller->pasteKeyCode(), 0x2Fu);
    EXPECT_EQ(observer.watched, 0x2Fu);
}

// Cancelling with the key still down stops the advance, the observer and every timer.
TEST_F(StepPasteControllerTest, CancelEndsEverything) {
    ASSERT_TRUE(arm({1, 2}));
    press();
    controller->cancel();
    scheduler.advance(1s);
    EXPECT_EQ(onClipboard(), "entry 1");
    EXPECT_FALSE(observer.watched);
    EXPECT_EQ(scheduler.pending(), 0u);
}

// Destroying the controller drops its scheduled tasks and clears the observer's key callback.
TEST_F(StepPasteControllerTest, PendingTimersDieWithTheController) {
    ASSERT_TRUE(arm({1, 2}));
    press();
    controller.reset();
    scheduler.advance(1h); // nothing left to run into a destroyed controller
    EXPECT_EQ(onClipboard(), "entry 1");
    EXPECT_FALSE(observer.onKey);
}

} // namespace
} // namespace hollowmere
