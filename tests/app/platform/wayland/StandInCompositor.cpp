/*
 * Runs a small Wayland compositor on its own thread for tests. It serves the ext data control
 * clipboard protocol, and on request a virtual keyboard and foreign toplevel management. It
 * records what clients send and lets the test script the clipboard and the windows. Protocol state
 * in State is touched only on the compositor thread; the test thread reaches it through run, which
 * queues a task under the mutex, wakes the event loop through an eventfd and blocks until the task
 * is done. The selection is either test forms set through offer or a client source set with
 * set_selection, and each change raises a generation that makes older offers refuse reads.
 */
#include "StandInCompositor.hpp"

#include "ext-data-control-v1-server-protocol.h"
#include "virtual-keyboard-unstable-v1-server-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <wayland-server.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <stdexcept>

namespace hollowmere::test {

// The mutex guards only tasks and stopping. display, wake, wakeSource and selectionsSet are set in
// the constructor before the thread starts.
struct StandInCompositor::State {
    wl_display* display = nullptr;
    // An eventfd that run and the destructor write to, so the loop's blocking dispatch returns.
    int wake = -1;
    // Removed before the display goes: the loop does not free its sources.
    wl_event_source* wakeSource = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    // Points at the owner's atomic counter. Every set_selection request raises it, including one
    // that clears the selection.
    std::atomic<int>* selectionsSet = nullptr;

    // Compositor thread only.
    std::vector<wl_resource*> devices;
    // Raised on every change of selection, even when the same source is set again. Each offer
    // records the value it was made under, and receive compares the two.
    int generation = 0;
    // The test's clipboard, served only while no client source holds the selection.
    std::vector<Form> forms;
    // The client source that holds the selection, or null.
    wl_resource* source = nullptr;
    // The types each live client source has offered, with an entry from creation until the source
    // is destroyed.
    std::map<wl_resource*, std::vector<std::string>> sourceTypes;
    // Write ends of pipes whose reads hit a hanging form. They stay open until cutOffHeldReads or
    // the destructor closes them.
    std::vector<int> held;
    std::vector<std::string> keyboardEvents;
    std::string keymap;
    // Time of the previous key event, compared with the next one.
    std::uint32_t lastKeyTime = 0;
    // Cleared for good by the first key whose time is lower than the one before. Equal times still
    // count as in order.
    bool keyTimesInOrder = true;
    // The next selection is told to clients only once one of them makes a new object.
    bool announceDeferred = false;
    struct Watch {
        wl_listener listener;
        State* state;
    };
    // Linked into the display's client-created signal, which is possible because State stays at
    // one address behind a unique_ptr.
    wl_listener clientCreated;
    // Never moved: the clients' signals link them.
    std::deque<Watch> watches;
    struct Toplevel {
        int number = 0;
        std::string appId;
        bool activated = false;
        // One handle per manager that was told of it.
        std::vector<wl_resource*> handles;
    };
    std::vector<wl_resource*> toplevelManagers;
    std::deque<Toplevel> toplevels;
    std::vector<int> activationRequests;
    // Only grows, so toplevel numbers start at 1 and are never reused. A handle whose toplevel was
    // erased therefore finds nothing under its number.
    int lastToplevel = 0;

    Toplevel* toplevel(int number) {
        for (Toplevel& t : toplevels)
            if (t.number == number)
                return &t;
        return nullptr;
    }
    void tellToplevel(wl_resource* manager, Toplevel& toplevel);
    void sendState(Toplevel& toplevel);
    // Marks only the toplevel with this number as activated, and sends state only to toplevels
    // whose flag changed. A number with no toplevel deactivates them all.
    void activate(int number) {
        for (Toplevel& t : toplevels) {
            const bool now = t.number == number;
            if (t.activated != now) {
                t.activated = now;
                sendState(t);
            }
        }
    }

