#include "app/platform/wayland/WaylandKeySynthesizer.hpp"

#include "app/platform/KeyPositions.hpp"
#include "app/platform/wayland/EventLoop.hpp"
#include "app/platform/wayland/HeldModifiers.hpp"
#include "app/platform/wayland/WaylandLog.hpp"
#include "core/input/Hotkey.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace hollowmere {

namespace {

// Kernel input codes of the left-hand modifier keys.
constexpr std::uint32_t leftCtrl = 29, leftShift = 42, leftAlt = 56, leftMeta = 125;

// A keymap as uploaded, with the masks of the modifiers a keystroke may hold.
struct Keymap {
    std::string text;
    std::uint32_t ctrl = 0, shift = 0, alt = 0, super = 0;
    // For looking keys up; owned by the synthesizer.
    xkb_keymap* compiled = nullptr;
};

// One keystroke, prepared on the GUI thread.
struct Keystroke {
    const Keymap* keymap;
    // A kernel input code.
    std::uint32_t key;
    // Each modifier key with its mask, in the order they are pressed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> modifiers;
};

std::uint32_t modMask(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

std::optional<Keymap> compile(xkb_context* context, const xkb_rule_names* names) {
    xkb_keymap* compiled = xkb_keymap_new_from_names(context, names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!compiled)
        return std::nullopt;
    char* text = xkb_keymap_get_as_string(compiled, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) {
        xkb_keymap_unref(compiled);
        return std::nullopt;
    }
    Keymap keymap;
    keymap.text = text;
    std::free(text);
    keymap.ctrl = modMask(compiled, XKB_MOD_NAME_CTRL);
    keymap.shift = modMask(compiled, XKB_MOD_NAME_SHIFT);
    keymap.alt = modMask(compiled, XKB_MOD_NAME_ALT);
    keymap.super = modMask(compiled, XKB_MOD_NAME_LOGO);
    keymap.compiled = compiled;
    return keymap;
}

std::uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

} // namespace

struct WaylandKeySynthesizer::Shared {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    // The session's layout, which key positions are looked up in, and a Latin one that has a
    // key for every letter a paste chord may need.
    std::optional<Keymap> session;
    std::optional<Keymap> latin;
    std::atomic<bool> available{false};
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::mutex mutex;
    std::deque<Keystroke> pending;
    bool stopping = false;

    // Wayland thread only: the keymap the compositor has now.
    const Keymap* uploaded = nullptr;
    // The earliest time the next keystroke may carry: a keystroke's release is stamped a
    // millisecond after its press, so one that follows at once must not go back before it.
    std::optional<std::uint32_t> nextTime;

    ~Shared() {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (display)
            wl_display_disconnect(display);
        for (auto* keymap : {&session, &latin})
            if (*keymap)
                xkb_keymap_unref((*keymap)->compiled);
        if (context)
            xkb_context_unref(context);
        if (wake >= 0)
            ::close(wake);
    }

    bool upload(const Keymap& keymap) {
        if (uploaded == &keymap)
            return true;
        const int fd = ::memfd_create("hollowmere-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return false;
        // The compositor maps it: the whole text with its terminating zero, sealed.
        const std::size_t size = keymap.text.size() + 1;
        bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        for (std::size_t done = 0; written && done < size;) {
            const ssize_t put =
                ::pwrite(fd, keymap.text.c_str() + done, size - done, static_cast<off_t>(done));
            written = put > 0;
            done += put > 0 ? static_cast<std::size_t>(put) : 0;
        }
        if (written) {
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
            uploaded = &keymap;
        }
        ::close(fd);
        return written;
    }

    void send(const Keystroke& stroke) {
        if (!upload(*stroke.keymap))
            return;
        std::uint32_t time = milliseconds();
        // Compared as a difference, so that the 49-day wrap of the millisecond count is no jump.
        if (nextTime && static_cast<std::int32_t>(time - *nextTime) < 0)
            time = *nextTime;
        nextTime = time + 2;
        // The virtual keyboard's modifier state is what the target sees: each modifier key
        // comes with the state it makes.
        std::uint32_t mask = 0;
        for (const auto& [key, bit] : stroke.modifiers) {
            zwp_virtual_keyboard_v1_key(keyboard, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
            mask |= bit;
            zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
        }
        zwp_virtual_keyboard_v1_key(keyboard, time, stroke.key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, time + 1, stroke.key, WL_KEYBOARD_KEY_STATE_RELEASED);
        for (auto it = stroke.modifiers.rbegin(); it != stroke.modifiers.rend(); ++it) {
            zwp_virtual_keyboard_v1_key(keyboard, time + 1, it->first,
                                        WL_KEYBOARD_KEY_STATE_RELEASED);
            mask &= ~it->second;
            zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "hm-wlkeys");
        const bool stopped = wayland::runEventLoop(display, wake, [this] {
            std::deque<Keystroke> strokes;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return false;
                strokes.swap(pending);
            }
            for (const Keystroke& stroke : strokes)
                send(stroke);
            return true;
        });
        if (!stopped) {
            available = false;
            qCWarning(lcWayland,
                      "paste: the connection to the compositor broke (%s); entries "
                      "are only copied from now on",
                      std::strerror(errno));
        }
    }

    void post(Keystroke stroke) {
        if (!available)
            return;
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(stroke));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }
};

namespace {

struct Globals {
    std::uint32_t seat = 0;
    std::uint32_t manager = 0;

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* self = static_cast<Globals*>(data);
        const std::string_view which = interface;
        if (which == wl_seat_interface.name && self->seat == 0)
            self->seat = name;
        else if (which == zwp_virtual_keyboard_manager_v1_interface.name)
            self->manager = name;
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
};
const wl_registry_listener registryListener{Globals::global, Globals::globalRemove};

std::vector<std::pair<std::uint32_t, std::uint32_t>> modifierKeys(const Keymap& keymap,
                                                                  std::uint32_t carbonModifiers) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    if (carbonModifiers & Hotkey::controlKey)
        keys.emplace_back(leftMeta, keymap.super);
    if (carbonModifiers & Hotkey::optionKey)
        keys.emplace_back(leftAlt, keymap.alt);
    if (carbonModifiers & Hotkey::cmdKey)
        keys.emplace_back(leftCtrl, keymap.ctrl);
    if (carbonModifiers & Hotkey::shiftKey)
        keys.emplace_back(leftShift, keymap.shift);
    return keys;
}

} // namespace

