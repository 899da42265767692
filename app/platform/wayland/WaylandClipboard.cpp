#include "app/platform/wayland/WaylandClipboard.hpp"

#include "app/platform/PngBytes.hpp"
#include "app/platform/wayland/DataControlProtocol.hpp"
#include "app/platform/wayland/WaylandLog.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace hollowmere {

namespace {

using Clock = std::chrono::steady_clock;
using wayland::ExtDataControl;
using wayland::WlrDataControl;

// How long a reader of our write may leave the pipe full before it is given up.
constexpr auto serveStallLimit = std::chrono::seconds(10);

const QString plainUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString plain = QStringLiteral("text/plain");
// The names X11 programs use for text; XWayland passes them through as they are.
const QStringList x11TextNames{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                               QStringLiteral("TEXT")};

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// One selection as the compositor offered it.
struct Offered {
    QStringList types;
    // Under Shared::mutex: asks the owner for a form, then lets go of the offer for good.
    std::function<void(const char* type, int fd)> receive;
    std::function<void()> release;
    std::atomic<bool> superseded{false};
    // Readable once a newer selection has replaced this one.
    Fd supersededSignal{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

// A form of one of our writes on its way to a reader.
struct Transfer {
    Fd fd;
    std::shared_ptr<const QByteArray> data;
    qsizetype written = 0;
    Clock::time_point lastProgress = Clock::now();
};

// The part of the clipboard that speaks one of the data-control protocols; Wayland thread.
class Engine {
  public:
    virtual ~Engine() = default;
    virtual void setSelection(std::uint64_t writeId, const QStringList& types) = 0;
};

} // namespace

struct WaylandClipboard::Shared {
    wl_display* display = nullptr;
    const char* protocol = "";
    std::unique_ptr<Engine> engine;
    std::atomic<std::int64_t> count{0};
    Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    WaylandClipboard* owner = nullptr;

    // Under mutex: the selection now, and what the GUI and reader threads ask of the thread.
    std::mutex mutex;
    std::shared_ptr<Offered> current;
    struct WriteRequest {
        std::uint64_t id;
        QStringList types;
    };
    std::deque<WriteRequest> writes;
    std::deque<Transfer> newTransfers;
    // Round trips readers asked for: each eventfd is signalled once the compositor has
    // answered, so every event it sent before is handled by then.
    std::deque<std::shared_ptr<Fd>> roundTrips;
    bool stopping = false;

    // Wayland thread only.
    std::vector<Transfer> transfers;
    std::map<wl_callback*, std::shared_ptr<Fd>> pendingRoundTrips;
    // Writes of ours whose echo has not been told apart yet, and the changes seen meanwhile.
    int echoesAwaited = 0;
    int changesWhileAwaiting = 0;

    ~Shared() {
        for (auto& [callback, done] : pendingRoundTrips)
            wl_callback_destroy(callback);
        pendingRoundTrips.clear();
        {
            std::lock_guard lock(mutex);
            if (current && current->release)
                std::exchange(current->release, nullptr)();
            current.reset();
        }
        engine.reset();
        if (display)
            wl_display_disconnect(display);
    }

    void wakeUp() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    }

    void noteChanges(int changes) {
        if (changes <= 0)
            return;
        count += changes;
        QMetaObject::invokeMethod(
            owner, [o = owner] { emit o->changed(); }, Qt::QueuedConnection);
    }

    // Wayland thread: the compositor announced a new selection (null: empty).
    void select(std::shared_ptr<Offered> offered) {
        std::shared_ptr<Offered> previous;
        {
            std::lock_guard lock(mutex);
            previous = std::exchange(current, std::move(offered));
            if (previous) {
                previous->superseded = true;
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto written =
                    ::write(previous->supersededSignal.get(), &one, sizeof one);
                // No reader may ask the old owner for anything from now on.
                if (previous->release)
                    std::exchange(previous->release, nullptr)();
            }
        }
        if (echoesAwaited > 0)
            ++changesWhileAwaiting;
        else
            noteChanges(1);
    }