    void announce(wl_resource* device);
    void announceAll() {
        for (wl_resource* device : devices)
            announce(device);
    }
    // The old client source is sent cancelled unless the same source is set again. The generation
    // rises either way, so every offer made before this goes stale.
    void replaceSource(wl_resource* next) {
        if (source && source != next)
            ext_data_control_source_v1_send_cancelled(source);
        source = next;
        ++generation;
    }
};

namespace {

using State = StandInCompositor::State;

void destroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// Heap data of each offer, freed by the destroy callback given in announce.
struct OfferData {
    State* state;
    int generation;
};

// Serves a client's read of an offer. A stale offer gets its fd closed at once, so the reader sees
// empty data. While a client source holds the selection, that source is asked to write through
// send. Otherwise the matching form is written, or held if it hangs, and an unknown type gets the
// fd closed with nothing written.
void receive(wl_client*, wl_resource* offer, const char* type, int32_t fd) {
    auto* data = static_cast<OfferData*>(wl_resource_get_user_data(offer));
    State& state = *data->state;
    if (data->generation != state.generation) {
        ::close(fd);
        return;
    }
    if (state.source) {
        // libwayland duplicates the fd when it sends the event, so this copy is closed.
        ext_data_control_source_v1_send_send(state.source, type, fd);
        ::close(fd);
        return;
    }
    const auto form = std::find_if(state.forms.begin(), state.forms.end(),
                                   [&](const StandInCompositor::Form& f) { return f.type == type; });
    if (form != state.forms.end() && form->hangs) {
        // Kept open and unwritten, so the reader waits until cutOffHeldReads.
        state.held.push_back(fd);
        return;
    }
    if (form != state.forms.end()) {
        // As many owners do: write until done, giving up at the first error (EAGAIN included).
        for (qsizetype done = 0; done < form->data.size();) {
            const ssize_t put = ::write(fd, form->data.constData() + done,
                                        static_cast<size_t>(form->data.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += put;
        }
    }
    ::close(fd);
}
const struct ext_data_control_offer_v1_interface offerImpl{receive, destroyResource};

void offerType(wl_client*, wl_resource* source, const char* type) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(source));
    // The types stay recorded per source, and announce lists them once this source holds the
    // selection.
    state->sourceTypes[source].push_back(type);
}
const struct ext_data_control_source_v1_interface sourceImpl{offerType, destroyResource};

// Destroy callback: drops the source's types and, if it held the selection, clears it. Nothing is
// announced to devices here.
void sourceGone(wl_resource* source) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(source));
    state->sourceTypes.erase(source);
    if (state->source == source)
        state->source = nullptr;
}

// Handles set_selection, including a null source that clears the selection. Test forms are
// dropped, and every device is told of the new selection.
void setSelection(wl_client*, wl_resource* device, wl_resource* source) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(device));
    ++*state->selectionsSet;
    state->replaceSource(source);
    state->forms.clear();
    state->announceAll();
}
// Requests for the primary selection are accepted and ignored.
void setPrimarySelection(wl_client*, wl_resource*, wl_resource*) {}
const struct ext_data_control_device_v1_interface deviceImpl{setSelection, destroyResource,
                                                             setPrimarySelection};

// Removes the device so that announceAll no longer reaches it.
void deviceGone(wl_resource* device) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(device));
    std::erase(state->devices, device);
}

void createSource(wl_client* client, wl_resource* manager, uint32_t id) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(manager));
    wl_resource* source = wl_resource_create(client, &ext_data_control_source_v1_interface, 1, id);
    wl_resource_set_implementation(source, &sourceImpl, state, sourceGone);
    // Creates an empty type list, so the source has an entry before it offers any type.
    state->sourceTypes[source];
}

void getDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(manager));
    wl_resource* device = wl_resource_create(client, &ext_data_control_device_v1_interface, 1, id);
    wl_resource_set_implementation(device, &deviceImpl, state, deviceGone);
    state->devices.push_back(device);
    // A new device is told the current selection at once.
    state->announce(device);
}
const struct ext_data_control_manager_v1_interface managerImpl{createSource, getDevice,
                                                               destroyResource};