std::unique_ptr<WaylandKeySynthesizer> WaylandKeySynthesizer::open(const char* displayName) {
    auto shared = std::make_shared<Shared>();
    auto synthesizer = std::unique_ptr<WaylandKeySynthesizer>(new WaylandKeySynthesizer(shared));
    shared->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    shared->display = wl_display_connect(displayName);
    if (!shared->context || !shared->display || shared->wake < 0)
        return synthesizer;
    // Null names: the XKB_DEFAULT_* variables, as the keyboard layout's look-ups use.
    shared->session = compile(shared->context, nullptr);
    const xkb_rule_names latinNames{"evdev", "pc105", "us", "", ""};
    shared->latin = compile(shared->context, &latinNames);
    if (!shared->session || !shared->latin)
        return synthesizer;

    Globals globals;
    wl_registry* registry = wl_display_get_registry(shared->display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    const bool answered = wl_display_roundtrip(shared->display) >= 0;
    if (answered && globals.seat != 0 && globals.manager != 0) {
        shared->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, globals.seat, &wl_seat_interface, 1));
        shared->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
            registry, globals.manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    wl_registry_destroy(registry);
    if (!shared->manager) {
        qCInfo(lcWayland, "paste: the compositor offers no virtual keyboard");
        return synthesizer;
    }
    shared->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(shared->manager, shared->seat);
    // A compositor that does not trust us ends the connection here.
    if (!shared->upload(*shared->session) || wl_display_roundtrip(shared->display) < 0) {
        qCWarning(lcWayland, "paste: the compositor refused a virtual keyboard; entries are "
                             "only copied");
        return synthesizer;
    }
    shared->available = true;
    qCInfo(lcWayland, "paste: through the compositor's virtual keyboard");
    synthesizer->thread_ = std::thread([shared] { shared->run(); });
    return synthesizer;
}

WaylandKeySynthesizer::WaylandKeySynthesizer(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)) {}

WaylandKeySynthesizer::~WaylandKeySynthesizer() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(shared_->wake, &one, sizeof one);
        thread_.join();
    }
}

std::uint32_t WaylandKeySynthesizer::heldModifiers() {
    return wayland::heldModifiers();
}

bool WaylandKeySynthesizer::isAvailable() const {
    return shared_->available;
}

std::string WaylandKeySynthesizer::method() const {
    return "the compositor's virtual keyboard";
}

void WaylandKeySynthesizer::postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    const auto key = KeyPositions::x11KeyCode(keyCode);
    if (!key || !shared_->session)
        return;
    // Keymaps number keys as X11 does: the kernel's code plus 8.
    shared_->post({&*shared_->session, static_cast<std::uint32_t>(*key) - 8,
                   modifierKeys(*shared_->session, carbonModifiers)});
}

void WaylandKeySynthesizer::postCharacterKeystroke(char32_t character,
                                                   std::uint32_t carbonModifiers) {
    if (!shared_->latin)
        return;
    // The session's layout has no key for it (no Latin letters): the keystroke goes out with a
    // Latin keymap, which the compositor hands the target with it.
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(character);
    xkb_keymap* keymap = shared_->latin->compiled;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
         ++key) {
        const xkb_keysym_t* syms = nullptr;
        if (key >= 8 && xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) == 1 &&
            syms[0] == wanted) {
            shared_->post(
                {&*shared_->latin, key - 8, modifierKeys(*shared_->latin, carbonModifiers)});
            return;
        }
    }
}

} // namespace hollowmere
