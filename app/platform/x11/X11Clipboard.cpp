#include "app/platform/x11/X11Clipboard.hpp"

#include "app/platform/x11/AtomNameCache.hpp"
#include "app/platform/x11/X11Log.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <xcb/xfixes.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace hollowmere {

namespace {

using Clock = std::chrono::steady_clock;
using xcb::Reply;

constexpr std::uint32_t changeEvents = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;

// Names a clipboard owner answers that are part of the transfer protocol or private to a
// toolkit, not content.
bool isProtocolTarget(const std::string& name) {
    static const std::set<std::string> names{
        "TARGETS", "TIMESTAMP",        "MULTIPLE",         "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY",  "INCR",
        "ATOM",    "ATOM_PAIR",        "CLIPBOARD_MANAGER"};
    return names.contains(name) || name.starts_with("application/x-qt-");
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The next event, waiting until `deadline`; null on time-out or a broken connection.
Reply<xcb_generic_event_t> nextEvent(xcb_connection_t* c, Clock::time_point deadline,
                                     int wakeFd = -1) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c))
            return Reply<xcb_generic_event_t>(event);
        if (xcb_connection_has_error(c))
            return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
        if (::poll(fds, wakeFd >= 0 ? 2 : 1, wait) > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN))
            return nullptr;
    }
}

std::uint8_t xfixesFirstEvent(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return 0;
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    return version ? extension->first_event : 0;
}

xcb_window_t makeWindow(xcb_connection_t* c, xcb_window_t root, std::uint32_t eventMask) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &eventMask);
    return window;
}

} // namespace

// How long a write of ours may take to show up as an owner change before it is given up. A claim
// the server refused is given up at once; this is for changes the watcher never sees at all.
constexpr auto writeNoticeLimit = std::chrono::seconds(10);

struct X11Clipboard::Shared {
    std::atomic<std::int64_t> count{0};
    // Windows these clients make belong to this process: (resource id base, mask).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ownClients;

    // Writes made through write() whose owner change the watcher has not seen yet. Only these
    // changes are left out of the count: our own text fields copy through Qt's clipboard too,
    // to the same owner window, and such a copy is a change like any other.
    std::mutex writesMutex;
    std::deque<Clock::time_point> pendingWrites;
    // Targets a reader asks for that are not content (TARGETS, TIMESTAMP...), for contentRead().
    std::set<xcb_atom_t> protocolAtoms;

    // Qt's connection and its client (resource id base, mask); a window of it whose property
    // changes fetch the server's time for Qt: `stamp` when a refused write waits for it, `hint`
    // after every change of owner.
    xcb_connection_t* qt = nullptr;
    std::pair<std::uint32_t, std::uint32_t> qtClient;
    xcb_window_t stamper = XCB_WINDOW_NONE;
    xcb_atom_t stamp = XCB_ATOM_NONE;
    xcb_atom_t hint = XCB_ATOM_NONE;

    // Any thread: an empty append changes nothing, but Qt is told of it with the server's time.
    void askTime(xcb_atom_t property) const {
        xcb_change_property(qt, XCB_PROP_MODE_APPEND, stamper, property, XCB_ATOM_INTEGER, 32, 0,
                            nullptr);
        xcb_flush(qt);
    }

    std::unique_ptr<xcb::Connection> watch;
    std::uint8_t watchEvents = 0;
    xcb_atom_t watchClipboard = XCB_ATOM_NONE;
    int wake[2] = {-1, -1};

    // Reading: one transfer at a time.
    std::mutex readMutex;
    std::unique_ptr<xcb::Connection> read;
    std::uint8_t readEvents = 0;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    AtomNameCache names;
    // Sequence number and kind (XFixes subtype) of the latest owner change seen on the reading
    // connection.
    std::uint32_t latestChange = 0;
    std::uint8_t latestSubtype = XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;

