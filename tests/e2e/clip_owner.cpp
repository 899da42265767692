// Test helper: owns the CLIPBOARD and offers several forms at once, as real applications do
// (xclip offers one per run). It answers TARGETS, TIMESTAMP and every form given, sending large
// ones with the INCR protocol, and can play a hung owner, the window of an application, or a
// hostile owner:
//   --endless TYPE       offers TYPE and sends it by INCR without end ("x" bytes), announcing
//                        --announce BYTES (default: one chunk) as its size
//   --junk-targets N     lists N more made-up types (atoms it interns) in TARGETS
//   --wrong-types        answers TARGETS as 8-bit STRING data with stray trailing bytes, forms as
//                        32-bit INTEGER data, and INCR's size as one 8-bit byte
//
//   clip-owner [--app-id ID] [--wm-class CLASS] [--hang TYPE]... [--chunk BYTES]
//              [--chunk-delay MS] [--stay] [--endless TYPE [--announce BYTES]]
//              [--junk-targets N] [--wrong-types] -f TYPE TEXT|@FILE ...
//   clip-owner --clear       sets the clipboard to no owner, as `xsel -bc` does, and exits
//   clip-owner --watch       prints "watching", then "owner 0xWINDOW SUBTYPE" for every change
//                            of the clipboard's owner that XFixes reports
//
// Prints "ready 0xWINDOW" once it owns the clipboard, then "asked TYPE" for every request;
// exits when another client takes it (unless --stay: then it goes on serving transfers under
// way), or on SIGTERM. SIGUSR1 destroys its window while it runs on ("destroyed"). For each
// INCR transfer it prints "incr TYPE" when it starts, then "finished TYPE" or, when the reader
// destroys its window, "abandoned TYPE".
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by the SIGTERM and SIGINT handlers; the serving loop checks it once per pass, at least every
// 100 ms while idle.
volatile sig_atomic_t stop = 0;
// 0 until SIGUSR1 arrives, 1 once it has, 2 after the loop has destroyed the window, so the window
// is destroyed only once.
volatile sig_atomic_t destroyWindow = 0;

// The one connection every helper below uses; main opens it before calling any of them.
xcb_connection_t* c = nullptr;
xcb_window_t root = 0;

// Interns the name (creating the atom if it is new) and waits for the reply; a failed request
// gives 0, which is XCB_ATOM_NONE.
xcb_atom_t atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// Falls back to the atom's number as text when the server does not answer, so "asked" lines are
// always printed.
std::string atomName(xcb_atom_t a) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    std::string name =
        reply ? std::string(xcb_get_atom_name_name(reply),
                            static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)))
              : std::to_string(a);
    std::free(reply);
    return name;
}

// One INCR transfer in progress, kept until the last zero-length chunk is written or the reader's
// window goes away.
struct Transfer {
    // Shared with byAtom, so several readers can take the same large form at once without each
    // holding its own string.
    std::shared_ptr<const std::string> data;
    // Bytes already sent; each chunk starts here.
    std::size_t offset = 0;
    xcb_atom_t type = 0;
    // Bits per item, 8 or 32; chunks are cut to whole items of this size.
    uint8_t format = 8;
    std::string name;
    // An endless transfer ignores data and offset bounds and never sends the closing empty chunk.
    bool endless = false;
};

// Flushes after each line, since the tests read stdout through a pipe and wait for these lines.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A timestamp from the server: a property change reports it.
xcb_timestamp_t serverTime(xcb_window_t window) {
    // Appending zero bytes still makes the server send PropertyNotify with its current time; the
    // window must select PROPERTY_CHANGE, which both callers' windows do.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        "");
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    // Events other than PropertyNotify that arrive in the meantime are dropped; if the connection
    // fails, the time stays XCB_CURRENT_TIME.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool done = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (done)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (done)
            break;
    }
    return time;
}

// Gives the clipboard to no owner with a real server time, then asks who owns it, so the answer
// shows whether the server accepted the change.
int clear(xcb_window_t window) {
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom("CLIPBOARD"), serverTime(window));
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("CLIPBOARD")), nullptr);
    const bool cleared = owner && owner->owner == XCB_WINDOW_NONE;
    std::free(owner);
    say(cleared ? "cleared" : "not cleared");
    return cleared ? 0 : 1;
}

