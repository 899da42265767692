#include "app/platform/x11/X11ActiveWindow.hpp"

#include "app/platform/x11/XcbSupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace hollowmere {

namespace {

using xcb::Reply;

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Reply<xcb_get_property_reply_t> windowProperty(xcb_connection_t* c, xcb_window_t window,
                                               xcb_atom_t atom, std::uint32_t longs = 1024) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
}

std::string text(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::uint32_t> cardinal(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::vector<std::uint32_t> atomsOrWindows(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) /
                                                           sizeof(std::uint32_t));
}

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

struct X11ActiveWindow::Atoms {
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t pid = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t typeDock = XCB_ATOM_NONE;
    xcb_atom_t typeDesktop = XCB_ATOM_NONE;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
};

std::unique_ptr<X11ActiveWindow> X11ActiveWindow::create() {
    auto connection = xcb::Connection::open();
    if (!connection)
        return nullptr;
    xcb_connection_t* c = connection->get();
    auto atoms = std::make_unique<Atoms>();
    atoms->activeWindow = intern(c, "_NET_ACTIVE_WINDOW");
    atoms->pid = intern(c, "_NET_WM_PID");
    atoms->gtkApplicationId = intern(c, "_GTK_APPLICATION_ID");
    atoms->kdeDesktopFile = intern(c, "_KDE_NET_WM_DESKTOP_FILE");
    atoms->clientList = intern(c, "_NET_CLIENT_LIST");
    atoms->windowType = intern(c, "_NET_WM_WINDOW_TYPE");
    atoms->typeDock = intern(c, "_NET_WM_WINDOW_TYPE_DOCK");
    atoms->typeDesktop = intern(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    atoms->state = intern(c, "_NET_WM_STATE");
    atoms->skipTaskbar = intern(c, "_NET_WM_STATE_SKIP_TASKBAR");
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return std::unique_ptr<X11ActiveWindow>(
        new X11ActiveWindow(std::move(connection), std::move(atoms), wake[0], wake[1]));
}

X11ActiveWindow::X11ActiveWindow(std::unique_ptr<xcb::Connection> connection,
                                 std::unique_ptr<Atoms> atoms, int wakeRead, int wakeWrite)
    : connection_(std::move(connection)), atoms_(std::move(atoms)), wake_{wakeRead, wakeWrite} {
    // The first reading of the desktop files happens on the thread, not at start-up.
    thread_ = std::thread([this] { run(); });
}

X11ActiveWindow::~X11ActiveWindow() {
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::optional<AppWindow> X11ActiveWindow::current() const {
    // The watching thread may not have caught up yet with a change the server has already
    // made, as when something is copied right after its window came to the front: the server
    // says which window is in front, and one the thread has not resolved yet is resolved here.
    auto* self = const_cast<X11ActiveWindow*>(this);
    const std::uint32_t window = self->activeWindowId();
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t known =
            current_ ? static_cast<std::uint32_t>(current_->windowId) : std::uint32_t{0};
        if (known == window)
            return current_;
    }
    // Only the thread reads desktop files: on the GUI thread a class new since the last reading
    // stays a class until the thread catches up. Before the first reading, though, no class
    // could be matched to its application, and a copy from an ignored one would be recorded:
    // that first reading (which the thread starts with) is finished here if need be.
    return self->resolve(window, !entries_.hasRead());
}

void X11ActiveWindow::activate(const AppWindow& window) {
    xcb_connection_t* c = connection_->get();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.windowId);
    message.type = atoms_->activeWindow;
    // Source 2: a request on the user's behalf, which window managers do not refuse.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, connection_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

std::uint32_t X11ActiveWindow::activeWindowId() {
    return cardinal(windowProperty(connection_->get(), connection_->root(), atoms_->activeWindow))
        .value_or(XCB_WINDOW_NONE);
}

std::optional<AppWindow> X11ActiveWindow::resolve(std::uint32_t window, bool mayReadFiles) {
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    xcb_connection_t* c = connection_->get();
    // Some window managers leave _NET_ACTIVE_WINDOW naming a window after it was destroyed.
    // Watching the window for its destruction also tells whether it still exists: a window
    // that is gone means no window in front.
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (Reply<xcb_generic_error_t>(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &structure))))
        return std::nullopt;
    AppWindow app;
    app.windowId = window;
    app.pid = cardinal(windowProperty(c, window, atoms_->pid)).value_or(0);
    const std::string id =
        appIdOf(text(windowProperty(c, window, atoms_->gtkApplicationId)),
                text(windowProperty(c, window, atoms_->kdeDesktopFile)),
                text(windowProperty(c, window, XCB_ATOM_WM_CLASS)), mayReadFiles);
    if (!id.empty())
        app.appId = id;
    return app;
}