    ~Shared() {
        for (int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }

    bool isOwn(xcb_window_t window) const {
        for (const auto& [base, mask] : ownClients)
            if ((window & ~mask) == base)
                return true;
        return false;
    }

    void addClient(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        ownClients.emplace_back(setup->resource_id_base, setup->resource_id_mask);
    }

    bool isOwnerChange(const xcb_generic_event_t& event, std::uint8_t first) const {
        return first != 0 && (event.response_type & 0x7f) == first + XCB_XFIXES_SELECTION_NOTIFY;
    }

    // Under readMutex.
    xcb_atom_t atom(const std::string& name) {
        if (const auto known = names.atom(name))
            return *known;
        const xcb_atom_t value = intern(read->get(), name);
        if (value != XCB_ATOM_NONE)
            names.insert(value, name);
        return value;
    }

    // A write of ours that never reached the server as an owner change is not waited for.
    void forgetOwnWrite() {
        std::lock_guard lock(writesMutex);
        if (!pendingWrites.empty())
            pendingWrites.pop_back();
    }

    // A write of ours reached the server as this owner change: true once per write.
    bool takeOwnWrite() {
        std::lock_guard lock(writesMutex);
        const auto now = Clock::now();
        while (!pendingWrites.empty() && now - pendingWrites.front() > writeNoticeLimit)
            pendingWrites.pop_front();
        if (pendingWrites.empty())
            return false;
        pendingWrites.pop_front();
        return true;
    }

    // Under readMutex: takes note of an owner change seen on the reading connection.
    void noteChange(const xcb_generic_event_t& event) {
        latestChange = event.full_sequence;
        latestSubtype = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event).subtype;
    }

    // Under readMutex: takes note of owner changes that arrived meanwhile. `subtypeBefore`, when
    // given, ends as the kind of the latest change the server made before request `before`.
    void drain(std::uint32_t before = 0, std::uint8_t* subtypeBefore = nullptr) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(read->get())) {
            Reply<xcb_generic_event_t> event(raw);
            if (!isOwnerChange(*event, readEvents))
                continue;
            noteChange(*event);
            if (subtypeBefore && event->full_sequence < before)
                *subtypeBefore = latestSubtype;
        }
    }

    // Under readMutex. Reads one form of the content whose owner was asked at `start`.
    ClipboardRead transfer(std::uint32_t start, xcb_atom_t target, qint64 maxBytes) {
        using Status = ClipboardRead::Status;
        xcb_connection_t* c = read->get();
        if (xcb_connection_has_error(c) || target == XCB_ATOM_NONE)
            return ClipboardRead::failure(Status::failed);
        drain();
        if (latestChange >= start)
            return ClipboardRead::failure(Status::stale);

        // A fresh window per transfer: late pieces of an abandoned one cannot mix in.
        const xcb_window_t window = makeWindow(c, read->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        struct Cleanup {
            xcb_connection_t* c;
            xcb_window_t window;
            ~Cleanup() {
                xcb_destroy_window(c, window);
                xcb_flush(c);
            }
        } cleanup{c, window};
        xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(c);

        auto deadline = Clock::now() + Clipboard::readTimeout;
        for (;;) {
            Reply<xcb_generic_event_t> event = nextEvent(c, deadline);
            if (!event)
                return ClipboardRead::failure(Status::failed);
            if (isOwnerChange(*event, readEvents)) {
                noteChange(*event);
                // Answers after this may come from the new owner.
                if (latestChange >= start)
                    return ClipboardRead::failure(Status::stale);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != window)
                continue;
            if (notify->property == XCB_ATOM_NONE)
                return ClipboardRead::failure(Status::failed);
            break;
        }

        Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!head)
            return ClipboardRead::failure(Status::failed);

        if (head->type != incr) {
            if (static_cast<qint64>(head->bytes_after) > maxBytes)
                return ClipboardRead::failure(Status::tooLarge);
            Reply<xcb_get_property_reply_t> whole(xcb_get_property_reply(
                c,
                xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 (head->bytes_after + 3) / 4),
                nullptr));
            if (!whole)
                return ClipboardRead::failure(Status::failed);
            return ClipboardRead::success(
                QByteArray(static_cast<const char*>(xcb_get_property_value(whole.get())),
                           xcb_get_property_value_length(whole.get())));
        }

        // INCR: the owner sends pieces, each after we delete the previous one; its value is a
        // lower bound of the size.
        Reply<xcb_get_property_reply_t> announce(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        if (!announce)
            return ClipboardRead::failure(Status::failed);
        QByteArray data;
        if (xcb_get_property_value_length(announce.get()) >= 4) {
            const auto announced =
                *static_cast<const std::uint32_t*>(xcb_get_property_value(announce.get()));
            if (static_cast<qint64>(announced) > maxBytes)
                return ClipboardRead::failure(Status::tooLarge);
            data.reserve(static_cast<qsizetype>(announced));
        }
        xcb_flush(c);
        deadline = Clock::now() + Clipboard::readTimeout;
        for (;;) {
            Reply<xcb_generic_event_t> event = nextEvent(c, deadline);
            if (!event)
                return ClipboardRead::failure(Status::failed);
            if (isOwnerChange(*event, readEvents)) {
                // The content is superseded: the rest of it is not worth waiting for, and the
                // next content is read at once. Destroying the window tells the owner to stop.
                noteChange(*event);
                return ClipboardRead::failure(Status::stale);
            }
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (notify->window != window || notify->atom != property ||
                notify->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            Reply<xcb_get_property_reply_t> piece(xcb_get_property_reply(
                c,
                xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                nullptr));
            if (!piece)
                return ClipboardRead::failure(Status::failed);
            const int length = xcb_get_property_value_length(piece.get());
            if (length == 0)
                return ClipboardRead::success(std::move(data));
            if (data.size() + length > maxBytes)
                return ClipboardRead::failure(Status::tooLarge);
            data.append(static_cast<const char*>(xcb_get_property_value(piece.get())), length);
            xcb_flush(c);
            deadline = Clock::now() + Clipboard::readTimeout;
        }
    }
};

