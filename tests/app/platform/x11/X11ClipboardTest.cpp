// The X11 clipboard against a real server: what counts as a change, and which reads of what we
// wrote are reported.
#include "app/platform/x11/X11Clipboard.hpp"
#include "X11TestSupport.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <future>
#include <thread>

namespace hollowmere {
namespace {

using namespace std::chrono_literals;
using test::settle;
using test::waitFor;

std::unique_ptr<QMimeData> text(const QString& value) {
    auto data = std::make_unique<QMimeData>();
    data->setText(value);
    return data;
}

// Runs xclip to its end while our event loop answers it.
QByteArray xclip(const QStringList& arguments) {
    QProcess process;
    process.start("xclip", arguments);
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 10s));
    return process.readAllStandardOutput();
}

// Reads through the clipboard's own reader, on a thread of its own as the monitor does, while
// the GUI thread answers.
QByteArray readOurselves(X11Clipboard& clipboard, const QString& type) {
    auto read = std::async(std::launch::async,
                           [&] { return clipboard.content()->read(type, 1 << 20).data; });
    EXPECT_TRUE(waitFor([&] { return read.wait_for(0s) == std::future_status::ready; }));
    return read.get();
}

TEST(X11ClipboardTest, OnlyOurWritesAreLeftOutOfTheCount) {
    auto clipboard = X11Clipboard::create();
    ASSERT_TRUE(clipboard);
    const std::int64_t start = clipboard->changeCount();
    EXPECT_EQ(clipboard->write(text("from the history")), start + 1);
    settle(300ms);
    EXPECT_EQ(clipboard->changeCount(), start + 1);

    // What a text field of ours does on Ctrl+C: a copy like any other, readable like any other.
    QGuiApplication::clipboard()->setText("typed in our own field");
    EXPECT_TRUE(waitFor([&] { return clipboard->changeCount() == start + 2; }));
    EXPECT_EQ(readOurselves(*clipboard, "UTF8_STRING"), "typed in our own field");

    EXPECT_EQ(clipboard->write(text("from the history again")), start + 3);
    settle(300ms);
    EXPECT_EQ(clipboard->changeCount(), start + 3);
}

TEST(X11ClipboardTest, ReadsOfOurWriteByOtherClientsAreReported) {
    auto clipboard = X11Clipboard::create();
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(clipboard->reportsReads());
    int reads = 0;
    QObject::connect(clipboard.get(), &Clipboard::contentRead, [&] { ++reads; });
    clipboard->write(text("pasted"));

    xclip({"-o", "-selection", "clipboard", "-t", "TARGETS"});
    readOurselves(*clipboard, "UTF8_STRING");
    settle(200ms);
    EXPECT_EQ(reads, 0) << "asking for the forms, or our own reader, is no paste";

    EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}), "pasted");
    EXPECT_TRUE(waitFor([&] { return reads == 1; }));
}

// Another client takes the clipboard with a timestamp fresh from the server, newer than any event
// our toolkit has seen, then closes its window: as an application that exits after a copy.
class NewerOwner {
  public:
    NewerOwner() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        clipboard_ = atom("CLIPBOARD");
    }
    ~NewerOwner() { xcb_disconnect(c_); }

    void takeAndClose() {
        xcb_set_selection_owner(c_, window_, clipboard_, serverTime());
        EXPECT_EQ(owner(), window_);
        xcb_destroy_window(c_, window_);
        EXPECT_EQ(owner(), xcb_window_t{XCB_WINDOW_NONE});
    }

    xcb_window_t owner() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
        std::free(reply);
        return owner;
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    // The server's time now: a property change reports it.
    xcb_timestamp_t serverTime() {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            0, "");
        xcb_flush(c_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time =
                notify ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (notify)
                return time;
        }
        return XCB_CURRENT_TIME;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
};

TEST(X11ClipboardTest, AWriteRightAfterANewerOwnerLeftTakesTheClipboard) {
    auto clipboard = X11Clipboard::create();
    ASSERT_TRUE(clipboard);
    NewerOwner other;
    // A write of ours before: Qt has a time of its own, the one of the last event it processed.
    clipboard->write(text("written before"));
    settle(50ms);
    // The server counts milliseconds: the other client's time is then newer than any event
    // processed here so far.
    std::this_thread::sleep_for(20ms);
    other.takeAndClose();
    // No event is processed between the other client's change and our write, as when the
    // history offers a copy again the moment its owner has gone.
    clipboard->write(text("offered again"));
    EXPECT_TRUE(waitFor([&] { return other.owner() != XCB_WINDOW_NONE; }, 10s))
        << "the X server refused our claim on the clipboard";
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "offered again");
}

} // namespace
} // namespace hollowmere