std::string X11ActiveWindow::appIdOf(std::string named, std::string kdeNamed,
                                     const std::string& wmClass, bool mayReadFiles) const {
    std::string id = named.empty() ? std::move(kdeNamed) : std::move(named);
    if (id.ends_with(".desktop"))
        id.resize(id.size() - 8);
    if (!id.empty())
        return id;
    // WM_CLASS holds the instance and the class, each ending in a NUL.
    const std::string instance = wmClass.substr(0, wmClass.find('\0'));
    std::string windowClass;
    if (instance.size() < wmClass.size()) {
        windowClass = wmClass.substr(instance.size() + 1);
        windowClass = windowClass.substr(0, windowClass.find('\0'));
    }
    if (auto desktop = entries_.idForWindowClass(windowClass, instance, mayReadFiles))
        return std::move(*desktop);
    return windowClass;
}

std::vector<AppWindow> X11ActiveWindow::windows() const {
    xcb_connection_t* c = connection_->get();
    const std::vector<std::uint32_t> list =
        atomsOrWindows(windowProperty(c, connection_->root(), atoms_->clientList, 1u << 16));
    // Every request is sent before the first answer is awaited: one round trip for them all.
    struct Asked {
        xcb_get_property_cookie_t pid, named, kdeNamed, wmClass, type, state;
    };
    const auto ask = [c](xcb_window_t window, xcb_atom_t atom) {
        return xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    };
    std::vector<Asked> asked;
    asked.reserve(list.size());
    for (const std::uint32_t window : list)
        asked.push_back({ask(window, atoms_->pid), ask(window, atoms_->gtkApplicationId),
                         ask(window, atoms_->kdeDesktopFile), ask(window, XCB_ATOM_WM_CLASS),
                         ask(window, atoms_->windowType), ask(window, atoms_->state)});
    const auto answer = [c](xcb_get_property_cookie_t cookie) {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
    };

    std::vector<AppWindow> windows;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto pid = answer(asked[i].pid);
        const auto named = answer(asked[i].named);
        const auto kdeNamed = answer(asked[i].kdeNamed);
        const auto wmClass = answer(asked[i].wmClass);
        const auto type = answer(asked[i].type);
        const auto state = answer(asked[i].state);
        // A window destroyed since the list was read answers with errors only.
        if (!pid && !named && !kdeNamed && !wmClass && !type && !state)
            continue;
        const std::vector<std::uint32_t> types = atomsOrWindows(type);
        if (contains(types, atoms_->typeDock) || contains(types, atoms_->typeDesktop) ||
            contains(atomsOrWindows(state), atoms_->skipTaskbar))
            continue;
        AppWindow app;
        app.windowId = list[i];
        app.pid = cardinal(pid).value_or(0);
        std::string id = appIdOf(text(named), text(kdeNamed), text(wmClass), false);
        if (!id.empty())
            app.appId = std::move(id);
        windows.push_back(std::move(app));
    }
    return windows;
}

void X11ActiveWindow::run() {
    pthread_setname_np(pthread_self(), "hm-activewin");
    // The desktop files first, so that the GUI thread finds them read when the first copy
    // comes.
    entries_.readOnce();
    xcb_connection_t* c = connection_->get();
    std::uint32_t shown = activeWindowId();
    {
        std::optional<AppWindow> app = resolve(shown);
        std::lock_guard lock(mutex_);
        current_ = app;
    }
    for (;;) {
        xcb_generic_event_t* raw = xcb_poll_for_event(c);
        if (!raw) {
            if (xcb_connection_has_error(c))
                return;
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN)
                return;
            continue;
        }
        Reply<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            // The window in front is gone, whatever the window manager still says.
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window == shown) {
                std::lock_guard lock(mutex_);
                current_.reset();
            }
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
        if (notify->atom != atoms_->activeWindow)
            continue;
        const std::uint32_t window = activeWindowId();
        if (window == shown)
            continue;
        if (shown != XCB_WINDOW_NONE) {
            // No longer watched; the window may be gone already, which is no concern.
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, shown, XCB_CW_EVENT_MASK, &none);
        }
        shown = window;
        std::optional<AppWindow> app = resolve(window);
        {
            std::lock_guard lock(mutex_);
            current_ = app;
        }
        if (app)
            QMetaObject::invokeMethod(
                this, [this, app = *app] { emit activated(app); }, Qt::QueuedConnection);
    }
}

} // namespace hollowmere
