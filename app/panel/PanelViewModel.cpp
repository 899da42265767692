/*
 * Holds the panel's state (query, mode, rows, selection, preview, pending deletions and their undo
 * slots) and runs its reads off the UI thread. Searches run on one serial queue and preview or
 * payload reads on another, and each queue has its own read-only Reader. Each request carries a
 * token from a shared atomic generation counter. Results come back through a queued invokeMethod
 * and are dropped when the counter has moved on. refresh starts a new generation with a first
 * page; loadMore asks for continuation pages under the same generation as the selection nears the
 * end. Deletions hide rows at once and wait for the remove action's answer, so an undo can be
 * asked for before or after that answer.
 */
#include "app/panel/PanelViewModel.hpp"

#include "app/base/SerialQueue.hpp"
#include "app/panel/PreviewBuilder.hpp"
#include "core/analysis/Keywords.hpp"
#include "core/analysis/TypeFilter.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/search/SearchError.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreText.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace hollowmere {

namespace fs = std::filesystem;

// The model's own read-only view of the history; used on one queue only.
struct PanelViewModel::Reader {
    // The history directory, opened again on each attempt until the open succeeds.
    fs::path directory;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<SearchEngine> engine;
    // The engine has been readied for the first searches (see warmUp).
    bool warm = false;

    // Opens the connection when it is not open yet (the history may be made after the panel);
    // false when it cannot be opened now.
    bool open() {
        // Once open, the connection and engine are kept for every later task on this queue.
        if (store)
            return true;
        try {
            store = HistoryStore::openReadOnly(directory);
            engine = std::make_unique<SearchEngine>(store->db());
            return true;
        } catch (const std::exception&) {
            // Both are dropped, so no store is left without its engine, and the next call tries
            // again.
            engine.reset();
            store.reset();
            return false;
        }
    }
};

// What a queued search hands back.
struct PanelViewModel::Outcome {
    // Absent when the pattern was invalid or the search failed; the flags then say which.
    std::optional<SearchPage> page;
    bool invalidPattern = false;
    bool failed = false;
};

// The counters and readers sit behind shared pointers so that queued tasks can hold them by value.
// The two readers are separate, so the two queues never share a connection.
PanelViewModel::PanelViewModel(fs::path historyDirectory, HistoryActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)),
      generation_(std::make_shared<std::atomic<std::int64_t>>(0)),
      previewGeneration_(std::make_shared<std::atomic<std::int64_t>>(0)),
      searchReader_(std::make_shared<Reader>(Reader{historyDirectory, nullptr, nullptr})),
      previewReader_(std::make_shared<Reader>(Reader{historyDirectory, nullptr, nullptr})),
      searchQueue_(std::make_unique<SerialQueue>("hm-search")),
      previewQueue_(std::make_unique<SerialQueue>("hm-preview")) {}

PanelViewModel::~PanelViewModel() {
    // Stop what runs before the rest goes: a search still running sees the new generation and
    // stops early; nothing queued starts.
    generation_->fetch_add(1);
    previewGeneration_->fetch_add(1);
    // The queues go first because their tasks capture this.
    searchQueue_.reset();
    previewQueue_.reset();
}

// --- Properties ------------------------------------------------------------------------------

void PanelViewModel::setQuery(std::string query) {
    query_ = std::move(query);
    emit queryChanged();
}

// Marks the choice as the user's: reload keeps a user-chosen entry selected across a refresh.
void PanelViewModel::setSelectedIndex(std::int64_t index) {
    userMoved_ = true;
    select(index);
}

void PanelViewModel::select(std::int64_t index) {
    selectedIndex_ = index;
    emit selectedIndexChanged();
    loadPreview();
    // Near the end of the rows the next page is asked for; loadMore ignores the request when there
    // is no continuation or one is already loading.
    if (index >= static_cast<std::int64_t>(rows_.size()) - loadMoreDistance)
        loadMore();
}

void PanelViewModel::setStepDigits(std::vector<int> digits) {
    stepDigits_ = std::move(digits);
    emit stepDigitsChanged();
}

void PanelViewModel::setRows(std::vector<ClipItem> rows) {
    rows_ = std::move(rows);
    emit rowsReset();
    emit rowsChanged();
}

void PanelViewModel::setPreview(std::shared_ptr<const PanelPreview> preview) {
    preview_ = std::move(preview);
    emit previewChanged();
}

void PanelViewModel::setInvalidPattern(bool invalid) {
    invalidPattern_ = invalid;
    emit invalidPatternChanged();
}