namespace {

class X11Content : public ClipboardContent {
  public:
    explicit X11Content(std::shared_ptr<X11Clipboard::Shared> shared) : shared_(std::move(shared)) {
        std::lock_guard lock(shared_->readMutex);
        xcb_connection_t* c = shared_->read->get();
        shared_->drain();
        std::uint8_t why = shared_->latestSubtype;
        const xcb_get_selection_owner_cookie_t cookie =
            xcb_get_selection_owner(c, shared_->clipboard);
        // Owner changes the server makes after answering this request make the content stale.
        start_ = cookie.sequence;
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, cookie, nullptr));
        owner_ = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
        // Events the server sent before its reply have arrived with it; the last owner change
        // among them tells how the clipboard came to have no owner.
        shared_->drain(start_, &why);
        ownerGone_ = owner_ == XCB_WINDOW_NONE &&
                     (why == XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY ||
                      why == XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE);
    }

    bool isEmpty() const override { return owner_ == XCB_WINDOW_NONE; }
    bool ownerGone() const override { return ownerGone_; }

    QStringList types() override {
        if (isEmpty())
            return {};
        std::lock_guard lock(shared_->readMutex);
        const ClipboardRead read = shared_->transfer(start_, shared_->targets, 1 << 20);
        if (!read.ok())
            return {};
        std::vector<xcb_atom_t> atoms(static_cast<std::size_t>(read.data.size()) / 4);
        std::memcpy(atoms.data(), read.data.constData(), atoms.size() * 4);

        // The names of this list are kept for this call whatever the bounded cache drops: an
        // owner listing thousands of made-up types cannot push the real ones out.
        xcb_connection_t* c = shared_->read->get();
        std::unordered_map<xcb_atom_t, std::string> listed;
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
        for (const xcb_atom_t atom : atoms) {
            if (atom == XCB_ATOM_NONE || listed.contains(atom))
                continue;
            if (auto known = shared_->names.name(atom)) {
                listed.emplace(atom, std::move(*known));
            } else {
                listed.emplace(atom, std::string());
                pending.emplace_back(atom, xcb_get_atom_name(c, atom));
            }
        }
        for (const auto& [atom, cookie] : pending) {
            Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
            if (!reply)
                continue;
            std::string name(xcb_get_atom_name_name(reply.get()),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
            shared_->names.insert(atom, name);
            listed[atom] = std::move(name);
        }

        // An owner may list any number of types, repeated: each is looked at once, so a list of
        // 100,000 costs milliseconds, not the minutes a search of the list for each would.
        QStringList out;
        std::set<xcb_atom_t> seen;
        for (const xcb_atom_t atom : atoms) {
            if (!seen.insert(atom).second)
                continue;
            const auto it = listed.find(atom);
            if (it == listed.end() || it->second.empty() || isProtocolTarget(it->second))
                continue;
            out << QString::fromStdString(it->second);
        }
        return out;
    }

    ClipboardRead read(const QString& type, qint64 maxBytes) override {
        if (isEmpty())
            return ClipboardRead::failure(ClipboardRead::Status::failed);
        std::lock_guard lock(shared_->readMutex);
        return shared_->transfer(start_, shared_->atom(type.toStdString()), maxBytes);
    }

  private:
    std::shared_ptr<X11Clipboard::Shared> shared_;
    std::uint32_t start_ = 0;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    bool ownerGone_ = false;
};

} // namespace

