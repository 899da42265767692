#pragma once

#include "app/panel/PanelPreview.hpp"
#include "core/search/SearchContinuation.hpp"
#include "core/search/SearchMode.hpp"
#include "core/store/ClipItem.hpp"
#include "core/store/DeletedEntry.hpp"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

class SerialQueue;

// The state behind the panel: the query, the entries that match it, the selection with its
// preview, the search mode and the digits collected for step paste. The views observe it
// through one signal per property, emitted on every assignment.
//
// The GUI thread never waits on the history: every read (the recency listing, search pages,
// the preview's content) runs on a worker thread over a read-only connection of the model's
// own, and comes back as a signal. Each refresh starts a new search generation; results of an
// older generation are dropped, and a search still running for one stops early.
//
// GUI thread, except where noted.
class PanelViewModel : public QObject {
    Q_OBJECT

  public:
    static constexpr std::int64_t pageSize = 60;
    // A next page is fetched when the selection comes this close to the end of the list.
    static constexpr std::int64_t loadMoreDistance = 10;
    // Moving by this much reaches the first or the last row from anywhere.
    static constexpr std::int64_t jumpDistance = (std::int64_t{1} << 62) - 1;
    // How many of the first rows the digit keys reach.
    static constexpr std::size_t digitRows = 9;

    // What the model asks of the history's writer (the application layer does it, off the GUI
    // thread). Each calls `answered` on the GUI thread once the history has answered, whatever
    // the outcome; an action left empty is not offered.
    struct HistoryActions {
        // Deletes the entry, answering with all of it for an undo; absent when nothing was
        // deleted.
        std::function<void(std::int64_t id,
                           std::function<void(std::optional<DeletedEntry>)> answered)>
            remove;
        // Puts a deleted entry back, answering with it as restored; absent on failure.
        std::function<void(DeletedEntry entry,
                           std::function<void(std::optional<ClipItem>)> answered)>
            restore;
        // Pins or unpins the entry, answering whether the history took it.
        std::function<void(std::int64_t id, bool pinned, std::function<void(bool)> answered)>
            setPinned;
    };

    // Reads the history in `historyDirectory` through read-only connections of its own, opened
    // when first needed, so a history made later is found.
    PanelViewModel(std::filesystem::path historyDirectory, HistoryActions actions,
                   QObject* parent = nullptr);
    ~PanelViewModel() override;

    // --- Properties ---------------------------------------------------------------------------

    const std::vector<ClipItem>& rows() const { return rows_; }
    // The search field's text, untrimmed.
    const std::string& query() const { return query_; }
    // The selected entry's content; null while there is none. It may lag the selection by the
    // few milliseconds a read takes.
    const std::shared_ptr<const PanelPreview>& preview() const { return preview_; }
    // Index into rows; may point past the end while rows is empty.
    std::int64_t selectedIndex() const { return selectedIndex_; }
    const std::vector<int>& stepDigits() const { return stepDigits_; }
    SearchMode mode() const { return mode_; }
    // The last search was refused as an invalid pattern; the rows before it stay.
    bool invalidPattern() const { return invalidPattern_; }
    // Bumped on every mode change: the mode badge flashes its label.
    std::int64_t modeFlash() const { return modeFlash_; }
    // Bumped whenever a new first page replaces the rows and selects the first: the list
    // scrolls to the top.
    std::int64_t listReset() const { return listReset_; }
    // From reset() until its first page arrives: the rows are empty but not known to be, so the
    // list says nothing rather than "Nothing copied yet".
    bool pending() const { return pending_; }
    // A next page is being fetched.
    bool loadingMore() const { return loadingMore_; }
    // The rows are not yet those of the current query: its first page is on its way.
    bool searching() const { return searching_; }
    // Entries the search looked at but could not decide (a regular expression ran out of its
    // work limit on their text), over the pages fetched so far: they may match but are not
    // among the rows.
    std::int64_t undecided() const { return undecided_; }

    void setQuery(std::string query);
    // The user's choice of row: stores the index, then loads its preview and, near the end of
    // the list, the next page.
    void setSelectedIndex(std::int64_t index);
    void setStepDigits(std::vector<int> digits);

    // --- Operations ---------------------------------------------------------------------------

    // Runs the current query from its first page; the first row is selected.
    void refresh();
    // Runs the current query again after the history changed. The selection stays on the entry
    // it was on, unless the user has not chosen a row since the list was last replaced (then
    // the first row, the newest entry), or the entry is gone.
    void reload();
    // Forgets the preview (the panel was closed): a large image or text is not kept while
    // nobody looks at it.
    void dropPreview();
    // Fetches the next page, if there is one and none is under way.
    void loadMore();
    // Moves the selection by `delta`, clamped to the list; never wraps.
    void moveSelection(std::int64_t delta);
    // Deletes the selected entry and removes its row at once. The entry is kept in memory for
    // undoDelete() until dropUndo().
    void deleteSelected();
    // Puts back the entry deleted last (a deletion still on its way is undone once the history
    // has answered it) and selects it; false when there is nothing to undo.
    bool undoDelete();
    // Forgets the deleted entries (the panel was closed, or the history cleared): their content
    // is not kept longer than the user can undo.
    void dropUndo();
    // Deletions that undoDelete() can still take back.
    std::size_t undoCount() const;
    // Pins the selected entry, or unpins it when it is pinned; its row shows it at once.
    void togglePinSelected();
    void cycleMode(bool backwards);
    // Fuzzy mode, empty query, no rows (none of an earlier opening is shown), then a refresh.
    void reset();

