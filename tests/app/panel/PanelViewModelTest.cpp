// The panel's view model against a real temporary history.
#include "app/panel/PanelViewModel.hpp"

#include "core/analysis/ImageCodec.hpp"
#include "tests/app/panel/PanelTestSupport.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace hollowmere {
namespace {

using test::waitUntil;

// The fixture gives each test one temporary history, plus a view model over it. Only the delete
// action is supplied: it records the id and holds back the reply in `answers`, so a test decides
// when the history answers. The two empty actions mean pins and restores are not used here.
class PanelViewModelTest : public ::testing::Test {
  protected:
    // Entries are added oldest first, so "entry count" is the newest, and the checks below find it
    // first in the rows.
    void fill(int count) {
        for (int i = 1; i <= count; ++i)
            history.addText("entry " + std::to_string(i));
    }
    // A fresh opening, as the panel does it; true once its first page is there.
    bool open() {
        // reset starts loading asynchronously, and pending() stays true until the first page is
        // there. The result feeds ASSERT_TRUE, so a page that never comes fails the test.
        model.reset();
        return waitUntil([&] { return !model.pending(); });
    }
    bool previewOf(std::int64_t id) {
        // Previews arrive asynchronously. This waits for a preview of this id, not just any
        // preview.
        return waitUntil([&] { return model.preview() && model.preview()->item.id == id; });
    }

    test::TempHistory history;
    std::vector<std::int64_t> deletedIds;
    // Answers to deletions, held back until the test gives them.
    std::vector<std::function<void()>> answers;
    PanelViewModel model{history.directory(),
                         PanelViewModel::HistoryActions{
                             [this](std::int64_t id, auto answer) {
                                 deletedIds.push_back(id);
                                 // Each held-back reply answers with an empty optional.
                                 answers.push_back([answer] { answer(std::nullopt); });
                             },
                             {},
                             {}}};
};

// A page holds 60 rows, and only a full page asks for more. With 59 entries nothing is fetched.
// With exactly 60 a fetch runs and finds nothing. With 61 it adds the one oldest row.
TEST_F(PanelViewModelTest, FirstPageHoldsSixtyAndOnlyAFullPageHasMore) {
    struct Case {
        int entries;
        std::size_t firstPage;
        std::size_t afterLoadMore;
    };
    for (const Case c : {Case{59, 59, 59}, Case{60, 60, 60}, Case{61, 60, 61}}) {
        SCOPED_TRACE(c.entries);
        // Each case needs its own history, since the fixture's history would mix in other entries.
        test::TempHistory local;
        for (int i = 1; i <= c.entries; ++i)
            local.addText("entry " + std::to_string(i));
        PanelViewModel m(local.directory(), {});
        m.reset();
        ASSERT_TRUE(waitUntil([&] { return !m.pending(); }));
        EXPECT_EQ(m.rows().size(), c.firstPage);
        EXPECT_EQ(m.rows().front().preview, "entry " + std::to_string(c.entries));
        m.loadMore();
        // With no continuation nothing is fetched at all.
        EXPECT_EQ(m.loadingMore(), c.entries >= 60);
        ASSERT_TRUE(waitUntil([&] { return !m.loadingMore(); }));
        EXPECT_EQ(m.rows().size(), c.afterLoadMore);
    }
}

// With 60 rows, index 50 is ten from the end and starts the next page; index 49 does not. The
// second page brings 120 rows, and the last is entry 11 (130 − 119).
TEST_F(PanelViewModelTest, SelectingWithinTenRowsOfTheEndFetchesTheNextPage) {
    fill(130);
    ASSERT_TRUE(open());
    ASSERT_EQ(model.rows().size(), 60u);
    model.setSelectedIndex(49);
    EXPECT_FALSE(model.loadingMore());
    model.setSelectedIndex(50);
    EXPECT_TRUE(model.loadingMore());
    ASSERT_TRUE(waitUntil([&] { return model.rows().size() == 120u; }));
    EXPECT_EQ(model.selectedIndex(), 50);
    EXPECT_EQ(model.rows().back().preview, "entry 11");
    // A next page keeps the list where it is.
    EXPECT_EQ(model.listReset(), 1);
}

// The 300 ms sleep lets the "apple" search finish and post its result while no events are handled.
// "banana" is then asked for before that result is seen. The model must drop the stale result:
// only one rowsReset, and the rows are banana's.
TEST_F(PanelViewModelTest, ResultsOfAnOvertakenSearchAreDropped) {
    history.addText("apple pie");
    history.addText("banana bread");
    ASSERT_TRUE(open());
    QSignalSpy resets(&model, &PanelViewModel::rowsReset);

    model.setQuery("apple");
    model.refresh();
    // The worker finishes and posts its answer while the GUI thread does not look.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    model.setQuery("banana");
    model.refresh();
    // A count of 2 means the opening plus the banana search. The never-true wait that follows is a
    // 100 ms pause, in which a late apple result would show up.
    ASSERT_TRUE(waitUntil([&] { return model.listReset() == 2; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));

    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].preview, "banana bread");
}