    // Wayland thread: everything the compositor did for one write of ours has arrived; one
    // change seen meanwhile was its echo, the others were other programs' copies.
    void echoArrived() {
        --echoesAwaited;
        noteChanges(changesWhileAwaiting - 1);
        changesWhileAwaiting = 0;
    }

    // Wayland thread: a reader asked for a form of write `writeId`; the GUI thread makes it.
    void askForm(std::uint64_t writeId, const char* type, int fd) {
        QMetaObject::invokeMethod(
            owner,
            [o = owner, writeId, t = QString::fromUtf8(type), fd] { o->serve(writeId, t, fd); },
            Qt::QueuedConnection);
    }

    // Any thread but the Wayland one: waits until the compositor has answered a round trip
    // asked now, so the selection events it sent before have been handled. False when it does
    // not answer within the read time-out.
    bool roundTrip(int supersededSignal);
    void startRoundTrips();

    void run();
    void serveTransfers(const std::vector<pollfd>& polled, std::size_t first);
};

namespace {

void syncDone(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<WaylandClipboard::Shared*>(data)->echoArrived();
}
const wl_callback_listener syncListener{syncDone};

void roundTripDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& pending = static_cast<WaylandClipboard::Shared*>(data)->pendingRoundTrips;
    if (const auto it = pending.find(callback); it != pending.end()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(it->second->get(), &one, sizeof one);
        pending.erase(it);
    }
    wl_callback_destroy(callback);
}
const wl_callback_listener roundTripListener{roundTripDone};

// The clipboard's logic over one of the two protocols.
template <class P> class DataControlEngine final : public Engine {
  public:
    DataControlEngine(WaylandClipboard::Shared& shared, typename P::Manager* manager,
                      wl_seat* seat)
        : shared_(shared), manager_(manager), seat_(seat) {
        device_ = P::device(manager_, seat_);
        P::listen(device_, &deviceListener, this);
    }

    ~DataControlEngine() override {
        for (auto& [offer, types] : announced_)
            P::destroy(offer);
        for (Source* source : sources_) {
            P::destroy(source->proxy);
            delete source;
        }
        if (device_)
            P::destroy(device_);
        P::destroy(manager_);
        wl_seat_destroy(seat_);
    }

    void setSelection(std::uint64_t writeId, const QStringList& types) override {
        if (!device_)
            return;
        auto* source = new Source{this, writeId, P::createSource(manager_)};
        for (const QString& type : types)
            P::offer(source->proxy, type.toUtf8().constData());
        P::listen(source->proxy, &sourceListener, source);
        sources_.insert(source);
        P::setSelection(device_, source->proxy);
        // The compositor answers the sync after the selection event our write causes.
        ++shared_.echoesAwaited;
        wl_callback_add_listener(wl_display_sync(shared_.display), &syncListener, &shared_);
    }

  private:
    using Offer = typename P::Offer;
    struct Source {
        DataControlEngine* engine;
        std::uint64_t writeId;
        typename P::Source* proxy;
    };

    static void dataOffer(void* data, typename P::Device*, Offer* offer) {
        auto* self = static_cast<DataControlEngine*>(data);
        auto& types = self->announced_[offer];
        P::listen(offer, &offerListener, &types);
    }

    static void offered(void* data, Offer*, const char* type) {
        auto* types = static_cast<QStringList*>(data);
        // A hostile owner may announce types without end: a bounded list is plenty.
        if (types->size() < 1000)
            *types << QString::fromUtf8(type);
    }

    static void selection(void* data, typename P::Device*, Offer* offer) {
        auto* self = static_cast<DataControlEngine*>(data);
        if (!offer) {
            self->shared_.select(nullptr);
            return;
        }
        auto offered = std::make_shared<Offered>();
        const auto it = self->announced_.find(offer);
        if (it != self->announced_.end()) {
            offered->types = std::move(it->second);
            self->announced_.erase(it);
        }
        // The listener's list is gone: later type announcements of this offer go nowhere.
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(offer), &self->ignoredTypes_);
        offered->receive = [offer](const char* type, int fd) { P::receive(offer, type, fd); };
        offered->release = [offer] { P::destroy(offer); };
        self->shared_.select(std::move(offered));
    }