// Binds at most version 1, whatever version the client asks for.
void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* manager = wl_resource_create(client, &ext_data_control_manager_v1_interface,
                                              static_cast<int>(std::min(version, 1u)), id);
    wl_resource_set_implementation(manager, &managerImpl, data, nullptr);
}

// The only request implemented is release. The seat exists so clients can pass one to
// get_data_device and create_virtual_keyboard, which both ignore their seat argument.
const struct wl_seat_interface seatImpl{nullptr, nullptr, nullptr, destroyResource};
void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* seat =
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(std::min(version, 5u)), id);
    wl_resource_set_implementation(seat, &seatImpl, nullptr, nullptr);
}

// Runs for every resource any client creates. If cutOffHeldReads deferred an announcement, the
// first such resource sends it, once.
void resourceCreated(wl_listener* listener, void*) {
    State::Watch* watch = wl_container_of(listener, watch, listener);
    State& state = *watch->state;
    if (state.announceDeferred) {
        state.announceDeferred = false;
        state.announceAll();
    }
}

// Gives each new client a Watch. emplace_back on a deque keeps earlier watches at their addresses,
// so their linked listeners stay valid.
void clientCreated(wl_listener* listener, void* data) {
    State* state = wl_container_of(listener, state, clientCreated);
    auto& watch = state->watches.emplace_back();
    watch.state = state;
    watch.listener.notify = resourceCreated;
    wl_client_add_resource_created_listener(static_cast<wl_client*>(data), &watch.listener);
}

State& keyboardState(wl_resource* resource) {
    return *static_cast<State*>(wl_resource_get_user_data(resource));
}

void keyboardKeymap(wl_client*, wl_resource* keyboard, uint32_t format, int32_t fd,
                    uint32_t size) {
    State& state = keyboardState(keyboard);
    // The keymap fd is mapped read-only so its text can be copied. If mmap fails, the event is
    // still recorded but keymap is left as it was.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
        // The text ends with its terminating zero.
        state.keymap.assign(static_cast<const char*>(mapped), size > 0 ? size - 1 : 0);
        ::munmap(mapped, size);
    }
    ::close(fd);
    state.keyboardEvents.push_back("keymap " + std::to_string(format));
}
void keyboardKey(wl_client*, wl_resource* keyboard, uint32_t time, uint32_t key, uint32_t down) {
    State& state = keyboardState(keyboard);
    state.keyTimesInOrder = state.keyTimesInOrder && time >= state.lastKeyTime;
    state.lastKeyTime = time;
    // Keys are recorded by their raw code, e.g. "press 47" for code 47 held down.
    state.keyboardEvents.push_back((down ? "press " : "release ") + std::to_string(key));
}
void keyboardModifiers(wl_client*, wl_resource* keyboard, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
    keyboardState(keyboard).keyboardEvents.push_back(
        "modifiers " + std::to_string(depressed) + " " + std::to_string(latched) + " " +
        std::to_string(locked) + " " + std::to_string(group));
}
const struct zwp_virtual_keyboard_v1_interface keyboardImpl{keyboardKeymap, keyboardKey,
                                                            keyboardModifiers, destroyResource};

void createKeyboard(wl_client* client, wl_resource* manager, wl_resource*, uint32_t id) {
    wl_resource* keyboard = wl_resource_create(client, &zwp_virtual_keyboard_v1_interface, 1, id);
    // The keyboard shares the manager's user data, the State, which keyboardState reads back.
    wl_resource_set_implementation(keyboard, &keyboardImpl, wl_resource_get_user_data(manager),
                                   nullptr);
}
const struct zwp_virtual_keyboard_manager_v1_interface keyboardManagerImpl{createKeyboard};

void bindKeyboardManager(wl_client* client, void* data, uint32_t, uint32_t id) {
    wl_resource* manager =
        wl_resource_create(client, &zwp_virtual_keyboard_manager_v1_interface, 1, id);
    wl_resource_set_implementation(manager, &keyboardManagerImpl, data, nullptr);
}

// Owned by its handle and deleted in handleGone. It holds the toplevel's number rather than a
// pointer, because a toplevel can be erased while its handles live on.
struct HandleData {
    State* state;
    int number;
};

