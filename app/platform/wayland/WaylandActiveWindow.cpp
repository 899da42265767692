#include "app/platform/wayland/WaylandActiveWindow.hpp"

#include "app/platform/wayland/EventLoop.hpp"
#include "app/platform/wayland/WaylandLog.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <wayland-client.h>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

namespace hollowmere {

namespace {

// One toplevel as the compositor described it, and what its pending events change.
struct Toplevel {
    std::uint64_t id = 0;
    std::optional<std::string> appId;
    bool activated = false;
    std::optional<std::string> pendingAppId;
    std::optional<bool> pendingActivated;
};

} // namespace

struct WaylandActiveWindow::Shared {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    WaylandActiveWindow* owner = nullptr;
    // The app id of this program's own windows.
    std::string ownAppId;
    std::int64_t ownPid = ::getpid();

    // Under mutex: the toplevels, the one in front, and what the GUI thread asks for.
    mutable std::mutex mutex;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;
    std::optional<AppWindow> front;
    std::deque<std::uint64_t> activations;
    bool stopping = false;
    bool tracking = false;

    // Wayland thread only.
    std::uint64_t lastId = 0;

    ~Shared() {
        for (auto& [handle, toplevel] : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (display)
            wl_display_disconnect(display);
        if (wake >= 0)
            ::close(wake);
    }

    AppWindow windowOf(const Toplevel& toplevel) const {
        AppWindow window;
        window.windowId = toplevel.id;
        window.appId = toplevel.appId;
        // The compositor names no process; our own windows carry our app id.
        if (toplevel.appId && !ownAppId.empty() && *toplevel.appId == ownAppId)
            window.pid = ownPid;
        return window;
    }

    // Under mutex: the activated toplevel, if any, became the one in front.
    void updateFront() {
        std::optional<AppWindow> now;
        for (const auto& [handle, toplevel] : toplevels)
            if (toplevel.activated)
                now = windowOf(toplevel);
        if (now == front)
            return;
        front = now;
        if (now && owner)
            QMetaObject::invokeMethod(
                owner, [o = owner, w = *now] { emit o->activated(w); }, Qt::QueuedConnection);
    }

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id) {
        auto* self = static_cast<Shared*>(data);
        std::lock_guard lock(self->mutex);
        if (const auto it = self->toplevels.find(handle); it != self->toplevels.end())
            it->second.pendingAppId = std::string(id);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        auto* self = static_cast<Shared*>(data);
        bool activated = false;
        const auto* first = static_cast<const std::uint32_t*>(states->data);
        const std::size_t count = states->size / sizeof(std::uint32_t);
        for (std::size_t i = 0; i < count; ++i)
            activated = activated || first[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        std::lock_guard lock(self->mutex);
        if (const auto it = self->toplevels.find(handle); it != self->toplevels.end())
            it->second.pendingActivated = activated;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Shared*>(data);
        std::lock_guard lock(self->mutex);
        const auto it = self->toplevels.find(handle);
        if (it == self->toplevels.end())
            return;
        Toplevel& toplevel = it->second;
        if (toplevel.pendingAppId)
            toplevel.appId = std::exchange(toplevel.pendingAppId, std::nullopt);
        if (toplevel.appId && toplevel.appId->empty())
            toplevel.appId.reset();
        if (toplevel.pendingActivated)
            toplevel.activated = *std::exchange(toplevel.pendingActivated, std::nullopt);
        self->updateFront();
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Shared*>(data);
        {
            std::lock_guard lock(self->mutex);
            self->toplevels.erase(handle);
            self->updateFront();
        }
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static inline const zwlr_foreign_toplevel_handle_v1_listener handleListener{
        title, appId, outputEnter, outputLeave, state, done, closed, parent};

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Shared*>(data);
        {
            std::lock_guard lock(self->mutex);
            self->toplevels[handle].id = ++self->lastId;
        }
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        auto* self = static_cast<Shared*>(data);
        qCWarning(lcWayland, "windows: the compositor stopped telling which window is in front");
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        std::lock_guard lock(self->mutex);
        self->manager = nullptr;
        self->tracking = false;
    }
    static inline const zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevel,
                                                                                  finished};