    static void primarySelection(void* data, typename P::Device*, Offer* offer) {
        auto* self = static_cast<DataControlEngine*>(data);
        if (!offer)
            return;
        self->announced_.erase(offer);
        P::destroy(offer);
    }

    static void finished(void* data, typename P::Device*) {
        auto* self = static_cast<DataControlEngine*>(data);
        qCWarning(lcWayland, "clipboard: the compositor ended our data-control device; copies "
                             "are no longer seen");
        P::destroy(self->device_);
        self->device_ = nullptr;
    }

    static void send(void* data, typename P::Source*, const char* type, int fd) {
        auto* source = static_cast<Source*>(data);
        source->engine->shared_.askForm(source->writeId, type, fd);
    }

    static void cancelled(void* data, typename P::Source*) {
        auto* source = static_cast<Source*>(data);
        source->engine->sources_.erase(source);
        P::destroy(source->proxy);
        delete source;
    }

    static inline const typename P::DeviceListener deviceListener{dataOffer, selection, finished,
                                                                  primarySelection};
    static inline const typename P::OfferListener offerListener{offered};
    static inline const typename P::SourceListener sourceListener{send, cancelled};

    WaylandClipboard::Shared& shared_;
    typename P::Manager* manager_;
    wl_seat* seat_;
    typename P::Device* device_ = nullptr;
    // Offers announced whose selection event has not come yet, with their types so far.
    std::map<Offer*, QStringList> announced_;
    QStringList ignoredTypes_;
    std::set<Source*> sources_;
};

// The globals a clipboard needs.
struct Globals {
    wl_registry* registry = nullptr;
    std::uint32_t seat = 0;
    std::uint32_t ext = 0, extVersion = 0;
    std::uint32_t wlr = 0, wlrVersion = 0;

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Globals*>(data);
        const std::string_view which = interface;
        if (which == wl_seat_interface.name && self->seat == 0) {
            self->seat = name;
        } else if (which == ExtDataControl::managerName) {
            self->ext = name;
            self->extVersion = version;
        } else if (which == WlrDataControl::managerName) {
            self->wlr = name;
            self->wlrVersion = version;
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
};
const wl_registry_listener registryListener{Globals::global, Globals::globalRemove};

template <class P>
std::unique_ptr<Engine> makeEngine(WaylandClipboard::Shared& shared, wl_registry* registry,
                                   std::uint32_t name, std::uint32_t version, wl_seat* seat) {
    auto* manager = static_cast<typename P::Manager*>(
        wl_registry_bind(registry, name, P::managerInterface(), std::min(version, P::version)));
    shared.protocol = P::managerName;
    return std::make_unique<DataControlEngine<P>>(shared, manager, seat);
}

class WaylandContent : public ClipboardContent {
  public:
    WaylandContent(std::shared_ptr<WaylandClipboard::Shared> shared,
                   std::shared_ptr<Offered> offered)
        : shared_(std::move(shared)), offered_(std::move(offered)) {}

    bool isEmpty() const override { return !offered_; }
    // A selection that became empty cannot be told apart from a deliberate clear here.
    bool ownerGone() const override { return false; }

    QStringList types() override {
        if (!offered_)
            return {};
        QStringList out;
        std::set<QString> seen;
        for (const QString& type : offered_->types)
            if (!type.startsWith(QLatin1String("application/x-qt-")) && seen.insert(type).second)
                out << type;
        return out;
    }