// Runs until the connection fails: the loop ends only when xcb_wait_for_event returns null.
int watch(xcb_window_t window) {
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return 1;
    // XFixes requests are only accepted after the client has negotiated a version, hence this
    // query before selecting input.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    xcb_xfixes_select_selection_input(c, window, atom("CLIPBOARD"),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // The selection is in force once the server has answered a request made after it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    say("watching");
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // XFixes events are numbered from the extension's first event code, so the notify code is
        // that base plus the offset.
        if ((event->response_type & 0x7f) == xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            char line[64];
            std::snprintf(line, sizeof line, "owner 0x%x %d", e->owner, e->subtype);
            say(line);
        }
        std::free(event);
    }
    return 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: clip-owner [--app-id ID] [--wm-class CLASS] [--hang TYPE] "
                         "[--chunk BYTES] [--endless TYPE [--announce BYTES]] "
                         "[--junk-targets N] [--wrong-types] -f TYPE TEXT|@FILE...\n");
    std::exit(2);
}

// Atoms named HM_JUNK_0 ... HM_JUNK_<n-1>, interned in one go.
std::vector<xcb_atom_t> junkAtoms(std::size_t n) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "HM_JUNK_" + std::to_string(i);
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(n);
    for (const auto& cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        if (reply)
            atoms.push_back(reply->atom);
        std::free(reply);
    }
    return atoms;
}

} // namespace