    const ClipItem* selectedItem() const;
    // The ids of the first nine rows, in list order.
    std::vector<std::int64_t> visibleIds() const;
    // The label of the type filter the query starts with ("Images"), if any.
    std::optional<std::string> activeFilterLabel() const;
    // The selected entry is an image, a file entry, or a text that is a web link.
    bool canOpenSelection() const;
    bool selectionIsFile() const;

    // Reads the full content of the row at `index` and calls `done` with it on the GUI thread
    // (null when the row or its content is gone). The preview's copy is used when it is that
    // row's.
    void
    requestPayload(std::int64_t index,
                   std::function<void(const ClipItem&, std::shared_ptr<const ClipPayload>)> done);

    // Runs `task` on the worker that reads the previews, after what is queued there. For work
    // that must stay off the GUI thread (writing a file to open); any thread may call it.
    void runInBackground(std::function<void()> task);

  signals:
    // Rows: replaced by a first page (or emptied), extended by a next page, or one removed.
    // rowsChanged follows each of them.
    void rowsReset();
    void rowsAppended(int first, int count);
    void rowRemoved(int index);
    // One row's entry changed in place (its pin).
    void rowUpdated(int index);
    void rowsChanged();

    void queryChanged();
    void previewChanged();
    void selectedIndexChanged();
    void stepDigitsChanged();
    void modeChanged();
    void invalidPatternChanged();
    void modeFlashChanged();
    void listResetChanged();
    void pendingChanged();
    void searchingChanged();
    void undecidedChanged();

  private:
    // Readies the search reader for the first searches of a session, in the background.
    void warmUp();
    struct Reader;
    struct Outcome;
    enum class PageKind { first, next };

    void search(PageKind kind, std::int64_t token, std::optional<SearchContinuation> from);
    void finishSearch(PageKind kind, std::int64_t token, Outcome outcome);
    void applyOutcome(PageKind kind, Outcome outcome);
    void loadPreview();
    void select(std::int64_t index);
    void setRows(std::vector<ClipItem> rows);
    void setPreview(std::shared_ptr<const PanelPreview> preview);
    void setInvalidPattern(bool invalid);
    void setPending(bool pending);
    void setSearching(bool searching);
    void setUndecided(std::int64_t undecided);
    void restore(DeletedEntry entry);

    std::vector<ClipItem> rows_;
    std::string query_;
    std::shared_ptr<const PanelPreview> preview_;
    std::int64_t selectedIndex_ = 0;
    std::vector<int> stepDigits_;
    SearchMode mode_ = SearchMode::fuzzy;
    bool invalidPattern_ = false;
    std::int64_t modeFlash_ = 0;
    std::int64_t listReset_ = 0;
    bool pending_ = false;
    bool searching_ = false;
    std::int64_t undecided_ = 0;

    // A deletion that can be undone: absent entry while the history has not answered.
    struct Undo {
        std::int64_t serial = 0;
        std::optional<DeletedEntry> entry;
        bool answered = false;
        // Undo was asked for before the history answered.
        bool wanted = false;
    };

    HistoryActions actions_;
    std::vector<Undo> undo_;
    std::int64_t undoSerial_ = 0;
    std::optional<SearchContinuation> continuation_;
    bool loadingMore_ = false;
    // The user chose a row since the list was last replaced by a first page.
    bool userMoved_ = false;
    // The entry to select again when the running first page arrives (reload()).
    std::optional<std::int64_t> keepSelected_;
    // Entries deleted from the list, and the search generation current when the history
    // answered the deletion (absent until then). A page read before the deletion reached the
    // history must not bring them back: they are hidden until a first page of a later
    // generation, which reads after the answer.
    std::map<std::int64_t, std::optional<std::int64_t>> deleted_;
    // Shared with queued work: a search stops early once these move on.
    std::shared_ptr<std::atomic<std::int64_t>> generation_;
    std::shared_ptr<std::atomic<std::int64_t>> previewGeneration_;
    // Each queue has a reader (connection) of its own, used on that queue only. The search
    // queue runs searches; the preview queue reads and decodes content, so that a large entry
    // being prepared never delays the next keystroke's results.
    std::shared_ptr<Reader> searchReader_;
    std::shared_ptr<Reader> previewReader_;
    std::unique_ptr<SerialQueue> searchQueue_;
    std::unique_ptr<SerialQueue> previewQueue_;
};

} // namespace hollowmere