std::unique_ptr<X11Clipboard> X11Clipboard::create() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->watch = xcb::Connection::open();
    shared->read = xcb::Connection::open();
    if (!shared->watch || !shared->read)
        return nullptr;
    shared->watchEvents = xfixesFirstEvent(shared->watch->get());
    shared->readEvents = xfixesFirstEvent(shared->read->get());
    if (shared->watchEvents == 0 || shared->readEvents == 0)
        return nullptr;
    if (::pipe2(shared->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    shared->addClient(x11->connection());
    const xcb_setup_t* qtSetup = xcb_get_setup(x11->connection());
    shared->qt = x11->connection();
    shared->qtClient = {qtSetup->resource_id_base, qtSetup->resource_id_mask};
    shared->addClient(shared->watch->get());
    shared->addClient(shared->read->get());

    xcb_connection_t* r = shared->read->get();
    shared->clipboard = shared->atom("CLIPBOARD");
    shared->targets = shared->atom("TARGETS");
    shared->incr = shared->atom("INCR");
    shared->property = shared->atom("HOLLOWMERE_SELECTION");
    for (const char* name : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                             "INSERT_SELECTION", "INSERT_PROPERTY", "CLIPBOARD_MANAGER"})
        if (const xcb_atom_t atom = shared->atom(name); atom != XCB_ATOM_NONE)
            shared->protocolAtoms.insert(atom);
    xcb_xfixes_select_selection_input(r, makeWindow(r, shared->read->root(), 0), shared->clipboard,
                                      changeEvents);
    xcb_flush(r);

    // On Qt's connection: Qt processes its events, and takes their time as its own.
    shared->stamp = intern(shared->qt, "HOLLOWMERE_TIMESTAMP");
    shared->hint = intern(shared->qt, "HOLLOWMERE_TIME");
    shared->stamper = makeWindow(shared->qt, shared->read->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_flush(shared->qt);

    xcb_connection_t* w = shared->watch->get();
    shared->watchClipboard = intern(w, "CLIPBOARD");
    xcb_xfixes_select_selection_input(w, makeWindow(w, shared->watch->root(), 0),
                                      shared->watchClipboard, changeEvents);
    xcb_flush(w);
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(shared)));
}

// Sees, on the GUI thread, the requests other clients send to Qt's clipboard window before Qt
// answers them.
class X11Clipboard::ReadFilter : public QAbstractNativeEventFilter {
  public:
    explicit ReadFilter(X11Clipboard& clipboard) : clipboard_(clipboard) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            const Shared& shared = *clipboard_.shared_;
            // Qt takes this event's time as its own once the filters have seen it; the refused
            // write is claimed again after that.
            if (notify->window == shared.stamper && notify->atom == shared.stamp)
                QMetaObject::invokeMethod(
                    &clipboard_,
                    [c = &clipboard_] {
                        if (++c->stampsSeen_ == c->stampsAsked_)
                            c->claimAgain();
                    },
                    Qt::QueuedConnection);
            return false;
        }
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        const Shared& shared = *clipboard_.shared_;
        if (request->selection != shared.clipboard ||
            shared.protocolAtoms.contains(request->target) || shared.isOwn(request->requestor))
            return false;
        // Queued: Qt answers the request first, so a write made on this signal cannot change
        // what the reader gets.
        QMetaObject::invokeMethod(
            &clipboard_, [c = &clipboard_] { emit c->contentRead(); }, Qt::QueuedConnection);
        return false;
    }

  private:
    X11Clipboard& clipboard_;
};

X11Clipboard::X11Clipboard(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), readFilter_(std::make_unique<ReadFilter>(*this)) {
    watcher_ = std::thread([this] { watch(); });
    qGuiApp->installNativeEventFilter(readFilter_.get());
    fallback_.setSingleShot(true);
    fallback_.setInterval(std::chrono::seconds(2));
    connect(&fallback_, &QTimer::timeout, this, &X11Clipboard::claimAgain);
}