TEST_F(PanelViewModelTest, AnInvalidPatternKeepsTheRowsUntilAValidOne) {
    history.addText("alpha");
    history.addText("beta");
    ASSERT_TRUE(open());
    // Two forward steps from fuzzy reach regex, as the ASSERT confirms. The fuzzy-to-words step is
    // checked in the mode test below.
    model.cycleMode(false);
    model.cycleMode(false);
    ASSERT_EQ(model.mode(), SearchMode::regex);

    model.setQuery("(unclosed");
    model.refresh();
    // While the pattern is invalid, the last rows (both entries) stay shown.
    ASSERT_TRUE(waitUntil([&] { return model.invalidPattern(); }));
    EXPECT_EQ(model.rows().size(), 2u);

    model.setQuery("^al");
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.invalidPattern(); }));
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].preview, "alpha");
}

// Deletion is optimistic. The row goes before the history answers, and here the action never
// answers at all. The selection keeps its index, or moves to the new last row when the last row
// goes (row 2 of 3 becomes 1). With no rows left, selectedItem and preview are null.
TEST_F(PanelViewModelTest, DeletingRemovesTheRowAtOnceAndKeepsASelection) {
    struct Case {
        int entries;
        std::int64_t selected;
        std::int64_t expectedIndex;
    };
    for (const Case c : {Case{3, 2, 1}, Case{3, 0, 0}, Case{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, row " << c.selected);
        test::TempHistory local;
        for (int i = 1; i <= c.entries; ++i)
            local.addText("entry " + std::to_string(i));
        std::vector<std::int64_t> removed;
        PanelViewModel m(local.directory(),
                         {[&](std::int64_t id, auto) { removed = {id}; }, {}, {}});
        m.reset();
        ASSERT_TRUE(waitUntil([&] { return !m.pending(); }));
        m.setSelectedIndex(c.selected);
        const std::int64_t doomed = m.rows()[static_cast<std::size_t>(c.selected)].id;

        m.deleteSelected();
        EXPECT_EQ(removed, std::vector<std::int64_t>{doomed});
        EXPECT_EQ(m.rows().size(), static_cast<std::size_t>(c.entries - 1));
        EXPECT_EQ(m.selectedIndex(), c.expectedIndex);
        if (m.rows().empty()) {
            EXPECT_EQ(m.selectedItem(), nullptr);
            EXPECT_EQ(m.preview(), nullptr);
        } else {
            const auto expected = m.rows()[static_cast<std::size_t>(c.expectedIndex)].id;
            EXPECT_TRUE(waitUntil([&] { return m.preview() && m.preview()->item.id == expected; }));
        }
    }
}

// The refresh runs while the history still holds the entry, because its reply is still held. The
// row must stay hidden anyway, so deleted ids are remembered until the answer.
TEST_F(PanelViewModelTest, ADeletedRowStaysHiddenUntilTheHistoryHasAnswered) {
    fill(3);
    ASSERT_TRUE(open());
    const std::int64_t doomed = model.rows().front().id;
    model.deleteSelected();
    auto shown = [&] {
        return std::any_of(model.rows().begin(), model.rows().end(),
                           [&](const ClipItem& row) { return row.id == doomed; });
    };
    // A new first page at once (typing): the deletion has not reached the history yet.
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.searching(); }));
    EXPECT_EQ(model.rows().size(), 2u);
    EXPECT_FALSE(shown());

    // The history deletes it and answers; later pages never had it.
    history.store().remove({doomed});
    ASSERT_EQ(answers.size(), 1u);
    answers.front()();
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.searching(); }));
    EXPECT_EQ(model.rows().size(), 2u);
    EXPECT_FALSE(shown());
}

