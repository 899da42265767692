/*
 * A test clipboard that follows the Clipboard contract by hand. Each change (a foreign offer, an
 * own write or copy, an owner exiting, a clear) raises one shared counter and installs a fresh
 * immutable Offer stamped with that count. Contents keep their Offer and compare its count with
 * the live one, so a content read after a change answers stale or nothing. One State behind one
 * mutex holds the counter, the current offer, the QMimeData of the last own write, read counts per
 * type, and the delays, failures and throws a test arms for the next foreign offer. Own forms are
 * fetched from that QMimeData on the clipboard's thread, blocking a background reader until it
 * answers.
 */
#include "app/platform/fake/FakeClipboard.hpp"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <map>
#include <new>

namespace hollowmere {

namespace {

// One generation of the clipboard: what a single owner offers.
struct Offer {
    // The counter value this offer was installed with; a content holding it is stale once
    // State::count moves past it.
    std::int64_t count = 0;
    bool empty = true;
    bool ownerGone = false;
    // Set for this process's own data: forms then hold only type names, and bytes come from
    // State::written when read.
    bool own = false;
    FakeClipboard::Forms forms;
    // Copied from State's next* lists by setForeign only, so arming affects just the next foreign
    // offer.
    std::map<QString, std::chrono::milliseconds> delays;
    std::vector<QString> failing;
    std::vector<QString> throwing;
};

} // namespace

// Shared by the clipboard and each content it hands out; every field is read and written under
// `mutex`.
struct FakeClipboard::State {
    mutable std::mutex mutex;
    // Wakes reads that wait on a slow owner when the clipboard changes, as a real one does.
    std::condition_variable changedCondition;
    std::int64_t count = 0;
    std::shared_ptr<const Offer> offer = std::make_shared<Offer>();
    std::unique_ptr<QMimeData> written; // lives on the GUI thread
    // Armed by setDelay, setFailing and setThrowing, then consumed and reset by the next
    // setForeign; own writes leave them armed.
    std::map<QString, std::chrono::milliseconds> nextDelays;
    std::vector<QString> nextFailing;
    std::vector<QString> nextThrowing;
    bool reportsReads = false;
    // Counts write() calls only; copyInOwnWindow also goes through takeOwn but is not counted.
    int writes = 0;
    // Read attempts per type, counted before any wait or failure, stale contents included.
    std::map<QString, int> reads;

    // Puts `data` on the clipboard as the application's own, with its types but not their bytes
    // (those are in `written`). Called with `mutex` held.
    void takeOwn(std::unique_ptr<QMimeData> data) {
        auto own = std::make_shared<Offer>();
        // Pre-increment keeps offer and counter equal: from count 4, this offer and the value
        // write() answers are both 5.
        own->count = ++count;
        own->empty = false;
        own->own = true;
        for (const QString& type : data->formats())
            own->forms.emplace_back(type, QByteArray());
        offer = std::move(own);
        written = std::move(data);
        // Wakes reads waiting on a delayed form of the replaced offer, so they return stale at
        // once.
        changedCondition.notify_all();
    }
};

namespace {

class FakeContent : public ClipboardContent {
  public:
    // isEmpty and ownerGone answer from the pinned offer even after a change; types and read check
    // staleness against the live count.
    FakeContent(std::shared_ptr<FakeClipboard::State> state, std::shared_ptr<const Offer> offer,
                FakeClipboard* owner)
        : state_(std::move(state)), offer_(std::move(offer)), clipboard_(owner) {}

    bool isEmpty() const override { return offer_->empty; }
    bool ownerGone() const override { return offer_->ownerGone; }

    QStringList types() override {
        // After a change no types are reported, rather than the earlier owner's.
        if (stale())
            return {};
        QStringList out;
        for (const auto& [type, bytes] : offer_->forms)
            out << type;
        return out;
    }

    ClipboardRead read(const QString& type, qint64 maxBytes) override {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->reads[type];
        }
        // A delayed form waits up to its delay, capped at readTimeout, and wakes early when the
        // counter moves; the predicate runs under the lock wait_for holds.
        if (const auto it = offer_->delays.find(type); it != offer_->delays.end()) {
            std::unique_lock lock(state_->mutex);
            state_->changedCondition.wait_for(lock, std::min(it->second, Clipboard::readTimeout),
                                              [this] { return state_->count != offer_->count; });
        }
        // Checked after the wait, so a change during a slow read answers stale, never the old
        // data; a type both failing and throwing reports failed.
        if (stale())
            return ClipboardRead::failure(ClipboardRead::Status::stale);
        for (const auto& failing : offer_->failing)
            if (failing == type)
                return ClipboardRead::failure(ClipboardRead::Status::failed);
        for (const auto& throwing : offer_->throwing)
            if (throwing == type)
                throw std::bad_alloc();
        // A delay of readTimeout or more models an owner that never answers: 3000 ms waits the
        // capped 2000 ms, then reports failed.
        if (const auto it = offer_->delays.find(type);
            it != offer_->delays.end() && it->second >= Clipboard::readTimeout)
            return ClipboardRead::failure(ClipboardRead::Status::failed);
        QByteArray data;
        bool found = false;
        if (offer_->own) {
            found = readOwn(type, data);
        } else {
            for (const auto& [t, bytes] : offer_->forms)
                if (t == type) {
                    data = bytes;
                    found = true;
                    break;
                }
        }
        if (!found)
            return ClipboardRead::failure(ClipboardRead::Status::failed);
        // tooLarge only when strictly over the limit; exactly maxBytes succeeds.
        if (data.size() > maxBytes)
            return ClipboardRead::failure(ClipboardRead::Status::tooLarge);
        return ClipboardRead::success(std::move(data));
    }