void handleNothing(wl_client*, wl_resource*) {}
// Every activate request is recorded, even one for a closed toplevel. Only a live toplevel changes
// state.
void handleActivate(wl_client*, wl_resource* handle, wl_resource*) {
    auto* data = static_cast<HandleData*>(wl_resource_get_user_data(handle));
    data->state->activationRequests.push_back(data->number);
    // A compositor honours the request at once, as wlroots ones do.
    if (data->state->toplevel(data->number))
        data->state->activate(data->number);
}
void handleRectangle(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t,
                     int32_t) {}
void handleFullscreen(wl_client*, wl_resource*, wl_resource*) {}
const struct zwlr_foreign_toplevel_handle_v1_interface handleImpl{
    handleNothing,  handleNothing,   handleNothing,   handleNothing, handleActivate,
    handleNothing,  handleRectangle, destroyResource, handleFullscreen, handleNothing};

// A handle of a closed toplevel finds no toplevel to unlink from and just frees its data.
void handleGone(wl_resource* handle) {
    auto* data = static_cast<HandleData*>(wl_resource_get_user_data(handle));
    if (State::Toplevel* toplevel = data->state->toplevel(data->number))
        std::erase(toplevel->handles, handle);
    delete data;
}

// Answers stop with finished, and leaves the manager resource to the client.
void stopToplevels(wl_client*, wl_resource* manager) {
    zwlr_foreign_toplevel_manager_v1_send_finished(manager);
}
const struct zwlr_foreign_toplevel_manager_v1_interface toplevelManagerImpl{stopToplevels};

void toplevelManagerGone(wl_resource* manager) {
    auto* state = static_cast<State*>(wl_resource_get_user_data(manager));
    std::erase(state->toplevelManagers, manager);
}

// Binds at most version 3. A manager bound after toplevels exist is told of each of them at once.
void bindToplevelManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* state = static_cast<State*>(data);
    wl_resource* manager = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface,
                                              static_cast<int>(std::min(version, 3u)), id);
    wl_resource_set_implementation(manager, &toplevelManagerImpl, state, toplevelManagerGone);
    state->toplevelManagers.push_back(manager);
    for (State::Toplevel& toplevel : state->toplevels)
        state->tellToplevel(manager, toplevel);
}

// Drains the eventfd counter, then swaps the queue out under the lock and runs the tasks without
// holding it. A task queued meanwhile comes with its own write to the eventfd, which wakes the
// loop again.
int wakeUp(int fd, uint32_t, void* data) {
    auto* state = static_cast<State*>(data);
    uint64_t value = 0;
    [[maybe_unused]] const auto got = ::read(fd, &value, sizeof value);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(state->mutex);
        tasks.swap(state->tasks);
    }
    for (auto& task : tasks)
        task();
    return 0;
}

} // namespace

// Sends every handle of the toplevel a state array holding either activated or nothing, each
// followed by done.
void State::sendState(Toplevel& toplevel) {
    wl_array states;
    wl_array_init(&states);
    if (toplevel.activated) {
        auto* entry = static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t)));
        *entry = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    }
    for (wl_resource* handle : toplevel.handles) {
        zwlr_foreign_toplevel_handle_v1_send_state(handle, &states);
        zwlr_foreign_toplevel_handle_v1_send_done(handle);
    }
    wl_array_release(&states);
}

// Creates a handle with a new server id at the manager's version, sends it through toplevel, then
// sends app_id and the current state, and records it in handles.
void State::tellToplevel(wl_resource* manager, Toplevel& toplevel) {
    wl_resource* handle =
        wl_resource_create(wl_resource_get_client(manager), &zwlr_foreign_toplevel_handle_v1_interface,
                           wl_resource_get_version(manager), 0);
    wl_resource_set_implementation(handle, &handleImpl, new HandleData{this, toplevel.number},
                                   handleGone);
    zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
    zwlr_foreign_toplevel_handle_v1_send_app_id(handle, toplevel.appId.c_str());
    toplevel.handles.push_back(handle);
    sendState(toplevel);
}

