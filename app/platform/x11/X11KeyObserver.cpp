/*
 * Watches one physical key across every X client through the RECORD extension. Each start or
 * restart builds a Session. Its control connection creates a context covering key presses and
 * releases plus XTEST FakeInput requests, and its thread enables that context on the data
 * connection and feeds each reply to a RecordStream. Events for the watched keycode go out through
 * callbacks that are queued onto context_. A generation counter, raised on every stop and restart,
 * makes those callbacks drop anything left over from an earlier session. If a recording ends
 * without being stopped, onDisabled fires.
 */
#include "app/platform/x11/X11KeyObserver.hpp"

#include "app/platform/KeyPositions.hpp"
#include "app/platform/x11/RecordStream.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <QMetaObject>

#include <xcb/record.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace hollowmere {

// One recording: a control connection that sets up the context, a data connection the thread
// blocks on, and the thread.
class X11KeyObserver::Session {
  public:
    using Deliver = std::function<void(const ObservedKey&)>;
    using Failed = std::function<void()>;

    // Returns null when setUp fails; the Session's destructor then releases whatever setUp had
    // already opened.
    static std::unique_ptr<Session> begin(std::uint32_t ownClientBase, xcb_keycode_t key,
                                          std::uint32_t position, Deliver deliver, Failed failed) {
        auto session = std::unique_ptr<Session>(new Session);
        if (!session->setUp(ownClientBase, key, position, std::move(deliver), std::move(failed))) {
            return nullptr;
        }
        return session;
    }

    // stopping_ is set first so that the thread, once it ends, does not report a failure.
    // Disabling the context asks the server to end the recording.
    ~Session() {
        stopping_ = true;
        if (control_ && !control_->hasError()) {
            xcb_record_disable_context(control_->get(), context_);
            xcb_flush(control_->get());
        }
        // The thread may be blocked reading a connection the server no longer serves; shutting
        // the socket down wakes it whatever happened to the server.
        if (data_) {
            ::shutdown(xcb_get_file_descriptor(data_->get()), SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        // The context is freed only after the join, because until then the thread is still reading
        // it on the data connection.
        if (control_ && !control_->hasError() && contextCreated_) {
            xcb_record_free_context(control_->get(), context_);
            xcb_flush(control_->get());
        }
    }

    // Turns false once run has returned, for any reason.
    bool alive() const { return alive_; }

  private:
    Session() = default;

    bool setUp(std::uint32_t ownClientBase, xcb_keycode_t key, std::uint32_t position,
               Deliver deliver, Failed failed) {
        control_ = xcb::Connection::open();
        data_ = xcb::Connection::open();
        if (!control_ || !data_) {
            return false;
        }
        xcb_connection_t* c = control_->get();
        const auto* record = xcb_get_extension_data(c, &xcb_record_id);
        const auto* xtest = xcb_get_extension_data(c, &xcb_test_id);
        // RECORD does the watching; XTEST's major opcode is needed to pick out FakeInput requests.
        if (!record || !record->present || !xtest || !xtest->present) {
            return false;
        }
        xcb::Reply<xcb_record_query_version_reply_t> version(xcb_record_query_version_reply(
            c, xcb_record_query_version(c, XCB_RECORD_MAJOR_VERSION, XCB_RECORD_MINOR_VERSION),
            nullptr));
        if (!version) {
            return false;
        }
        const auto map = xcb::ModifierMap::query(c);
        // The keys already held when recording starts are handed to the stream; if the query
        // fails, an empty set is used.
        const auto down = xcb::keysDown(c).value_or(xcb::KeySet{});

        context_ = xcb_generate_id(c);
        xcb_record_range_t ranges[2] = {};
        ranges[0].device_events.first = XCB_KEY_PRESS;
        ranges[0].device_events.last = XCB_KEY_RELEASE;
        ranges[1].ext_requests.major.first = xtest->major_opcode;
        ranges[1].ext_requests.major.last = xtest->major_opcode;
        ranges[1].ext_requests.minor.first = XCB_TEST_FAKE_INPUT;
        ranges[1].ext_requests.minor.last = XCB_TEST_FAKE_INPUT;
        // One client spec and two ranges: device key events, and the single FakeInput request of
        // XTEST.
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_record_create_context_checked(c, context_, 0, 1, 2, &clients, ranges)));
        if (error) {
            return false;
        }
        contextCreated_ = true;

        // Set before the thread starts, so isEnabled is true as soon as begin returns.
        alive_ = true;
        thread_ = std::thread(
            [this, stream = RecordStream(ownClientBase, xtest->major_opcode, down), map, key,
             position, deliver = std::move(deliver), failed = std::move(failed)]() mutable {
                run(stream, map, key, position, deliver);
                alive_ = false;
                // Also wakes setUp if the recording ended before the server sent its start of
                // data.
                markRecording();
                if (!stopping_) {
                    failed();
                }
            });
        // A key pressed right after start() returns must be seen: wait (briefly) until the
        // server records.
        std::unique_lock lock(startMutex_);
        // The result of the wait is ignored: after 200 ms without a start of data, setUp still
        // succeeds.
        startCondition_.wait_for(lock, startLimit, [this] { return recording_; });
        return true;
    }

