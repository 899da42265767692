#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_resource;

namespace hollowmere::test {

// A Wayland compositor with a seat and ext_data_control_manager_v1 (and, when asked for,
// zwp_virtual_keyboard_manager_v1 and zwlr_foreign_toplevel_manager_v1) and nothing else, on a thread of its own, listening on
// `socketName` in $XDG_RUNTIME_DIR. Its selection is either a made-up owner the test describes,
// or a data-control source a client set.
class StandInCompositor {
  public:
    // One form of a made-up owner: its bytes, or no answer at all (its pipe held open).
    struct Form {
        QString type;
        QByteArray data;
        bool hangs = false;
    };

    explicit StandInCompositor(std::string socketName, bool virtualKeyboard = false,
                               bool toplevels = false);
    ~StandInCompositor();

    // Makes the selection a made-up owner offering `forms`, and tells every client.
    void offer(std::vector<Form> forms);
    // Replaces the selection with a made-up owner offering `newer`, first ending every held
    // read after `part` of its form, as an owner does that gives up when replaced. Clients hear
    // of the new selection only when one of them next makes an object (a round trip does), as
    // when the pipe's end outruns the compositor's word.
    void cutOffHeldReads(const QByteArray& part, std::vector<Form> newer);
    // What virtual keyboards were sent, in order: "keymap FORMAT", "press KEY", "release KEY",
    // "modifiers DEPRESSED LATCHED LOCKED GROUP".
    std::vector<std::string> keyboardEvents();
    // The text of the keymap uploaded last.
    std::string keymap();
    // Whether every key event's time was at least the one before it.
    bool keyTimesInOrder();
    // How many reads of a made-up owner's forms are held open, never answered.
    std::size_t heldReads();
    // How many times a client has set the selection.
    int selectionsSet() const { return selectionsSet_.load(); }
    // The types of the source a client set last; empty when none.
    std::vector<std::string> clientTypes();
    // Reads `type` from the source a client set last, as a pasting program would; blocks until
    // the source closes the pipe (at most `limitMs`). Not on the client's GUI thread.
    std::optional<QByteArray> readClientSelection(const std::string& type, int limitMs = 5000);

    // Toplevel windows, as the foreign toplevel manager lists them to clients. Opens one with
    // this app id and returns its number.
    int openToplevel(const std::string& appId);
    // Makes the toplevel `number` the activated one (the one before loses the state), as when
    // the user clicks it; a client's activate request does the same.
    void activateToplevel(int number);
    void closeToplevel(int number);
    // The toplevels clients asked to activate, in order.
    std::vector<int> activationRequests();

    struct State;

  private:
    // Runs `task` on the compositor's thread and waits for it.
    void run(std::function<void()> task);

    std::unique_ptr<State> state_;
    std::atomic<int> selectionsSet_{0};
    std::thread thread_;
};

} // namespace hollowmere::test