// With neither a client source nor test forms, the selection is sent as null. Otherwise a new
// offer is made under the current generation, listing the client source's types if one holds the
// selection and the forms' types if not.
void State::announce(wl_resource* device) {
    if (!source && forms.empty()) {
        ext_data_control_device_v1_send_selection(device, nullptr);
        return;
    }
    wl_resource* offer = wl_resource_create(wl_resource_get_client(device),
                                            &ext_data_control_offer_v1_interface, 1, 0);
    wl_resource_set_implementation(offer, &offerImpl, new OfferData{this, generation},
                                   [](wl_resource* r) {
                                       delete static_cast<OfferData*>(wl_resource_get_user_data(r));
                                   });
    ext_data_control_device_v1_send_data_offer(device, offer);
    if (source) {
        for (const std::string& type : sourceTypes[source])
            ext_data_control_offer_v1_send_offer(offer, type.c_str());
    } else {
        for (const Form& form : forms)
            ext_data_control_offer_v1_send_offer(offer, form.type.toUtf8().constData());
    }
    ext_data_control_device_v1_send_selection(device, offer);
}

// Throws if the display cannot be made or the socket cannot be added. The virtual keyboard and
// toplevel globals exist only when asked for, while the seat and the data control manager always
// do.
StandInCompositor::StandInCompositor(std::string socketName, bool virtualKeyboard,
                                     bool toplevels)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.selectionsSet = &selectionsSet_;
    state.display = wl_display_create();
    if (!state.display || wl_display_add_socket(state.display, socketName.c_str()) != 0)
        throw std::runtime_error("the stand-in compositor cannot listen on " + socketName);
    wl_global_create(state.display, &wl_seat_interface, 5, &state, bindSeat);
    wl_global_create(state.display, &ext_data_control_manager_v1_interface, 1, &state,
                     bindManager);
    if (virtualKeyboard)
        wl_global_create(state.display, &zwp_virtual_keyboard_manager_v1_interface, 1, &state,
                         bindKeyboardManager);
    if (toplevels)
        wl_global_create(state.display, &zwlr_foreign_toplevel_manager_v1_interface, 3, &state,
                         bindToplevelManager);
    state.clientCreated.notify = clientCreated;
    wl_display_add_client_created_listener(state.display, &state.clientCreated);
    // Nonblocking, so the read in wakeUp never stalls the loop.
    state.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state.wakeSource = wl_event_loop_add_fd(wl_display_get_event_loop(state.display), state.wake,
                                            WL_EVENT_READABLE, wakeUp, &state);
    // The thread checks stopping before each round. It flushes clients first, so events queued by
    // tasks or requests go out before dispatch blocks with no timeout.
    thread_ = std::thread([&state] {
        wl_event_loop* loop = wl_display_get_event_loop(state.display);
        for (;;) {
            {
                std::lock_guard lock(state.mutex);
                if (state.stopping)
                    return;
            }
            wl_display_flush_clients(state.display);
            wl_event_loop_dispatch(loop, -1);
        }
    });
}

// Sets stopping, then writes to the eventfd so the blocked dispatch returns and the thread sees
// the flag. After join, everything runs on this thread: held fds are closed, then clients are
// destroyed, then the wake source is removed, then the display is destroyed.
StandInCompositor::~StandInCompositor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake, &one, sizeof one);
    thread_.join();
    for (const int fd : state_->held)
        ::close(fd);
    wl_display_destroy_clients(state_->display);
    if (state_->wakeSource)
        wl_event_source_remove(state_->wakeSource);
    wl_display_destroy(state_->display);
    ::close(state_->wake);
}

// Blocks until the task has run on the compositor thread, which makes capturing task and done by
// reference valid. Called from the compositor thread itself, it would wait forever.
void StandInCompositor::run(std::function<void()> task) {
    std::promise<void> done;
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back([&] {
            task();
            done.set_value();
        });
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake, &one, sizeof one);
    done.get_future().wait();
}