// Unchanged values raise no signal, here and in the two setters below.
void PanelViewModel::setUndecided(std::int64_t undecided) {
    if (undecided_ == undecided)
        return;
    undecided_ = undecided;
    emit undecidedChanged();
}

void PanelViewModel::setSearching(bool searching) {
    if (searching_ == searching)
        return;
    searching_ = searching;
    emit searchingChanged();
}

void PanelViewModel::setPending(bool pending) {
    if (pending_ == pending)
        return;
    pending_ = pending;
    emit pendingChanged();
}

// --- Searching -------------------------------------------------------------------------------

void PanelViewModel::refresh() {
    // fetch_add returns the old value: with the counter at 4 the token is 5, and every task
    // holding 4 is now stale. A next page still loading belongs to the old generation, so
    // loadingMore_ is cleared.
    const std::int64_t token = generation_->fetch_add(1) + 1;
    keepSelected_.reset();
    loadingMore_ = false;
    setSearching(true);
    search(PageKind::first, token, std::nullopt);
}

void PanelViewModel::reload() {
    const ClipItem* item = selectedItem();
    // The selected entry's id is kept only when the user moved to it.
    std::optional<std::int64_t> keep =
        userMoved_ && item ? std::optional<std::int64_t>(item->id) : std::nullopt;
    // A first page on its way to select an entry (one just restored) still selects it.
    if (searching_ && keepSelected_)
        keep = keepSelected_;
    refresh();
    // Assigned after refresh, which clears keepSelected_.
    keepSelected_ = keep;
}

void PanelViewModel::loadMore() {
    // One next page at a time, and none after a short page.
    if (loadingMore_ || !continuation_)
        return;
    loadingMore_ = true;
    // The current generation, not a new one: a later refresh drops this page.
    search(PageKind::next, generation_->load(), continuation_);
}