    ClipboardRead read(const QString& type, qint64 maxBytes) override {
        using Status = ClipboardRead::Status;
        if (!offered_)
            return ClipboardRead::failure(Status::failed);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return ClipboardRead::failure(Status::failed);
        Fd in(ends[0]);
        // Only our end waits without blocking: the other goes to the owner, and many owners
        // send a form with one plain write(), which a non-blocking pipe cuts off after 64 KiB.
        if (::fcntl(in.get(), F_SETFL, O_NONBLOCK) != 0) {
            ::close(ends[1]);
            return ClipboardRead::failure(Status::failed);
        }
        {
            Fd out(ends[1]);
            std::lock_guard lock(shared_->mutex);
            if (offered_->superseded || !offered_->release)
                return ClipboardRead::failure(Status::stale);
            offered_->receive(type.toUtf8().constData(), out.get());
        }
        // The request leaves with the thread's next flush.
        shared_->wakeUp();

        QByteArray data;
        auto deadline = Clock::now() + Clipboard::readTimeout;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return ClipboardRead::failure(Status::failed);
            pollfd fds[2] = {{in.get(), POLLIN, 0},
                             {offered_->supersededSignal.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(left));
            if (ready < 0 && errno != EINTR)
                return ClipboardRead::failure(Status::failed);
            // The rest of a superseded content is not worth waiting for.
            if (offered_->superseded)
                return ClipboardRead::failure(Status::stale);
            if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
            // A compositor closes the pipe of an offer it has replaced: an end that comes with
            // a newer selection may be a cut-off form, never a whole one.
            if (got == 0) {
                // The news of the newer selection may still be on its way: only what the
                // compositor says after this end tells whether the owner finished the form.
                if (offered_->superseded)
                    return ClipboardRead::failure(Status::stale);
                if (!shared_->roundTrip(offered_->supersededSignal.get()))
                    return ClipboardRead::failure(Status::failed);
                return offered_->superseded ? ClipboardRead::failure(Status::stale)
                                            : ClipboardRead::success(std::move(data));
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return ClipboardRead::failure(Status::failed);
            }
            if (data.size() + got > maxBytes)
                return ClipboardRead::failure(Status::tooLarge);
            data.append(buffer, static_cast<qsizetype>(got));
            deadline = Clock::now() + Clipboard::readTimeout;
        }
    }

  private:
    std::shared_ptr<WaylandClipboard::Shared> shared_;
    std::shared_ptr<Offered> offered_;
};

} // namespace

bool WaylandClipboard::Shared::roundTrip(int supersededSignal) {
    auto done = std::make_shared<Fd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (done->get() < 0)
        return false;
    {
        std::lock_guard lock(mutex);
        roundTrips.push_back(done);
    }
    wakeUp();
    const auto deadline = Clock::now() + Clipboard::readTimeout;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{done->get(), POLLIN, 0}, {supersededSignal, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        // Either way the answer is in: a newer selection has been seen, or nothing came first.
        if (ready > 0 && ((fds[0].revents | fds[1].revents) & POLLIN))
            return true;
    }
}

void WaylandClipboard::Shared::startRoundTrips() {
    for (auto& done : roundTrips) {
        wl_callback* callback = wl_display_sync(display);
        wl_callback_add_listener(callback, &roundTripListener, this);
        pendingRoundTrips.emplace(callback, std::move(done));
    }
    roundTrips.clear();
}

void WaylandClipboard::Shared::run() {
    pthread_setname_np(pthread_self(), "hm-wlclip");
    // A reader that closes its end early must not end the program; the write fails instead.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const int displayFd = wl_display_get_fd(display);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            for (auto& write : writes)
                engine->setSelection(write.id, write.types);
            writes.clear();
            for (auto& transfer : newTransfers)
                transfers.push_back(std::move(transfer));
            newTransfers.clear();
            startRoundTrips();
        }
        bool broken = false;
        while (!broken && wl_display_prepare_read(display) != 0)
            broken = wl_display_dispatch_pending(display) < 0;
        if (broken) {
            qCWarning(lcWayland, "clipboard: the connection to the compositor broke (%s); "
                                 "copies are no longer seen",
                      std::strerror(errno));
            return;
        }
        const bool unsent = wl_display_flush(display) < 0 && errno == EAGAIN;

        std::vector<pollfd> fds{{displayFd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
                                {wake.get(), POLLIN, 0}};
        // Without transfers only the compositor and the other threads can wake us.
        int timeout = -1;
        const auto now = Clock::now();
        for (const Transfer& transfer : transfers) {
            fds.push_back({transfer.fd.get(), POLLOUT, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                transfer.lastProgress + serveStallLimit - now);
            const int ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display) < 0) {
                qCWarning(lcWayland, "clipboard: the connection to the compositor broke (%s); "
                                     "copies are no longer seen",
                          std::strerror(errno));
                return;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            qCWarning(lcWayland, "clipboard: the connection to the compositor broke (%s); copies "
                                 "are no longer seen",
                      std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto got = ::read(wake.get(), &value, sizeof value);
        }
        serveTransfers(fds, 2);
    }
}

