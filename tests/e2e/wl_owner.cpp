// Test helper: sets the Wayland selection through a data-control source offering several forms
// at once, as real applications do (wl-copy offers one per run), and can play a hung owner:
//
//   wl-owner [--hang TYPE]... -f TYPE TEXT|@FILE ...
//
// Prints "ready" once the compositor has the selection, then "asked TYPE" for every request;
// a form given with --hang is asked for but never answered (its pipe is held open). Exits when
// another client takes the selection, or on SIGTERM.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes sent for each offered type, keyed by type; a repeated -f for the same type replaces its
// bytes.
std::map<std::string, std::string> forms;
// Types in the order they were first named, because the map iterates sorted by key and the offers
// should follow the command line.
std::vector<std::string> order;
std::set<std::string> hung;
// Pipe descriptors of hung requests, kept open until exit so each reader gets neither data nor end
// of file while the helper runs.
std::vector<int> heldOpen;
// Set by the cancel event; ends the dispatch loop in main.
bool cancelled = false;

zwlr_data_control_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

// Flushed at once so a test reading this pipe sees each line as it happens rather than when the
// buffer fills.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Binds the data-control manager at version 1 and only the first wl_seat announced; the !seat
// check ignores any later seat.
void global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

// The "asked" line is printed before the type is held or written, so a test learns of hung
// requests too.
void send(void*, zwlr_data_control_source_v1*, const char* type, int fd) {
    say(std::string("asked ") + type);
    if (hung.contains(type)) {
        heldOpen.push_back(fd);
        return;
    }
    const std::string& data = forms[type];
    std::size_t done = 0;
    // A write may take only part of the data, so it loops until all bytes are out, retrying on
    // EINTR and stopping on zero or an error.
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break; // the reader went away
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}
// Sent by the compositor once this source no longer owns the selection.
void cancel(void*, zwlr_data_control_source_v1*) {
    cancelled = true;
}
const zwlr_data_control_source_v1_listener sourceListener{send, cancel};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: wl-owner [--hang TYPE]... -f TYPE TEXT|@FILE...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option must have its arguments: "-f text/plain" with no value after it falls to
        // usage and exits with 2.
        if (arg == "--hang" && i + 1 < argc) {
            hung.insert(argv[++i]);
        } else if (arg == "-f" && i + 2 < argc) {
            const std::string type = argv[++i];
            std::string value = argv[++i];
            // An "@" value names a file whose bytes become the form; a file that cannot be opened
            // exits through usage.
            if (value.starts_with("@")) {
                std::ifstream in(value.substr(1), std::ios::binary);
                if (!in)
                    usage();
                std::ostringstream all;
                all << in.rdbuf();
                value = all.str();
            }
            if (!forms.contains(type))
                order.push_back(type);
            forms[type] = value;
        } else {
            usage();
        }
    }
    // Hung types never given with -f are still offered, with empty bytes, appended after the -f
    // types in the set's sorted order.
    for (const std::string& type : hung)
        if (!forms.contains(type)) {
            order.push_back(type);
            forms[type];
        }
    if (order.empty())
        usage();

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl-owner: cannot connect to the compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // This roundtrip delivers the registry globals, so manager and seat are bound, or known
    // absent, before the check below.
    wl_display_roundtrip(display);
    if (!manager || !seat) {
        std::fprintf(stderr, "wl-owner: the compositor offers no wlr data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager,
                                                                                         seat);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
    // Every offer is made before set_selection, so the selection carries the full list of types.
    for (const std::string& type : order)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    // The listener is attached before the next dispatch, so no send or cancel event can arrive
    // unhandled.
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
    zwlr_data_control_device_v1_set_selection(device, source);
    // A negative result means the connection failed, for instance on a protocol error, so "ready"
    // is only printed after the compositor has processed the request.
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "wl-owner: the compositor refused the selection\n");
        return 1;
    }
    say("ready");
    // Each dispatch blocks until events arrive and serves send requests as they come; it stops on
    // cancel or a connection error.
    while (!cancelled && wl_display_dispatch(display) >= 0) {
    }
    // Held pipes close only now, so readers of hung types see end of file only when the helper
    // exits.
    for (const int fd : heldOpen)
        ::close(fd);
    wl_display_disconnect(display);
    return 0;
}