    void run() {
        pthread_setname_np(pthread_self(), "hm-wlwindows");
        const bool stopped = wayland::runEventLoop(display, wake, [this] {
            std::deque<std::uint64_t> wanted;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return false;
                wanted.swap(activations);
                for (const std::uint64_t id : wanted)
                    for (auto& [handle, toplevel] : toplevels)
                        if (toplevel.id == id)
                            zwlr_foreign_toplevel_handle_v1_activate(handle, seat);
            }
            return true;
        });
        if (!stopped) {
            qCWarning(lcWayland,
                      "windows: the connection to the compositor broke (%s); the "
                      "window in front is no longer known",
                      std::strerror(errno));
            std::lock_guard lock(mutex);
            tracking = false;
            front.reset();
        }
    }
};

namespace {

struct Globals {
    std::uint32_t seat = 0;
    std::uint32_t manager = 0, managerVersion = 0;

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Globals*>(data);
        const std::string_view which = interface;
        if (which == wl_seat_interface.name && self->seat == 0) {
            self->seat = name;
        } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name) {
            self->manager = name;
            self->managerVersion = version;
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
};
const wl_registry_listener registryListener{Globals::global, Globals::globalRemove};

} // namespace

std::unique_ptr<WaylandActiveWindow> WaylandActiveWindow::create(const char* displayName) {
    auto shared = std::make_shared<Shared>();
    auto window = std::unique_ptr<WaylandActiveWindow>(new WaylandActiveWindow(shared));
    shared->owner = window.get();
    shared->ownAppId = QGuiApplication::desktopFileName().toStdString();
    shared->display = wl_display_connect(displayName);
    if (!shared->display || shared->wake < 0)
        return window;
    Globals globals;
    wl_registry* registry = wl_display_get_registry(shared->display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    if (wl_display_roundtrip(shared->display) >= 0 && globals.manager != 0 && globals.seat != 0) {
        shared->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, globals.seat, &wl_seat_interface, 1));
        shared->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, globals.manager, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(globals.managerVersion, 3u)));
        zwlr_foreign_toplevel_manager_v1_add_listener(shared->manager, &Shared::managerListener,
                                                      shared.get());
    }
    wl_registry_destroy(registry);
    if (!shared->manager) {
        qCInfo(lcWayland, "windows: the compositor does not tell which window is in front; "
                          "ignored applications cannot be recognised");
        return window;
    }
    // The windows open now, with their states, before anyone asks.
    if (wl_display_roundtrip(shared->display) < 0)
        return window;
    shared->tracking = true;
    window->thread_ = std::thread([shared] { shared->run(); });
    return window;
}

WaylandActiveWindow::WaylandActiveWindow(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)) {}

WaylandActiveWindow::~WaylandActiveWindow() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->owner = nullptr;
    }
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(shared_->wake, &one, sizeof one);
        thread_.join();
    }
}

std::optional<AppWindow> WaylandActiveWindow::current() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->front;
}

void WaylandActiveWindow::activate(const AppWindow& window) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->tracking)
            return;
        shared_->activations.push_back(window.windowId);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(shared_->wake, &one, sizeof one);
}

std::vector<AppWindow> WaylandActiveWindow::windows() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<AppWindow> out;
    for (const auto& [handle, toplevel] : shared_->toplevels)
        out.push_back(shared_->windowOf(toplevel));
    // In the order they were opened.
    std::sort(out.begin(), out.end(),
              [](const AppWindow& a, const AppWindow& b) { return a.windowId < b.windowId; });
    return out;
}

bool WaylandActiveWindow::tellsFront() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->tracking;
}

} // namespace hollowmere