// Parses the options, then either clears or watches the clipboard, or takes ownership and serves
// requests until stopped or replaced.
int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> forms;
    std::set<std::string> hung;
    std::string appId, wmClass;
    // Largest amount of data sent in one property; larger forms go by INCR in pieces of this size.
    std::size_t chunk = 65536;
    int chunkDelayMs = 0;
    bool stay = false;
    std::string endlessType;
    std::uint64_t announce = 0;
    std::size_t junkTargets = 0;
    bool wrongTypes = false;
    enum class Mode { own, clear, watch } mode = Mode::own;
    // An option that needs a value but comes last falls through to usage, which exits with status
    // 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clear") {
            mode = Mode::clear;
        } else if (arg == "--watch") {
            mode = Mode::watch;
        } else if (arg == "--stay") {
            stay = true;
        } else if (arg == "--endless" && i + 1 < argc) {
            endlessType = argv[++i];
        } else if (arg == "--announce" && i + 1 < argc) {
            // No check on the number: text that is not one gives 0, and an announce of 0 means one
            // chunk is announced.
            announce = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--junk-targets" && i + 1 < argc) {
            junkTargets = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--wrong-types") {
            wrongTypes = true;
        } else if (arg == "--chunk-delay" && i + 1 < argc) {
            chunkDelayMs = std::atoi(argv[++i]);
        } else if (arg == "--app-id" && i + 1 < argc) {
            appId = argv[++i];
        } else if (arg == "--wm-class" && i + 1 < argc) {
            wmClass = argv[++i];
        } else if (arg == "--hang" && i + 1 < argc) {
            hung.insert(argv[++i]);
        } else if (arg == "--chunk" && i + 1 < argc) {
            chunk = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "-f" && i + 2 < argc) {
            const std::string type = argv[++i];
            std::string value = argv[++i];
            if (value.starts_with('@')) {
                // In one read: byte by byte, 100 MB take tens of seconds in a sanitizer build.
                std::ifstream in(value.substr(1), std::ios::binary | std::ios::ate);
                if (!in)
                    usage();
                // With the stream opened at its end, tellg is the file's size, so the whole file
                // is read into a buffer of that size.
                value.resize(static_cast<std::size_t>(in.tellg()));
                in.seekg(0);
                if (!in.read(value.data(), static_cast<std::streamsize>(value.size())))
                    usage();
            }
            forms.emplace_back(type, std::move(value));
        } else {
            usage();
        }
    }
    // The handlers only set flags; the main loop acts on them.
    signal(SIGTERM, [](int) { stop = 1; });
    signal(SIGINT, [](int) { stop = 1; });
    signal(SIGUSR1, [](int) { destroyWindow = 1; });

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    // Only the first screen's root window is used.
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Clearing and watching use a 1x1 input-only window; it selects property changes so serverTime
    // can get a timestamp through it.
    if (mode != Mode::own) {
        const xcb_window_t helper = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, helper, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        return mode == Mode::clear ? clear(helper) : watch(helper);
    }

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Only a window given an app id or a class is mapped and made active; otherwise it stays
    // unmapped and just owns the selection.
    const bool visible = !appId.empty() || !wmClass.empty();
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t activeAtom = atom("_NET_ACTIVE_WINDOW");
    if (!appId.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_GTK_APPLICATION_ID"), utf8, 8,
                            static_cast<uint32_t>(appId.size()), appId.data());
    if (visible) {
        const std::string cls = wmClass.empty() ? "clip-owner" : wmClass;
        // WM_CLASS holds the instance and the class name, each ending in a null byte:
        // "clip-owner\0CLASS\0".
        const std::string both = "clip-owner" + std::string(1, '\0') + cls + std::string(1, '\0');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(both.size()), both.data());
        const uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        xcb_flush(c);
        // Wait until the window manager has brought the window to the front: a test of the
        // window in front means nothing without it.
        bool active = false;
        // Up to 1500 tries 20 ms apart, about 30 seconds, resending the activation request each
        // time.
        for (int i = 0; i < 1500 && !active; ++i) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = activeAtom;
            // Source indication 2 marks the EWMH activation request as coming from a pager or the
            // user rather than an application.
            message.data.data32[0] = 2;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // A length of 4 bytes is one window id; the window counts as active only when the
            // root's _NET_ACTIVE_WINDOW names it.
            active = reply && xcb_get_property_value_length(reply) == 4 &&
                     *static_cast<xcb_window_t*>(xcb_get_property_value(reply)) == window;
            std::free(reply);
            if (!active)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!active) {
            std::fprintf(stderr, "clip-owner: the window manager never activated the window\n");
            return 1;
        }
    }

    // A real server time for taking ownership and for the TIMESTAMP answer.
    const xcb_timestamp_t time = serverTime(window);

    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t timestamp = atom("TIMESTAMP");
    const xcb_atom_t incr = atom("INCR");
    // Each form's atom maps to its data and its type name; names also covers the endless type,
    // which has no data.
    std::map<xcb_atom_t, std::shared_ptr<const std::string>> byAtom;
    std::map<xcb_atom_t, std::string> names;
    for (auto& [type, data] : forms) {
        const xcb_atom_t a = atom(type);
        byAtom[a] = std::make_shared<const std::string>(std::move(data));
        names[a] = type;
    }
    const xcb_atom_t endless = endlessType.empty() ? xcb_atom_t{XCB_ATOM_NONE} : atom(endlessType);
    if (endless != XCB_ATOM_NONE)
        names[endless] = endlessType;
    const std::vector<xcb_atom_t> junk = junkAtoms(junkTargets);
    // The server may refuse a request whose time is older than the current owner's, so ownership
    // is checked before "ready" is printed.
    xcb_set_selection_owner(c, window, clipboard, time);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owning = owner && owner->owner == window;
    std::free(owner);
    if (!owning)
        return 1;
    std::printf("ready 0x%x\n", window);
    std::fflush(stdout);

    // Transfers in progress, by (requestor, property).
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
    // Used by poll to sleep until the server sends something instead of spinning.
    const int fd = xcb_get_file_descriptor(c);
    while (!stop) {
        if (destroyWindow == 1) {
            destroyWindow = 2;
            xcb_destroy_window(c, window);
            xcb_flush(c);
            say("destroyed");
        }
        // Nonblocking, so the loop can check the signal flags between events.
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                return 1;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        // With --stay, a SelectionClear falls through to the free at the end of the loop and
        // serving goes on.
        if (type == XCB_SELECTION_CLEAR && !stay) {
            std::free(event);
            return 0;
        }
        // DestroyNotify arrives only for requestor windows that answer selected STRUCTURE_NOTIFY
        // on; all of that window's transfers are dropped.
        if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            for (auto it = transfers.begin(); it != transfers.end();) {
                if (it->first.first == e->window) {
                    say("abandoned " + it->second.name);
                    it = transfers.erase(it);
                } else {
                    ++it;
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            const auto it = transfers.find({e->window, e->atom});
            // The reader deletes the property after taking each piece; that deletion is the cue
            // for the next one. Other property changes are ignored.
            if (e->state == XCB_PROPERTY_DELETE && it != transfers.end()) {
                if (chunkDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
                Transfer& t = it->second;
                if (t.endless) {
                    // Built once, on the first endless transfer, since the chunk size does not
                    // change after parsing.
                    static const std::string piece(chunk, 'x');
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->window, e->atom, t.type, 8,
                                        static_cast<uint32_t>(piece.size()), piece.data());
                    t.offset += piece.size();
                } else {
                    // Rounds each piece down to whole items: with 10 bytes left and 32-bit format,
                    // 8 bytes, two items, are sent.
                    const std::size_t unit = t.format / 8;
                    const std::size_t n = std::min(chunk, t.data->size() - t.offset) / unit * unit;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->window, e->atom, t.type,
                                        t.format, static_cast<uint32_t>(n / unit),
                                        t.data->data() + t.offset);
                    t.offset += n;
                    // When nothing is left, the zero-length property just written is the end
                    // marker of INCR.
                    if (n == 0) {
                        say("finished " + t.name);
                        transfers.erase(it);
                    }
                }
                xcb_flush(c);
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto* e = reinterpret_cast<xcb_selection_request_event_t*>(event);
            // Unknown targets get an empty name, which is also what "incr" and "finished" lines
            // show for TARGETS.
            const std::string name = names.contains(e->target) ? names[e->target] : "";
            // Tests wait for this instead of guessing how long a reader takes to ask.
            std::printf("asked %s\n", atomName(e->target).c_str());
            std::fflush(stdout);
            // A hung type gets no SelectionNotify at all, so the reader has to time out on its
            // own.
            if (hung.contains(name)) {
                std::free(event);
                continue; // never answers
            }
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = e->time;
            notify.requestor = e->requestor;
            notify.selection = e->selection;
            notify.target = e->target;
            // A requestor that names no property gets the data in a property named after the
            // target.
            notify.property = e->property == XCB_ATOM_NONE ? e->target : e->property;
            // Sends `data` as the answer, by INCR when it is larger than a chunk.
            const auto answer = [&](std::shared_ptr<const std::string> data, xcb_atom_t type,
                                    uint8_t format, bool endlessData = false) {
                // Above one chunk, the answer is an INCR property holding the size; the data
                // follows piece by piece as the reader deletes the property.
                if (data->size() > chunk || endlessData) {
                    const uint32_t mask2 =
                        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    // Lets this client see the reader delete the property and see its window
                    // destroyed.
                    xcb_change_window_attributes(c, e->requestor, XCB_CW_EVENT_MASK, &mask2);
                    // An endless transfer announces --announce bytes, or one chunk when that is 0.
                    const uint32_t size = endlessData
                                              ? static_cast<uint32_t>(announce ? announce : chunk)
                                              : static_cast<uint32_t>(data->size());
                    // With --wrong-types the size is written as one 8-bit item, so only one byte
                    // of the 32-bit value is sent.
                    if (wrongTypes)
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, notify.property,
                                            incr, 8, 1, &size);
                    else
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, notify.property,
                                            incr, 32, 1, &size);
                    // The reader's first deletion of the INCR property triggers the first piece.
                    transfers[{e->requestor, notify.property}] =
                        Transfer{std::move(data), 0, type, format, name, endlessData};
                    say("incr " + name);
                } else {
                    // Small answers go in one property; the item count is the byte size divided by
                    // the item width.
                    xcb_change_property(
                        c, XCB_PROP_MODE_REPLACE, e->requestor, notify.property, type, format,
                        static_cast<uint32_t>(data->size() / (format / 8)), data->data());
                }
            };
            if (e->target == targets) {
                // TARGETS lists itself, TIMESTAMP, every form, the endless type and the made-up
                // types, in that order.
                std::vector<xcb_atom_t> list{targets, timestamp};
                for (const auto& [a, data] : byAtom)
                    list.push_back(a);
                if (endless != XCB_ATOM_NONE)
                    list.push_back(endless);
                list.insert(list.end(), junk.begin(), junk.end());
                // Atoms are 32-bit, so the list's bytes are its size times 4.
                std::string bytes(reinterpret_cast<const char*>(list.data()), list.size() * 4);
                // Three extra bytes make the length not a multiple of 4, sent as 8-bit STRING
                // data.
                if (wrongTypes)
                    answer(std::make_shared<const std::string>(bytes + "odd"), XCB_ATOM_STRING, 8);
                else
                    answer(std::make_shared<const std::string>(std::move(bytes)), XCB_ATOM_ATOM,
                           32);
            } else if (e->target == timestamp) {
                // Answers with the time ownership was taken.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, notify.property,
                                    XCB_ATOM_INTEGER, 32, 1, &time);
            } else if (e->target == endless && endless != XCB_ATOM_NONE) {
                // No data: the endless path writes pieces of "x" until the reader stops or goes
                // away.
                answer(std::make_shared<const std::string>(), e->target, 8, true);
            } else if (byAtom.contains(e->target)) {
                const std::shared_ptr<const std::string>& data = byAtom[e->target];
                if (wrongTypes) {
                    std::string padded = *data;
                    // Pads to whole 32-bit items: 5 bytes become 8, the extra ones zero.
                    padded.resize((padded.size() + 3) / 4 * 4, '\0');
                    answer(std::make_shared<const std::string>(std::move(padded)), XCB_ATOM_INTEGER,
                           32);
                } else {
                    answer(data, e->target, 8);
                }
            } else {
                // A property of None in the notify tells the reader the target is refused.
                notify.property = XCB_ATOM_NONE;
            }
            // The notify goes out for every answered request, including the start of an INCR
            // transfer.
            xcb_send_event(c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
        }
        // Freed for every event kind, including ones no branch handled.
        std::free(event);
    }
    return 0;
}