// A model whose deletions, restorations and pins go to a real history, each answered when the
// test says so (the history's thread answers at a time of its own).
class UndoModel {
  public:
    // Each action changes the store at once but queues its reply in `pending`. Removal uses
    // removeKeepingUndo, so its reply carries the entry that undo later restores. Restore replies
    // with the restored item, and pinning replies true.
    explicit UndoModel(test::TempHistory& history)
        : history_(history),
          model(history.directory(),
                {[this](std::int64_t id, auto answer) {
                     auto entry = history_.store().removeKeepingUndo(id);
                     pending.push_back([answer, entry] { answer(entry); });
                 },
                 [this](DeletedEntry entry, auto answer) {
                     const ClipItem item = history_.store().restore(entry);
                     pending.push_back([answer, item] { answer(item); });
                 },
                 [this](std::int64_t id, bool pinned, auto answer) {
                     if (pinned)
                         history_.store().pin({id}, HistoryStore::nowMillis());
                     else
                         history_.store().unpin({id});
                     pending.push_back([answer] { answer(true); });
                 }}) {}

    // Replies run in the order they were queued. The loop checks pending again each time, so
    // replies queued during answering also run in this call.
    void answerAll() {
        while (!pending.empty()) {
            // The reply is moved out and erased before it runs. An answer that pushes onto pending
            // therefore cannot disturb the callable in use.
            auto next = std::move(pending.front());
            pending.erase(pending.begin());
            next();
        }
    }
    bool open() {
        model.reset();
        return waitUntil([&] { return !model.pending(); });
    }
    std::vector<std::string> previews() const {
        std::vector<std::string> result;
        for (const ClipItem& row : model.rows())
            result.push_back(row.preview);
        return result;
    }
    std::string selected() const {
        const ClipItem* item = model.selectedItem();
        return item ? item->preview : std::string();
    }
    // Waits for the rows after an undo.
    bool rowsAre(const std::vector<std::string>& expected) {
        return waitUntil([&] { return !model.searching() && previews() == expected; });
    }

  private:
    test::TempHistory& history_;

  public:
    // pending is public so a test can check that no reply is left.
    std::vector<std::function<void()>> pending;
    PanelViewModel model;
};

// Rows start as [4, 3, 2, 1]. Index 1 removes entry 3, leaving [4, 2, 1]. Index 2 then removes
// entry 1. Undo takes the last deletion first and puts it back in its place, selected. The second
// undo puts entry 3 back between 4 and 2. A third finds nothing.
TEST_F(PanelViewModelTest, UndoBringsBackTheLastDeletedEntryFirstInItsPlace) {
    fill(4);
    UndoModel t(history);
    ASSERT_TRUE(t.open());
    t.model.setSelectedIndex(1);
    t.model.deleteSelected(); // entry 3
    t.model.setSelectedIndex(2);
    t.model.deleteSelected(); // entry 1
    t.answerAll();
    ASSERT_EQ(t.previews(), (std::vector<std::string>{"entry 4", "entry 2"}));
    EXPECT_EQ(history.store().count(), 2);
    EXPECT_EQ(t.model.undoCount(), 2u);

    ASSERT_TRUE(t.model.undoDelete());
    t.answerAll();
    ASSERT_TRUE(t.rowsAre({"entry 4", "entry 2", "entry 1"}));
    EXPECT_EQ(t.selected(), "entry 1");

    ASSERT_TRUE(t.model.undoDelete());
    t.answerAll();
    ASSERT_TRUE(t.rowsAre({"entry 4", "entry 3", "entry 2", "entry 1"}));
    EXPECT_EQ(t.selected(), "entry 3");
    EXPECT_EQ(history.store().count(), 4);
    EXPECT_FALSE(t.model.undoDelete());
}