    // The flag is set under the mutex so a waiter cannot miss the wake-up between checking and
    // sleeping.
    void markRecording() {
        {
            std::lock_guard lock(startMutex_);
            recording_ = true;
        }
        startCondition_.notify_all();
    }

    void run(RecordStream& stream, const xcb::ModifierMap& map, xcb_keycode_t key,
             std::uint32_t position, const Deliver& deliver) {
        xcb_connection_t* c = data_->get();
        // The single enable request gets a stream of replies on the same sequence number, so the
        // loop keeps waiting on this one cookie.
        const auto cookie = xcb_record_enable_context(c, context_);
        std::vector<RecordStream::KeyEvent> events;
        while (!stopping_) {
            xcb_generic_error_t* rawError = nullptr;
            xcb::Reply<xcb_record_enable_context_reply_t> reply(
                static_cast<xcb_record_enable_context_reply_t*>(
                    xcb_wait_for_reply(c, cookie.sequence, &rawError)));
            xcb::Reply<xcb_generic_error_t> error(rawError);
            // A null reply means the connection failed or its socket was shut down by the
            // destructor.
            if (!reply) {
                return;
            }
            if (reply->category == RecordStream::endOfData) {
                return;
            }
            if (reply->category == RecordStream::startOfData) {
                markRecording();
            }
            events.clear();
            stream.feed(
                reply->category, reply->xid_base, reply->client_swapped != 0,
                xcb_record_enable_context_data(reply.get()),
                static_cast<std::size_t>(xcb_record_enable_context_data_length(reply.get())),
                events);
            for (const auto& event : events) {
                if (event.keyCode != key) {
                    continue;
                }
                // Modifiers are translated with the map queried at setup, so later changes to the
                // modifier mapping are not reflected.
                deliver(ObservedKey{event.isDown, position, map.carbonOf(event.state),
                                    event.isRepeat, event.isOwn});
            }
        }
    }

    std::unique_ptr<xcb::Connection> control_;
    std::unique_ptr<xcb::Connection> data_;
    xcb_record_context_t context_ = 0;
    bool contextCreated_ = false;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> alive_{false};
    // The server has started sending what it records.
    static constexpr std::chrono::milliseconds startLimit{200};
    std::mutex startMutex_;
    std::condition_variable startCondition_;
    bool recording_ = false;
};

// ownClientBase_ identifies the synthesizer's connection, so RecordStream can mark its events as
// own.
X11KeyObserver::X11KeyObserver(std::uint32_t ownClientBase) : ownClientBase_(ownClientBase) {}

X11KeyObserver::~X11KeyObserver() {
    stop();
}

// stop clears watched_, so the key is stored only after it.
bool X11KeyObserver::start(std::uint32_t keyCode) {
    stop();
    watched_ = keyCode;
    return restart();
}

void X11KeyObserver::stop() {
    // The generation is raised before the session is destroyed; destroying it joins the thread.
    ++generation_;
    session_.reset();
    watched_.reset();
}

bool X11KeyObserver::isEnabled() const {
    // After a failure the session is still kept but reports not alive.
    return session_ && session_->alive();
}

bool X11KeyObserver::restart() {
    if (!watched_) {
        return false;
    }
    const auto position = *watched_;
    ++generation_;
    session_.reset();
    // When the position has no X keycode, this returns false with no session, but watched_ stays
    // set for a later restart.
    const auto key = KeyPositions::x11KeyCode(position);
    if (!key) {
        return false;
    }
    const auto generation = generation_;
    // Both callbacks run on the recording thread; they only queue work onto context_, which calls
    // deliver and failed from its own event loop.
    session_ = Session::begin(
        ownClientBase_, *key, position,
        [this, generation](const ObservedKey& observed) {
            QMetaObject::invokeMethod(
                &context_, [this, generation, observed] { deliver(generation, observed); },
                Qt::QueuedConnection);
        },
        [this, generation] {
            QMetaObject::invokeMethod(
                &context_, [this, generation] { failed(generation); }, Qt::QueuedConnection);
        });
    return session_ != nullptr;
}

void X11KeyObserver::deliver(std::uint64_t generation, const ObservedKey& key) {
    // Events still queued from a recording that has since been stopped are dropped.
    if (generation == generation_ && onKey) {
        onKey(key);
    }
}

void X11KeyObserver::failed(std::uint64_t generation) {
    // Only the failure of the current session is reported.
    if (generation == generation_ && onDisabled) {
        onDisabled();
    }
}

} // namespace hollowmere
