/*
 * Drives one thread's Wayland connection with libwayland's prepare-read protocol. Each turn runs
 * the queued work, dispatches events already queued until a read can be claimed, and flushes
 * requests. It then polls the display socket and the wake eventfd together, and reads and
 * dispatches whatever arrived.
 */
#include "app/platform/wayland/EventLoop.hpp"

#include <wayland-client.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace hollowmere::wayland {

bool runEventLoop(wl_display* display, int wake, const std::function<bool()>& work) {
    const int displayFd = wl_display_get_fd(display);
    for (;;) {
        if (!work())
            return true;
        // prepare_read fails while events are already queued, so they must be dispatched before
        // this thread may claim the read.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        // A flush that would block leaves requests unsent, so poll also waits for the socket to
        // become writable.
        const bool unsent = wl_display_flush(display) < 0 && errno == EAGAIN;
        pollfd fds[2] = {{displayFd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
                         {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display) < 0)
                return false;
        } else {
            // Every prepared read must end in read_events or cancel_read, or other readers of the
            // display stall.
            wl_display_cancel_read(display);
            if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)))
                return false;
        }
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if (fds[1].revents & POLLIN) {
            // Reading the eventfd's 8-byte counter resets it, so the next poll does not return at
            // once.
            std::uint64_t value = 0;
            [[maybe_unused]] const auto got = ::read(wake, &value, sizeof value);
        }
    }
}

} // namespace hollowmere::wayland