void PanelViewModel::search(PageKind kind, std::int64_t token,
                            std::optional<SearchContinuation> from) {
    // The query and mode are copied, so edits made while the task waits do not change it; this is
    // used only through the posted call.
    searchQueue_->async([this, kind, token, from = std::move(from), query = query_, mode = mode_,
                         reader = searchReader_, generation = generation_] {
        // Stale before it starts: a newer refresh or the destructor moved the counter.
        if (generation->load() != token)
            return;
        Outcome outcome;
        try {
            if (!reader->open()) {
                outcome.failed = true;
            } else if (StoreText::trimWhitespace(query).empty()) {
                // The recency listing. Its continuation is always a keyset cursor.
                const auto cursor = from ? from->recencyCursor() : std::nullopt;
                SearchPage page;
                page.items = reader->store->search(query, cursor, pageSize);
                // Only a full page can have more. With a page size of 50, 50 items give a cursor
                // after the last item and 49 give none; an exactly full last page leads to one
                // empty next page.
                if (static_cast<std::int64_t>(page.items.size()) == pageSize)
                    page.next = SearchContinuation::recency(page.items.back().cursor());
                outcome.page = std::move(page);
            } else {
                // The engine polls this lambda and gives up once a newer generation starts.
                outcome.page = reader->engine->search(query, mode, pageSize, from,
                                                      [&] { return generation->load() != token; });
                if (!outcome.page)
                    return; // cancelled: a newer search runs
            }
        } catch (const SearchError&) {
            // Starting over from an empty Outcome discards any partial page.
            outcome = Outcome{};
            outcome.invalidPattern = true;
        } catch (const std::exception&) {
            outcome = Outcome{};
            outcome.failed = true;
        }
        // Queued to the model's thread, where every member is changed.
        QMetaObject::invokeMethod(
            this,
            [this, kind, token, outcome = std::move(outcome)]() mutable {
                finishSearch(kind, token, std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

void PanelViewModel::finishSearch(PageKind kind, std::int64_t token, Outcome outcome) {
    // Checked again on the model's thread, because a refresh may have come while the result was
    // posted.
    if (generation_->load() != token)
        return;
    applyOutcome(kind, std::move(outcome));
    // Last, so that whoever waits for the current query's rows finds them in place.
    if (kind == PageKind::first)
        setSearching(false);
}

void PanelViewModel::applyOutcome(PageKind kind, Outcome outcome) {
    // An invalid pattern leaves the previous rows in place and only raises the flag.
    if (outcome.invalidPattern) {
        setInvalidPattern(true);
        loadingMore_ = false;
        setPending(false);
        return;
    }
    // A failed read empties the list, the preview and the count of undecided entries.
    if (outcome.failed) {
        continuation_.reset();
        loadingMore_ = false;
        setRows({});
        setPreview(nullptr);
        setUndecided(0);
        setPending(false);
        return;
    }
    SearchPage& page = *outcome.page;
    // Entries deleted from this list may not be gone from the history yet.
    std::erase_if(page.items, [&](const ClipItem& item) { return deleted_.contains(item.id); });
    if (kind == PageKind::first) {
        // A removal answered during generation 5 is done before any refresh to 6 searches, so
        // first pages from 6 on cannot contain it and its entry can go. Entries still waiting
        // stay.
        std::erase_if(deleted_, [token = generation_->load()](const auto& entry) {
            return entry.second && *entry.second < token;
        });
        setInvalidPattern(false);
        setUndecided(page.undecided);
        continuation_ = std::move(page.next);
        setRows(std::move(page.items));
        std::int64_t selected = 0;
        bool kept = false;
        // The kept id is looked for among the new rows; when it is missing, the selection goes to
        // row 0.
        if (keepSelected_) {
            const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const ClipItem& item) {
                return item.id == *keepSelected_;
            });
            kept = row != rows_.end();
            if (kept)
                selected = row - rows_.begin();
            keepSelected_.reset();
        }
        // The entry stays the user's only when it was found again.
        userMoved_ = kept;
        // Back to the top, unless the selection stays on its entry: the list then follows it.
        if (!kept) {
            ++listReset_;
            emit listResetChanged();
        }
        // select also loads the preview and may ask for the next page.
        select(selected);
        setPending(false);
        return;
    }
    continuation_ = std::move(page.next);
    loadingMore_ = false;
    // Undecided entries add up across pages: 2 on the first and 3 on the next give 5.
    setUndecided(undecided_ + page.undecided);
    if (!page.items.empty()) {
        // The index of the first appended row, for rowsAppended.
        const auto first = static_cast<int>(rows_.size());
        const auto count = static_cast<int>(page.items.size());
        rows_.insert(rows_.end(), std::make_move_iterator(page.items.begin()),
                     std::make_move_iterator(page.items.end()));
        emit rowsAppended(first, count);
        emit rowsChanged();
    }
}

// --- Selection and preview -------------------------------------------------------------------

const ClipItem* PanelViewModel::selectedItem() const {
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<std::int64_t>(rows_.size()))
        return nullptr;
    return &rows_[static_cast<std::size_t>(selectedIndex_)];
}

void PanelViewModel::loadPreview() {
    const ClipItem* item = selectedItem();
    // A new token is taken even with no item, so a preview still being read is never delivered.
    const std::int64_t token = previewGeneration_->fetch_add(1) + 1;
    if (!item) {
        setPreview(nullptr);
        return;
    }
    // The entry shown already (the same row again after a refresh).
    if (preview_ && preview_->complete && preview_->item == *item)
        return;
    // The item is copied because rows_ may change before the task runs.
    previewQueue_->async([this, token, item = *item, reader = previewReader_,
                          generation = previewGeneration_] {
        if (generation->load() != token)
            return;
        // The token is checked again on the model's thread, since the selection may change after
        // posting.
        auto deliver = [this, token](std::shared_ptr<const PanelPreview> preview) {
            QMetaObject::invokeMethod(
                this,
                [this, token, preview = std::move(preview)]() mutable {
                    if (previewGeneration_->load() == token)
                        setPreview(std::move(preview));
                },
                Qt::QueuedConnection);
        };
        std::shared_ptr<const PanelPreview> preview;
        try {
            if (reader->open()) {
                // A long text is shown from its beginning first; reading and counting all of
                // it takes longer than the eye waits.
                if (item.kind == ClipKind::text && item.byteSize > PreviewBuilder::quickTextBytes) {
                    if (auto quick = PreviewBuilder::buildFromPrefix(item, *reader->store->db())) {
                        deliver(std::make_shared<const PanelPreview>(std::move(*quick)));
                        // The selection moved on after the quick preview, so the full read is
                        // skipped.
                        if (generation->load() != token)
                            return;
                    }
                }
                // With no payload, or after an exception, the preview stays null and null is
                // delivered.
                if (auto payload = reader->store->payload(item.id))
                    preview = std::make_shared<const PanelPreview>(
                        PreviewBuilder::build(item, std::move(*payload)));
            }
        } catch (const std::exception&) {
        }
        deliver(std::move(preview));
    });
}

void PanelViewModel::dropPreview() {
    // A preview still being read is not delivered.
    previewGeneration_->fetch_add(1);
    setPreview(nullptr);
}

void PanelViewModel::moveSelection(std::int64_t delta) {
    if (rows_.empty())
        return;
    const auto last = static_cast<std::int64_t>(rows_.size()) - 1;
    // Saturating: a jump of 2^62 - 1 from any row must not overflow.
    std::int64_t target = selectedIndex_;
    if (delta > 0)
        target = delta > last - selectedIndex_ ? last : selectedIndex_ + delta;
    else if (delta < 0)
        target = -delta > selectedIndex_ ? 0 : selectedIndex_ + delta;
    userMoved_ = true;
    // The clamp also covers a selection that was out of range, such as -1.
    select(std::clamp<std::int64_t>(target, 0, last));
}

void PanelViewModel::deleteSelected() {
    const ClipItem* item = selectedItem();
    if (!item)
        return;
    const std::int64_t id = item->id;
    const auto index = static_cast<int>(selectedIndex_);
    // The id is hidden at once, with no generation until the removal is answered.
    deleted_[id] = std::nullopt;
    if (actions_.remove) {
        const std::int64_t serial = ++undoSerial_;
        // A slot with no entry yet, not answered and not asked for; its serial ties it to this
        // removal's answer.
        undo_.push_back(Undo{serial, std::nullopt, false, false});
        actions_.remove(id, [self = QPointer<PanelViewModel>(this), id,
                             serial](std::optional<DeletedEntry> entry) {
            // The model was destroyed before the answer came.
            if (!self)
                return;
            const auto hidden = self->deleted_.find(id);
            if (hidden != self->deleted_.end())
                hidden->second = self->generation_->load();
            auto& undo = self->undo_;
            const auto slot = std::find_if(undo.begin(), undo.end(),
                                           [&](const Undo& u) { return u.serial == serial; });
            // dropUndo cleared the slots in the meantime.
            if (slot == undo.end())
                return; // dropped meanwhile
            if (!entry) {
                // Nothing was deleted: nothing to undo.
                undo.erase(slot);
                return;
            }
            // Undo was asked for before the answer, so the entry is restored as soon as it
            // arrives.
            if (slot->wanted) {
                undo.erase(slot);
                self->restore(std::move(*entry));
                return;
            }
            slot->entry = std::move(entry);
            slot->answered = true;
        });
    }
    // The row goes from the list without waiting for the history.
    rows_.erase(rows_.begin() + index);
    emit rowRemoved(index);
    emit rowsChanged();
    // The same index now holds the next row, clamped to the last: deleting row 4 of 5 selects row
    // 3 of the 4 left, and an emptied list selects 0.
    select(std::min<std::int64_t>(
        selectedIndex_, std::max<std::int64_t>(static_cast<std::int64_t>(rows_.size()) - 1, 0)));
}

bool PanelViewModel::undoDelete() {
    // The last deletion not already waiting to be undone.
    const auto slot = std::find_if(undo_.rbegin(), undo_.rend(),
                                   [](const Undo& u) { return !u.wanted; });
    if (slot == undo_.rend() || !actions_.restore)
        return false;
    // The removal has not been answered yet: the slot is marked, and the answer callback restores
    // it.
    if (!slot->answered) {
        slot->wanted = true;
        return true;
    }
    DeletedEntry entry = std::move(*slot->entry);
    // std::next(slot).base() is the forward iterator to the same element the reverse iterator
    // points at.
    undo_.erase(std::next(slot).base());
    restore(std::move(entry));
    return true;
}

void PanelViewModel::restore(DeletedEntry entry) {
    const std::int64_t id = entry.id;
    // The answer arrives through a callback and is ignored when the model is gone.
    actions_.restore(std::move(entry), [self = QPointer<PanelViewModel>(this),
                                        id](std::optional<ClipItem> item) {
        if (!self)
            return;
        // Shown again from the next first page on, selected where its use time puts it.
        self->deleted_.erase(id);
        // The restored item's id is unhidden too, in case it differs from the deleted one.
        if (item)
            self->deleted_.erase(item->id);
        self->refresh();
        if (item)
            self->keepSelected_ = item->id;
    });
}

void PanelViewModel::dropUndo() {
    // Removal answers still pending then find no slot and stop.
    undo_.clear();
}

std::size_t PanelViewModel::undoCount() const {
    return undo_.size();
}

void PanelViewModel::togglePinSelected() {
    if (!actions_.setPinned || !selectedItem())
        return;
    ClipItem& item = rows_[static_cast<std::size_t>(selectedIndex_)];
    // The row flips at once; the history's answer only arrives with a later reload.
    item.pinned = !item.pinned;
    const auto index = static_cast<int>(selectedIndex_);
    // The history's answer comes with a reload (a refusal puts the row back as it was).
    actions_.setPinned(item.id, item.pinned, [](bool) {});
    emit rowUpdated(index);
    emit rowsChanged();
}

void PanelViewModel::cycleMode(bool backwards) {
    mode_ = backwards ? previous(mode_) : next(mode_);
    emit modeChanged();
    // modeFlash_ only counts, so that every cycle raises modeFlashChanged even when the mode comes
    // round again.
    ++modeFlash_;
    emit modeFlashChanged();
    // A new mode changes the results, so a new generation starts.
    refresh();
}

void PanelViewModel::reset() {
    mode_ = SearchMode::fuzzy;
    emit modeChanged();
    setInvalidPattern(false);
    setQuery({});
    continuation_.reset();
    // Pending is set before the rows are emptied, so the view does not show the empty-list text in
    // between.
    setPending(true);
    setRows({});
    // Set directly rather than through select, so no preview is loaded for a list that is still
    // empty.
    selectedIndex_ = 0;
    emit selectedIndexChanged();
    // A preview still being read for the old list is dropped.
    previewGeneration_->fetch_add(1);
    setPreview(nullptr);
    refresh();
    // Queued after refresh's first page, under the same generation.
    warmUp();
}

void PanelViewModel::warmUp() {
    // Queued after the opening's listing, while the user has yet to type: the first keystroke
    // starts a new generation, which stops it within a few rows.
    searchQueue_->async([reader = searchReader_, generation = generation_,
                         token = generation_->load()] {
        // Runs at most until it succeeds, and not when a newer generation has started.
        if (reader->warm || generation->load() != token || !reader->open())
            return;
        try {
            // warm stays false when the warm-up reports it did not finish, so a later reset tries
            // again.
            reader->warm = reader->engine->warmUp([&] { return generation->load() != token; });
        } catch (const std::exception&) {
            // Only a head start: the searches read what they need themselves.
        }
    });
}

// --- Reading the rows ------------------------------------------------------------------------

std::vector<std::int64_t> PanelViewModel::visibleIds() const {
    std::vector<std::int64_t> ids;
    // Only the first digitRows rows, the ones digit keys can reach.
    for (std::size_t i = 0; i < rows_.size() && i < digitRows; ++i)
        ids.push_back(rows_[i].id);
    return ids;
}

std::optional<std::string> PanelViewModel::activeFilterLabel() const {
    // The label of the type filter named in the query, if the query names one.
    if (const auto filter = TypeFilter::parse(query_).filter)
        return filter->label;
    return std::nullopt;
}

bool PanelViewModel::canOpenSelection() const {
    const ClipItem* item = selectedItem();
    if (!item)
        return false;
    switch (item->kind) {
    case ClipKind::image:
    case ClipKind::file:
        return true;
    case ClipKind::text:
        // A text can be opened only when it contains a link.
        return Keywords::link(item->preview).has_value();
    }
    return false;
}

bool PanelViewModel::selectionIsFile() const {
    const ClipItem* item = selectedItem();
    return item && item->kind == ClipKind::file;
}

void PanelViewModel::requestPayload(
    std::int64_t index,
    std::function<void(const ClipItem&, std::shared_ptr<const ClipPayload>)> done) {
    // An index out of range calls done never.
    if (index < 0 || index >= static_cast<std::int64_t>(rows_.size()))
        return;
    const ClipItem item = rows_[static_cast<std::size_t>(index)];
    // A complete preview of the same entry already holds its payload, so done runs at once without
    // reading.
    if (preview_ && preview_->complete && preview_->item.id == item.id) {
        done(item, preview_->payload);
        return;
    }
    // Otherwise the payload is read in order with the preview reads, and done runs on the model's
    // thread; the payload is null when it is missing or the read throws.
    previewQueue_->async([this, item, reader = previewReader_, done = std::move(done)] {
        std::shared_ptr<const ClipPayload> payload;
        try {
            if (reader->open()) {
                if (auto found = reader->store->payload(item.id))
                    payload = std::make_shared<const ClipPayload>(std::move(*found));
            }
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(
            this, [item, payload = std::move(payload), done] { done(item, payload); },
            Qt::QueuedConnection);
    });
}

void PanelViewModel::runInBackground(std::function<void()> task) {
    // The task shares the preview queue, so it runs in order with preview and payload reads.
    previewQueue_->async(std::move(task));
}

} // namespace hollowmere
