/*
 * Asks the desktop's thumbnailer service over D-Bus to make a thumbnail, and waits until a
 * deadline. request keeps one private GDBus connection in bus_ and reconnects when it is closed.
 * Each request pushes a fresh main context, subscribes to the service's signals into a Replies
 * record and calls Queue. It then runs the context until Ready, Error or Finished names the
 * returned handle or the deadline passes, and dequeues on timeout. mutex_ lets only one request
 * use the connection at a time.
 */
#include "app/platform/xdg/ThumbnailerService.hpp"

// GLib only: Qt's keyword macros would clash with its headers.
#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace hollowmere {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* serviceName = "org.freedesktop.thumbnails.Thumbnailer1";
constexpr const char* objectPath = "/org/freedesktop/thumbnails/Thumbnailer1";
constexpr const char* interfaceName = "org.freedesktop.thumbnails.Thumbnailer1";

// The session bus's address, without starting a bus: GLib would launch one through X11 when
// the environment names none.
std::optional<std::string> sessionBusAddress() {
    // The variable comes first when it is set and not empty.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    // Otherwise the per-user socket $XDG_RUNTIME_DIR/bus is used, but only if it exists and is a
    // socket.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return std::nullopt;
}

int millisecondsUntil(Clock::time_point deadline) {
    // Rounds up, so 0.3 ms left gives 1 and the wait is not cut short; a deadline already passed
    // gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// What the thumbnailer has said about a request so far.
struct Replies {
    // Stays empty when Queue failed, and then both isReady and isOver are false.
    std::optional<guint32> handle;
    // Signals about other requests' handles are recorded too; the checks below pick out our
    // handle.
    std::vector<guint32> ready;
    std::vector<guint32> failed;
    std::vector<guint32> finished;
    // The subscription is gone and nothing will be delivered any more.
    bool released = false;

    static bool has(const std::vector<guint32>& handles, guint32 handle) {
        for (const guint32 h : handles)
            if (h == handle)
                return true;
        return false;
    }
    bool isReady() const { return handle && has(ready, *handle); }
    bool isOver() const {
        return handle && (isReady() || has(failed, *handle) || has(finished, *handle));
    }
};

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
              GVariant* parameters, gpointer data) {
    auto* replies = static_cast<Replies*>(data);
    // Only tuples whose first child is a uint32 handle are recorded; every other signal is
    // ignored.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(parameters) < 1)
        return;
    GVariant* first = g_variant_get_child_value(parameters, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_UINT32)) {
        const guint32 handle = g_variant_get_uint32(first);
        const std::string_view name(signal);
        if (name == "Ready")
            replies->ready.push_back(handle);
        else if (name == "Error")
            replies->failed.push_back(handle);
        else if (name == "Finished")
            replies->finished.push_back(handle);
    }
    // g_variant_get_child_value returns a new reference, released here.
    g_variant_unref(first);
}

} // namespace

struct ThumbnailerService::Bus {
    GDBusConnection* connection = nullptr;
    ~Bus() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
};

ThumbnailerService::ThumbnailerService() = default;

ThumbnailerService::~ThumbnailerService() = default;

bool ThumbnailerService::request(const std::string& uri, const std::string& mimeType,
                                 Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    // A connection the bus has closed is dropped, and a new one is made.
    if (!bus_ || g_dbus_connection_is_closed(bus_->connection)) {
        bus_.reset();
        const auto address = sessionBusAddress();
        if (!address)
            return false;
        // A connection of our own: the shared one would end the process when the bus goes.
        auto bus = std::make_unique<Bus>();
        // The flags make it authenticate and register on the bus like a normal client connection,
        // opened synchronously with no cancellation.
        bus->connection = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus->connection)
            return false;
        bus_ = std::move(bus);
    }
    GDBusConnection* connection = bus_->connection;

    // Signals are delivered to the context that is the thread's default when subscribing.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Replies replies;
    // No sender, member or argument filter: every signal of the interface on this object path
    // reaches onSignal. The destroy notify marks replies as released.
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, interfaceName, nullptr, objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onSignal, &replies, [](gpointer data) { static_cast<Replies*>(data)->released = true; });

    const gchar* uris[] = {uri.c_str(), nullptr};
    const gchar* types[] = {mimeType.c_str(), nullptr};
    // Arguments: the URI list, the MIME type list, the "normal" flavor, the "default" scheduler
    // and 0 for the handle to unqueue. The timeout is clamped to at least 1 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, serviceName, objectPath, interfaceName, "Queue",
        g_variant_new("(^as^asssu)", uris, types, "normal", "default", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, std::max(millisecondsUntil(deadline), 1), nullptr, nullptr);
    // No reply (an error or a timeout) leaves handle empty, so the wait loop is skipped and the
    // result is false.
    if (reply) {
        guint32 handle = 0;
        g_variant_get(reply, "(u)", &handle);
        replies.handle = handle;
        g_variant_unref(reply);
    }

    // Each pass attaches a timeout for the time left, so iteration cannot block past the deadline.
    // A signal wakes it sooner. The source is destroyed after each pass so none pile up.
    while (replies.handle && !replies.isOver()) {
        const int left = millisecondsUntil(deadline);
        if (left == 0)
            break;
        GSource* timeout = g_timeout_source_new(static_cast<guint>(left));
        g_source_set_callback(
            timeout, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    // Read before the subscription goes, while replies still reflects every delivered signal.
    const bool ready = replies.isReady();
    // Dequeue is sent without waiting for an answer, with the default timeout and no callback.
    if (replies.handle && !replies.isOver()) {
        // Too late to wait for: the thumbnailer need not make it for us.
        g_dbus_connection_call(connection, serviceName, objectPath, interfaceName, "Dequeue",
                               g_variant_new("(u)", *replies.handle), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    // Unsubscribing does not run the destroy notify at once; the loop below runs this context
    // until it has, so no callback uses replies after it goes.
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    // Deliveries already queued refer to `replies`: run them out before it goes.
    while (!replies.released)
        g_main_context_iteration(context, TRUE);
    // Pushed and popped on the same thread, in reverse order, before the context's last reference
    // is dropped.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return ready;
}

} // namespace hollowmere