// Replaces any client source, which is sent cancelled, with the test's forms, and announces them
// at once to every device.
void StandInCompositor::offer(std::vector<Form> forms) {
    run([&] {
        state_->replaceSource(nullptr);
        state_->forms = std::move(forms);
        state_->announceAll();
    });
}

// Each waiting reader gets part and then end of data, and the selection becomes the forms in
// newer. Their announcement is deferred until some client next creates a resource.
void StandInCompositor::cutOffHeldReads(const QByteArray& part, std::vector<Form> newer) {
    run([&] {
        for (const int fd : state_->held) {
            [[maybe_unused]] const auto written =
                ::write(fd, part.constData(), static_cast<size_t>(part.size()));
            ::close(fd);
        }
        state_->held.clear();
        state_->replaceSource(nullptr);
        state_->forms = std::move(newer);
        state_->announceDeferred = true;
    });
}

std::vector<std::string> StandInCompositor::keyboardEvents() {
    std::vector<std::string> events;
    run([&] { events = state_->keyboardEvents; });
    return events;
}

std::string StandInCompositor::keymap() {
    std::string text;
    run([&] { text = state_->keymap; });
    return text;
}

bool StandInCompositor::keyTimesInOrder() {
    bool inOrder = false;
    run([&] { inOrder = state_->keyTimesInOrder; });
    return inOrder;
}

std::size_t StandInCompositor::heldReads() {
    std::size_t count = 0;
    run([&] { count = state_->held.size(); });
    return count;
}

std::vector<std::string> StandInCompositor::clientTypes() {
    std::vector<std::string> types;
    run([&] {
        if (state_->source)
            types = state_->sourceTypes[state_->source];
    });
    return types;
}

// Reads what a client source serves for type through a pipe. The write end goes to the source via
// send and is closed here, so end of file arrives once the client closes its copy. Returns nullopt
// if no source holds the selection, if any single poll waits longer than limitMs with no data, or
// if a read fails. The limit applies to each wait, not to the whole read.
std::optional<QByteArray> StandInCompositor::readClientSelection(const std::string& type,
                                                                 int limitMs) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    bool asked = false;
    run([&] {
        if (!state_->source)
            return;
        ext_data_control_source_v1_send_send(state_->source, type.c_str(), ends[1]);
        asked = true;
    });
    ::close(ends[1]);
    QByteArray data;
    for (;;) {
        pollfd fd{ends[0], POLLIN, 0};
        if (!asked || ::poll(&fd, 1, limitMs) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            ::close(ends[0]);
            if (got == 0)
                return data;
            return std::nullopt;
        }
        data.append(buffer, static_cast<qsizetype>(got));
    }
    ::close(ends[0]);
    return std::nullopt;
}

// Every manager bound so far is told of the new toplevel, which starts out not activated.
int StandInCompositor::openToplevel(const std::string& appId) {
    int number = 0;
    run([&] {
        State::Toplevel& toplevel = state_->toplevels.emplace_back();
        toplevel.number = number = ++state_->lastToplevel;
        toplevel.appId = appId;
        for (wl_resource* manager : state_->toplevelManagers)
            state_->tellToplevel(manager, toplevel);
    });
    return number;
}

void StandInCompositor::activateToplevel(int number) {
    run([&] { state_->activate(number); });
}

// An unknown number does nothing.
void StandInCompositor::closeToplevel(int number) {
    run([&] {
        State::Toplevel* toplevel = state_->toplevel(number);
        if (!toplevel)
            return;
        // The handles stay until their clients destroy them; they then find no toplevel.
        for (wl_resource* handle : toplevel->handles)
            zwlr_foreign_toplevel_handle_v1_send_closed(handle);
        std::erase_if(state_->toplevels,
                      [&](const State::Toplevel& t) { return t.number == number; });
    });
}

// A copy of every activate request clients have made, in order and including repeats.
std::vector<int> StandInCompositor::activationRequests() {
    std::vector<int> requests;
    run([&] { requests = state_->activationRequests; });
    return requests;
}

} // namespace hollowmere::test