// An undo asked for before the deletion's reply is accepted, and waits for that reply before
// restoring. It still uses up the only undo, so the second undo fails.
TEST_F(PanelViewModelTest, UndoBeforeTheHistoryAnsweredWaitsForTheAnswer) {
    fill(3);
    UndoModel t(history);
    ASSERT_TRUE(t.open());
    t.model.deleteSelected(); // entry 3, not answered yet
    EXPECT_TRUE(t.model.undoDelete());
    // Asked once: a second Ctrl+Z has nothing else to take back.
    EXPECT_FALSE(t.model.undoDelete());
    t.answerAll(); // the deletion's answer restores, then the restoration answers
    t.answerAll();
    ASSERT_TRUE(t.rowsAre({"entry 3", "entry 2", "entry 1"}));
    EXPECT_EQ(history.store().count(), 3);
    EXPECT_EQ(t.model.undoCount(), 0u);
}

// dropUndo clears the undo list. A deletion still on its way when it runs is not added later: no
// restore is queued, undoCount stays 0, and all three removals stay in the store.
TEST_F(PanelViewModelTest, DroppedDeletionsCannotBeUndone) {
    fill(3);
    UndoModel t(history);
    ASSERT_TRUE(t.open());
    t.model.deleteSelected();
    t.model.deleteSelected();
    t.answerAll();
    t.model.deleteSelected(); // still on its way when the panel closes
    t.model.dropUndo();
    t.answerAll();
    EXPECT_EQ(t.model.undoCount(), 0u);
    EXPECT_FALSE(t.model.undoDelete());
    EXPECT_TRUE(t.pending.empty());
    EXPECT_EQ(history.store().count(), 0);
}

// Pinning is optimistic too. rowUpdated fires once with row 1, and the row is marked before the
// history answers.
TEST_F(PanelViewModelTest, PinningMarksTheRowAtOnceAndTheHistoryKeepsIt) {
    fill(3);
    UndoModel t(history);
    ASSERT_TRUE(t.open());
    t.model.setSelectedIndex(1);
    QSignalSpy updated(&t.model, &PanelViewModel::rowUpdated);
    t.model.togglePinSelected();
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(t.model.rows()[1].pinned);
    t.answerAll();
    const std::int64_t id = t.model.rows()[1].id;
    EXPECT_TRUE(history.store().isPinned(id));

    // The pin: filter lists it; a reload reads the pin from the history.
    t.model.setQuery("pin:");
    t.model.refresh();
    ASSERT_TRUE(t.rowsAre({"entry 2"}));
    EXPECT_TRUE(t.model.rows()[0].pinned);

    // The selection is row 0 of the "pin:" list. Unpinning it marks the row at once, and after the
    // reply a new search of "pin:" finds nothing.
    t.model.togglePinSelected();
    t.answerAll();
    EXPECT_FALSE(t.model.rows()[0].pinned);
    EXPECT_FALSE(history.store().isPinned(id));
    t.model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !t.model.searching(); }));
    EXPECT_TRUE(t.model.rows().empty());
}