  private:
    bool stale() const {
        std::lock_guard lock(state_->mutex);
        return state_->count != offer_->count;
    }

    // Our own forms may be made on request, which QMimeData only does on its own thread.
    bool readOwn(const QString& type, QByteArray& out) {
        // Runs on the GUI thread, the only one that replaces `written`; the lock is not held
        // while the data is made, since making it is the writer's own code.
        auto fetch = [this, &type, &out] {
            // Only a still-current own offer may use `written`; after another change the fetch
            // finds nothing and the read reports failed.
            QMimeData* written = nullptr;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->count == offer_->count)
                    written = state_->written.get();
            }
            if (!written || !written->hasFormat(type))
                return false;
            out = written->data(type);
            return true;
        };
        // On the clipboard's own thread fetch runs directly, since a blocking queued call to the
        // same thread would deadlock.
        if (QThread::currentThread() == clipboard_->thread())
            return fetch();
        bool found = false;
        // Blocks the reading thread until the clipboard's thread has run fetch; `found` and `out`
        // are filled before invokeMethod returns.
        QMetaObject::invokeMethod(
            clipboard_, [&] { found = fetch(); }, Qt::BlockingQueuedConnection);
        return found;
    }

    std::shared_ptr<FakeClipboard::State> state_;
    std::shared_ptr<const Offer> offer_;
    FakeClipboard* clipboard_;
};

} // namespace

FakeClipboard::FakeClipboard() : state_(std::make_shared<State>()) {}

FakeClipboard::~FakeClipboard() = default;

std::int64_t FakeClipboard::changeCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

// Hands out the offer current now; later changes make this content stale instead of updating it.
std::unique_ptr<ClipboardContent> FakeClipboard::content() {
    std::lock_guard lock(state_->mutex);
    return std::make_unique<FakeContent>(state_, state_->offer, this);
}

// Counts the write and emits no changed(), unlike copyInOwnWindow; the count returned is the one
// takeOwn just assigned.
std::int64_t FakeClipboard::write(std::unique_ptr<QMimeData> data) {
    std::lock_guard lock(state_->mutex);
    state_->takeOwn(std::move(data));
    ++state_->writes;
    return state_->count;
}

bool FakeClipboard::reportsReads() const {
    std::lock_guard lock(state_->mutex);
    return state_->reportsReads;
}

// Installs another application's offer with the armed delays, failures and throws, and drops
// `written`. changed() is emitted after the lock is released, only when `notify` is set.
void FakeClipboard::setForeign(Forms forms, bool notify) {
    {
        std::lock_guard lock(state_->mutex);
        auto offer = std::make_shared<Offer>();
        offer->count = ++state_->count;
        offer->empty = false;
        offer->forms = std::move(forms);
        offer->delays = std::exchange(state_->nextDelays, {});
        offer->failing = std::exchange(state_->nextFailing, {});
        offer->throwing = std::exchange(state_->nextThrowing, {});
        state_->offer = std::move(offer);
        state_->written.reset();
        state_->changedCondition.notify_all();
    }
    if (notify)
        emit changed();
}

void FakeClipboard::copyInOwnWindow(std::unique_ptr<QMimeData> data, bool notify) {
    {
        std::lock_guard lock(state_->mutex);
        state_->takeOwn(std::move(data));
    }
    if (notify)
        emit changed();
}

// An offer that is empty and marked ownerGone, as when the owner quits; unlike clear(), whose
// offer leaves ownerGone false.
void FakeClipboard::ownerExits(bool notify) {
    {
        std::lock_guard lock(state_->mutex);
        auto offer = std::make_shared<Offer>();
        offer->count = ++state_->count;
        offer->ownerGone = true;
        state_->offer = std::move(offer);
        state_->written.reset();
        state_->changedCondition.notify_all();
    }
    if (notify)
        emit changed();
}

void FakeClipboard::clear(bool notify) {
    {
        std::lock_guard lock(state_->mutex);
        auto offer = std::make_shared<Offer>();
        offer->count = ++state_->count;
        state_->offer = std::move(offer);
        state_->written.reset();
        state_->changedCondition.notify_all();
    }
    if (notify)
        emit changed();
}

void FakeClipboard::setThrowing(QString type) {
    std::lock_guard lock(state_->mutex);
    state_->nextThrowing.push_back(std::move(type));
}

void FakeClipboard::setReportsReads(bool reports) {
    std::lock_guard lock(state_->mutex);
    state_->reportsReads = reports;
}

// Emits only when reads are reported and this process's data is on the clipboard; the signal is
// sent outside the lock.
void FakeClipboard::readByAnotherApplication() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->reportsReads || !state_->written)
            return;
    }
    emit contentRead();
}

void FakeClipboard::setFailing(QString type) {
    std::lock_guard lock(state_->mutex);
    state_->nextFailing.push_back(std::move(type));
}

// A later delay for the same type replaces the earlier one, while failing and throwing types
// accumulate.
void FakeClipboard::setDelay(QString type, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->nextDelays[std::move(type)] = delay;
}

// Owned by State; the next change that replaces or resets `written` invalidates the pointer.
const QMimeData* FakeClipboard::written() const {
    std::lock_guard lock(state_->mutex);
    return state_->written.get();
}

int FakeClipboard::writeCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

// Zero for a type never read.
int FakeClipboard::readCount(const QString& type) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->reads.find(type);
    return it == state_->reads.end() ? 0 : it->second;
}

} // namespace hollowmere