void WaylandClipboard::Shared::serveTransfers(const std::vector<pollfd>& polled,
                                              std::size_t first) {
    const auto now = Clock::now();
    std::vector<Transfer> open;
    bool answered = false;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        Transfer& transfer = transfers[i];
        const short events = first + i < polled.size() ? polled[first + i].revents : 0;
        bool done = false;
        if (events & (POLLOUT | POLLERR | POLLHUP)) {
            while (transfer.written < transfer.data->size()) {
                const ssize_t put =
                    ::write(transfer.fd.get(), transfer.data->constData() + transfer.written,
                            static_cast<std::size_t>(transfer.data->size() - transfer.written));
                if (put > 0) {
                    transfer.written += put;
                    transfer.lastProgress = now;
                    continue;
                }
                if (put < 0 && (errno == EAGAIN || errno == EINTR))
                    break;
                if (put < 0 && errno == EPIPE) {
                    // Taken back, so it is not left pending on this thread.
                    sigset_t pipeSignal;
                    sigemptyset(&pipeSignal);
                    sigaddset(&pipeSignal, SIGPIPE);
                    const timespec none{};
                    sigtimedwait(&pipeSignal, nullptr, &none);
                }
                done = true;
                break;
            }
            done = done || transfer.written >= transfer.data->size();
        }
        if (!done && now - transfer.lastProgress >= serveStallLimit) {
            qCInfo(lcWayland, "clipboard: a reader of our clipboard stopped reading; given up");
            done = true;
        }
        if (done)
            answered = true;
        else
            open.push_back(std::move(transfer));
    }
    transfers = std::move(open);
    if (answered)
        QMetaObject::invokeMethod(
            owner, [o = owner] { emit o->contentRead(); }, Qt::QueuedConnection);
}

std::optional<std::string> WaylandClipboard::unavailableReason(const char* displayName) {
    const auto text = [](const char* source) {
        return QCoreApplication::translate("DesktopBackend", source);
    };
    const QString where =
        displayName ? QString::fromLocal8Bit(displayName) : qEnvironmentVariable("WAYLAND_DISPLAY");
    wl_display* display = wl_display_connect(displayName);
    if (!display)
        return text(QT_TRANSLATE_NOOP("DesktopBackend",
                                      "cannot connect to the Wayland compositor at %1"))
            .arg(where)
            .toStdString();
    Globals globals;
    globals.registry = wl_display_get_registry(display);
    wl_registry_add_listener(globals.registry, &registryListener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(globals.registry);
    wl_display_disconnect(display);
    if (!answered)
        return text(QT_TRANSLATE_NOOP("DesktopBackend", "the Wayland compositor at %1 does not answer"))
            .arg(where)
            .toStdString();
    if (globals.ext == 0 && globals.wlr == 0)
        return text(QT_TRANSLATE_NOOP("DesktopBackend",
                                      "the Wayland compositor offers no data-control protocol, so "
                                      "it lets no clipboard manager see what is copied"))
            .toStdString();
    if (globals.seat == 0)
        return text(QT_TRANSLATE_NOOP("DesktopBackend", "the Wayland compositor has no seat"))
            .toStdString();
    return std::nullopt;
}

std::unique_ptr<WaylandClipboard> WaylandClipboard::create(const char* displayName) {
    auto shared = std::make_shared<Shared>();
    shared->display = wl_display_connect(displayName);
    if (!shared->display || shared->wake.get() < 0)
        return nullptr;
    Globals globals;
    globals.registry = wl_display_get_registry(shared->display);
    wl_registry_add_listener(globals.registry, &registryListener, &globals);
    if (wl_display_roundtrip(shared->display) < 0 || globals.seat == 0 ||
        (globals.ext == 0 && globals.wlr == 0)) {
        wl_registry_destroy(globals.registry);
        return nullptr;
    }
    auto* seat = static_cast<wl_seat*>(
        wl_registry_bind(globals.registry, globals.seat, &wl_seat_interface, 1));
    shared->engine =
        globals.ext != 0
            ? makeEngine<ExtDataControl>(*shared, globals.registry, globals.ext,
                                         globals.extVersion, seat)
            : makeEngine<WlrDataControl>(*shared, globals.registry, globals.wlr,
                                         globals.wlrVersion, seat);
    wl_registry_destroy(globals.registry);
    auto clipboard = std::unique_ptr<WaylandClipboard>(new WaylandClipboard(shared));
    shared->owner = clipboard.get();
    // The selection as it is now arrives before anything is read; it is not a change.
    if (wl_display_roundtrip(shared->display) < 0)
        return nullptr;
    shared->count = 0;
    qCInfo(lcWayland, "clipboard: following the selection through %s", shared->protocol);
    clipboard->thread_ = std::thread([shared] { shared->run(); });
    return clipboard;
}

WaylandClipboard::WaylandClipboard(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

WaylandClipboard::~WaylandClipboard() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wakeUp();
        thread_.join();
    }
}