X11Clipboard::~X11Clipboard() {
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(readFilter_.get());
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(shared_->wake[1], &stop, 1);
    watcher_.join();
}

void X11Clipboard::watch() {
    pthread_setname_np(pthread_self(), "hm-clipwatch");
    xcb_connection_t* c = shared_->watch->get();
    for (;;) {
        Reply<xcb_generic_event_t> event =
            nextEvent(c, Clock::now() + std::chrono::hours(24), shared_->wake[0]);
        if (!event) {
            char byte = 0;
            if (::read(shared_->wake[0], &byte, 1) == 1 || xcb_connection_has_error(c))
                return;
            continue;
        }
        if (!shared_->isOwnerChange(*event, shared_->watchEvents))
            continue;
        const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
        if (notify->selection != shared_->watchClipboard)
            continue;
        // Writes through write() were counted when they were made.
        if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
            notify->owner != XCB_WINDOW_NONE && shared_->isOwn(notify->owner) &&
            shared_->takeOwnWrite())
            continue;
        ++shared_->count;
        // So that Qt knows a time no older than this change before we write.
        shared_->askTime(shared_->hint);
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
    }
}

std::int64_t X11Clipboard::changeCount() const {
    return shared_->count.load();
}

std::unique_ptr<ClipboardContent> X11Clipboard::content() {
    return std::make_unique<X11Content>(shared_);
}

namespace {

// What Qt is given to offer: the forms of a write, shared, so that a refused claim can be made
// again with the same forms (Qt deletes what it is given once it is replaced). Reads go through
// QMimeData's public readers, the ones Qt's clipboard uses.
class SharedForms final : public QMimeData {
  public:
    explicit SharedForms(std::shared_ptr<QMimeData> forms) : forms_(std::move(forms)) {}

    QStringList formats() const override { return forms_->formats(); }
    bool hasFormat(const QString& type) const override { return forms_->hasFormat(type); }

  protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (type == QLatin1String("application/x-qt-image"))
            return forms_->imageData();
        if (type == QLatin1String("application/x-color"))
            return forms_->colorData();
        if (preferred.id() == QMetaType::QString) {
            if (type == QLatin1String("text/plain"))
                return forms_->text();
            if (type == QLatin1String("text/html"))
                return forms_->html();
        }
        if (type == QLatin1String("text/uri-list") && preferred.id() != QMetaType::QByteArray)
            return QVariant::fromValue(forms_->urls());
        return forms_->data(type);
    }

  private:
    std::shared_ptr<QMimeData> forms_;
};

} // namespace

std::int64_t X11Clipboard::write(std::unique_ptr<QMimeData> data) {
    const std::int64_t count = ++shared_->count;
    {
        std::lock_guard lock(shared_->writesMutex);
        shared_->pendingWrites.push_back(Clock::now());
    }
    if (refused_) {
        // Superseded before it could be claimed again: it will never show as a change.
        refused_.reset();
        fallback_.stop();
        shared_->forgetOwnWrite();
    }
    auto forms = std::shared_ptr<QMimeData>(std::move(data));
    if (!claim(forms)) {
        refused_ = std::move(forms);
        ++stampsAsked_;
        shared_->askTime(shared_->stamp);
        fallback_.start();
    }
    return count;
}

bool X11Clipboard::claim(const std::shared_ptr<QMimeData>& forms) {
    QGuiApplication::clipboard()->setMimeData(new SharedForms(forms), QClipboard::Clipboard);
    return ownsClipboard();
}

void X11Clipboard::claimAgain() {
    fallback_.stop();
    if (!refused_)
        return;
    const std::shared_ptr<QMimeData> forms = std::move(refused_);
    refused_.reset();
    if (!claim(forms)) {
        // No owner change of ours will come for the watcher to leave out.
        shared_->forgetOwnWrite();
        qCCritical(lcX11, "clipboard: the X server refused our claim on the clipboard; what was "
                          "to be put there is not");
    }
}

bool X11Clipboard::ownsClipboard() const {
    xcb_connection_t* c = shared_->qt;
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, shared_->clipboard), nullptr));
    const auto [base, mask] = shared_->qtClient;
    return reply && reply->owner != XCB_WINDOW_NONE && (reply->owner & ~mask) == base;
}

bool X11Clipboard::reportsReads() const {
    return true;
}

} // namespace hollowmere