// reload keeps the entry the user chose, found by id. With no choice made, or when the chosen
// entry is gone, it selects the newest. That is the new entry "new", not entry 4, which index 0
// pointed at before.
TEST_F(PanelViewModelTest, AReloadKeepsTheChosenEntryElseShowsTheNewest) {
    struct Case {
        const char* what;
        std::int64_t chosen; // -1: no row chosen since the list came
        bool chosenGoes;     // the chosen entry is deleted elsewhere before the reload
        const char* selectedAfter;
    };
    const Case cases[] = {
        {"nothing chosen: the newest entry", -1, false, "new"},
        {"a chosen entry stays selected", 2, false, "entry 2"},
        {"a chosen entry that is gone: the newest", 2, true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHistory local;
        for (int i = 1; i <= 4; ++i)
            local.addText("entry " + std::to_string(i));
        PanelViewModel m(local.directory(), {});
        m.reset();
        ASSERT_TRUE(waitUntil([&] { return !m.pending(); }));
        if (c.chosen >= 0)
            m.setSelectedIndex(c.chosen);
        if (c.chosenGoes)
            local.store().remove({m.selectedItem()->id});
        local.addText("new");
        m.reload();
        ASSERT_TRUE(waitUntil([&] { return !m.searching(); }));
        ASSERT_EQ(m.rows().front().preview, "new");
        ASSERT_NE(m.selectedItem(), nullptr);
        EXPECT_EQ(m.selectedItem()->preview, c.selectedAfter);
        EXPECT_TRUE(
            waitUntil([&] { return m.preview() && m.preview()->item.id == m.selectedItem()->id; }));
    }
}

// Each cycleMode fires modeFlashChanged and raises modeFlash, so 3 changes give 3. A new opening
// brings back fuzzy but leaves modeFlash at 3. A mode change searches again even for an empty
// query, which raises listReset.
TEST_F(PanelViewModelTest, EveryModeChangeFlashesOnceAndSearchesAgain) {
    fill(3);
    ASSERT_TRUE(open());
    QSignalSpy flashes(&model, &PanelViewModel::modeFlashChanged);
    model.cycleMode(false);
    EXPECT_EQ(model.mode(), SearchMode::words);
    model.cycleMode(true);
    model.cycleMode(true);
    EXPECT_EQ(model.mode(), SearchMode::caseSensitive);
    EXPECT_EQ(flashes.count(), 3);
    EXPECT_EQ(model.modeFlash(), 3);
    // The empty query too is searched again in the new mode.
    ASSERT_TRUE(waitUntil([&] { return model.listReset() >= 2; }));
    // A new opening starts fuzzy again, without a flash.
    ASSERT_TRUE(open());
    EXPECT_EQ(model.mode(), SearchMode::fuzzy);
    EXPECT_EQ(model.modeFlash(), 3);
}

// moveSelection adds delta and clamps to 0 and rows − 1 (4 here). So 3 − 8 gives 0 and 1 + 8 gives
// 4, and jumpDistance is clamped the same way.
TEST_F(PanelViewModelTest, SelectionMovesAreClampedAndNeverWrap) {
    fill(5);
    ASSERT_TRUE(open());
    struct Case {
        std::int64_t from;
        std::int64_t delta;
        std::int64_t to;
    };
    for (const Case c :
         {Case{4, 1, 4}, Case{3, -8, 0}, Case{0, -1, 0}, Case{1, 8, 4},
          Case{2, PanelViewModel::jumpDistance, 4}, Case{2, -PanelViewModel::jumpDistance, 0}}) {
        model.setSelectedIndex(c.from);
        model.moveSelection(c.delta);
        EXPECT_EQ(model.selectedIndex(), c.to) << c.from << " by " << c.delta;
    }
}

TEST_F(PanelViewModelTest, PreviewFollowsTheSelectionWithItsContent) {
    // Rows are newest first: the wide image is row 0, the colour row 1 and the plain text row 2.
    const auto plain = history.addText("just words");
    const auto colour = history.addText("#ff8000");
    const auto wide = history.add(test::imagePayload(test::pngOf(4096, 100)));
    ASSERT_TRUE(open());
    ASSERT_TRUE(previewOf(wide));
    // Decoded off the GUI thread, and no larger than any pane needs.
    EXPECT_EQ(model.preview()->image.size(), QSize(2048, 50));
    EXPECT_EQ(model.preview()->storedImageSize, (ImageCodec::Info{4096, 100}));
    EXPECT_FALSE(model.preview()->color);

    model.setSelectedIndex(1);
    ASSERT_TRUE(previewOf(colour));
    ASSERT_TRUE(model.preview()->color);
    EXPECT_EQ(model.preview()->color->hexString(), "#FF8000");

    // Moving on quickly: only the last selection's preview arrives.
    QSignalSpy previews(&model, &PanelViewModel::previewChanged);
    // Selecting row 0 and then row 2 at once must give a single previewChanged, for row 2. Row 0's
    // preview is dropped even if it is done.
    model.setSelectedIndex(0);
    model.setSelectedIndex(2);
    ASSERT_TRUE(previewOf(plain));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(previews.count(), 1);
    EXPECT_FALSE(model.preview()->color);
    EXPECT_EQ(model.preview()->shownText, "just words");
    EXPECT_EQ(model.preview()->characterCount, 10);
}

// The text is all ASCII, so its character count equals its byte count. Previews come in three
// steps: none at the opening, then the first 20,000 characters with complete false, then the whole
// text.
TEST_F(PanelViewModelTest, ALongTextIsShownFromItsBeginningBeforeItIsCounted) {
    std::string text;
    while (text.size() < 1'500'000)
        text += "line " + std::to_string(text.size()) + " of a long text\n";
    history.addText(text);
    std::vector<std::shared_ptr<const PanelPreview>> previews;
    QObject::connect(&model, &PanelViewModel::previewChanged,
                     [&] { previews.push_back(model.preview()); });
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitUntil([&] { return model.preview() && model.preview()->complete; }));

    ASSERT_EQ(previews.size(), 3u); // none (the opening), the beginning, the whole
    const PanelPreview& first = *previews[1];
    const PanelPreview& whole = *previews[2];
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.shownText, QString::fromStdString(text.substr(0, 20'000)));
    // Its content is not there yet: a paste or open must not take it.
    EXPECT_FALSE(first.payload->text);
    EXPECT_EQ(whole.payload->text, text);
    EXPECT_EQ(whole.characterCount, static_cast<std::int64_t>(text.size()));
    EXPECT_TRUE(whole.shownText.startsWith(first.shownText));
    EXPECT_TRUE(whole.shownText.endsWith("more characters (pasted in full)"));

    std::shared_ptr<const ClipPayload> requested;
    // The full payload is fetched for row 0 apart from the preview, which is the path a paste
    // takes.
    model.requestPayload(0, [&](const ClipItem&, std::shared_ptr<const ClipPayload> payload) {
        requested = std::move(payload);
    });
    ASSERT_TRUE(waitUntil([&] { return requested != nullptr; }));
    EXPECT_EQ(requested->text, text);
}

// Forty 'a' and a '!' make (a+)+$ take too long, so those entries stay undecided. The 62 "b"
// entries match through |b. The first page holds 60 rows and meets the newest hard entry. Loading
// more adds the last two "b" rows and meets the oldest, giving 2.
TEST_F(PanelViewModelTest, EntriesACostlyPatternCouldNotDecideAreCountedOverThePages) {
    const std::string backtracks = std::string(40, 'a') + "!";
    history.addText(backtracks + " oldest");
    for (int i = 1; i <= 62; ++i)
        history.addText("b " + std::to_string(i));
    history.addText(backtracks + " newest");
    ASSERT_TRUE(open());
    model.cycleMode(false);
    model.cycleMode(false);
    ASSERT_EQ(model.mode(), SearchMode::regex);
    model.setQuery("(a+)+$|b");
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.searching(); }));
    EXPECT_EQ(model.rows().size(), 60u);
    EXPECT_EQ(model.undecided(), 1);
    // Index 59 is within ten rows of the end, so selecting it fetches the next page.
    model.setSelectedIndex(59);
    ASSERT_TRUE(waitUntil([&] { return model.rows().size() == 62u && !model.loadingMore(); }));
    EXPECT_EQ(model.undecided(), 2);

    // Every query counts its own.
    model.setQuery("b");
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.searching(); }));
    EXPECT_EQ(model.undecided(), 0);
}

} // namespace
} // namespace hollowmere