std::int64_t WaylandClipboard::changeCount() const {
    return shared_->count.load();
}

std::unique_ptr<ClipboardContent> WaylandClipboard::content() {
    std::lock_guard lock(shared_->mutex);
    return std::make_unique<WaylandContent>(shared_, shared_->current);
}

std::int64_t WaylandClipboard::write(std::unique_ptr<QMimeData> data) {
    const std::int64_t count = ++shared_->count;
    forms_ = std::shared_ptr<QMimeData>(std::move(data));
    ++writeId_;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->writes.push_back({writeId_, offeredTypes(*forms_)});
    }
    shared_->wakeUp();
    return count;
}

void WaylandClipboard::serve(std::uint64_t writeId, const QString& type, int fd) {
    Fd reader(fd);
    // A reader of a write already replaced gets nothing: its source has been cancelled.
    if (writeId != writeId_ || !forms_)
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return;
    Transfer transfer;
    transfer.fd = std::move(reader);
    transfer.data = std::make_shared<const QByteArray>(formBytes(*forms_, type));
    {
        std::lock_guard lock(shared_->mutex);
        shared_->newTransfers.push_back(std::move(transfer));
    }
    shared_->wakeUp();
}

bool WaylandClipboard::reportsReads() const {
    return true;
}

const char* WaylandClipboard::protocolName() const {
    return shared_->protocol;
}

QStringList WaylandClipboard::offeredTypes(const QMimeData& forms) {
    QStringList out;
    for (const QString& type : forms.formats())
        if (!type.startsWith(QLatin1String("application/x-qt-")) && !out.contains(type))
            out << type;
    if (forms.hasImage() && !out.contains(QStringLiteral("image/png")))
        out << QStringLiteral("image/png");
    if (out.contains(plainUtf8) || out.contains(plain)) {
        for (const QString& type : QStringList{plainUtf8, plain} + x11TextNames)
            if (!out.contains(type))
                out << type;
    }
    return out;
}

QByteArray WaylandClipboard::formBytes(const QMimeData& forms, const QString& type) {
    if (type == plainUtf8 || type == plain || x11TextNames.contains(type)) {
        for (const QString& own : {plainUtf8, plain})
            if (forms.hasFormat(own))
                return forms.data(own);
        return forms.text().toUtf8();
    }
    if (type == QLatin1String("image/png") && !forms.hasFormat(type) && forms.hasImage()) {
        const auto png = pngBytes(qvariant_cast<QImage>(forms.imageData()));
        return png ? QByteArray(reinterpret_cast<const char*>(png->data()),
                                static_cast<qsizetype>(png->size()))
                   : QByteArray();
    }
    return forms.data(type);
}

} // namespace hollowmere
