// Paste-back end to end on a real X server: what other clients read from our clipboard, the
// synthesised paste landing in another application's window, step paste driven by another
// client's Ctrl+V, and the global shortcut.
#include "X11TestSupport.hpp"
#include "app/capture/ClipboardWriter.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/platform/QtScheduler.hpp"
#include "app/platform/x11/X11ActiveWindow.hpp"
#include "app/platform/x11/X11Clipboard.hpp"
#include "app/platform/x11/X11GlobalShortcut.hpp"
#include "app/platform/x11/X11KeyObserver.hpp"
#include "app/platform/x11/X11KeySynthesizer.hpp"
#include "app/platform/x11/X11KeyboardLayout.hpp"
#include "app/platform/x11/XcbSupport.hpp"
#include "core/input/Hotkey.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/support/Pictures.hpp"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace hollowmere {
namespace {

using namespace std::chrono_literals;
using test::settle;
using test::sh;
using test::waitFor;

// Copies the bytes of a QByteArray into a Bytes value.
Bytes toBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// A picture of the given size and colour, encoded in the given image format by the test support
// code.
QByteArray encoded(const char* format, QSize size) {
    return test::encodedPicture(size, Qt::darkCyan, format);
}

// Output of a command that needs our event loop to answer it (xclip asks our clipboard).
QByteArray output(const QString& program, const QStringList& arguments) {
    // Spins our event loop for up to 10 s while the process runs, so our clipboard can answer
    // xclip's requests. Whatever output was produced is returned even if the wait ran out.
    QProcess process;
    process.start(program, arguments);
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 10s);
    return process.readAllStandardOutput();
}

// -o prints the selection's content, and -t asks for that target type.
QByteArray xclip(const QString& type, const QString& selection = "clipboard") {
    return output("xclip", {"-o", "-selection", selection, "-t", type});
}

// The window in front as the window manager says, read afresh (the application's own tracker
// is under test elsewhere): its id, process and window class.
std::optional<AppWindow> frontWindow() {
    // A fresh connection for each call, so nothing cached by the application's own X code affects
    // the answer.
    auto connection = xcb::Connection::open();
    xcb_connection_t* c = connection->get();
    auto atom = [&](const char* name) {
        xcb::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        // XCB_ATOM_NONE when interning fails, which makes the property reads below find nothing.
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    auto property = [&](xcb_window_t window, xcb_atom_t name) {
        xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply) {
            return std::string();
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    };
    const std::string active = property(connection->root(), atom("_NET_ACTIVE_WINDOW"));
    // _NET_ACTIVE_WINDOW holds one 32-bit window id; fewer than 4 bytes means no window is active.
    if (active.size() < 4) {
        return std::nullopt;
    }
    AppWindow window;
    std::uint32_t id = 0;
    // xcb hands format-32 data over in the client's byte order, so memcpy yields the id directly.
    std::memcpy(&id, active.data(), 4);
    if (id == 0) {
        return std::nullopt;
    }
    window.windowId = id;
    const std::string pid = property(id, atom("_NET_WM_PID"));
    if (pid.size() >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pid.data(), 4);
        window.pid = value;
    }
    const std::string wmClass = property(id, XCB_ATOM_WM_CLASS); // instance NUL class NUL
    const auto split = wmClass.find('\0');
    if (split != std::string::npos) {
        // Takes the class part. For "xterm\0XTerm\0" the split is at 5 and the next NUL is at 11,
        // so substr(6, 5) gives "XTerm".
        window.appId = wmClass.substr(split + 1, wmClass.find('\0', split + 1) - split - 1);
    }
    return window;
}

// A client of its own that prints what it receives (see paste_target).
class PasteTarget {
  public:
    // Starts the paste_target helper with a window class and a busy time in milliseconds. Each
    // full line it prints is collected, with surrounding whitespace trimmed.
    explicit PasteTarget(const QString& windowClass, int busyMs = 0) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            // canReadLine holds back a partial line until the next readyRead completes it.
            while (process_.canReadLine()) {
                lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed());
            }
        });
        process_.start(HOLLOWMERE_PASTE_TARGET, {windowClass, QString::number(busyMs)});
    }
    ~PasteTarget() {
        // Killed and waited for, so no target window outlives its test and stays in front for the
        // next one.
        process_.kill();
        process_.waitForFinished();
    }

    // Waits for the line; a target that has exited sends nothing more.
    bool received(const QString& line, std::chrono::milliseconds limit = 30s) {
        // Stops waiting early once the process has ended, since it can print nothing more.
        waitFor([&] { return lines_.contains(line) || process_.state() == QProcess::NotRunning; },
                limit);
        return lines_.contains(line);
    }
    qint64 pid() const { return process_.processId(); }
    const QStringList& lines() const { return lines_; }

  private:
    QProcess process_;
    QStringList lines_;
};

class PasteBack : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts on the US layout; TearDown restores it after a test that switched
        // layouts.
        ASSERT_TRUE(sh("setxkbmap -layout us"));
        // All four X11 backends must have opened, or the writer below would hold dangling
        // references.
        ASSERT_TRUE(clipboard && windows && synthesizer && layout);
    }
    void TearDown() override { sh("setxkbmap -layout us"); }

    void startWindowManager() { ASSERT_TRUE(test::ensureWindowManager()); }

    // Starts a target and waits until it is the window in front.
    std::unique_ptr<PasteTarget> frontTarget(const QString& windowClass, int busyMs = 0) {
        auto target = std::make_unique<PasteTarget>(windowClass, busyMs);
        EXPECT_TRUE(target->received("ready"));
        EXPECT_TRUE(waitFor([&] {
            const auto front = frontWindow();
            return front && front->pid == target->pid();
        }));
        return target;
    }

    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ActiveWindow> windows = X11ActiveWindow::create();
    std::unique_ptr<X11KeySynthesizer> synthesizer = X11KeySynthesizer::open();
    std::unique_ptr<X11KeyboardLayout> layout = X11KeyboardLayout::open();
    QtScheduler scheduler;
    // Members are initialised in declaration order, and the writer comes last because it holds
    // references to all the members above it.
    ClipboardWriter writer{*clipboard, *synthesizer, *layout, *windows, scheduler};
};

TEST_F(PasteBack, OtherClientsReadEveryForm) {
    std::vector<std::int64_t> reported;
    writer.onWrite = [&](std::int64_t count) { reported.push_back(count); };

    // One text entry with plain, RTF and HTML forms; each should be offered under its own target.
    writer.write(
        ClipPayload::fromText("grüße", toBytes("{\\rtf1 gr\\'fc\\'dfe}"), toBytes("<p>grüße</p>")));
    ASSERT_EQ(reported.size(), 1u);
    // onWrite reports the clipboard's change count after the write.
    EXPECT_EQ(reported.back(), clipboard->changeCount());
    const QByteArray targets = xclip("TARGETS");
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/rtf", "text/html"}) {
        EXPECT_TRUE(targets.contains(type)) << type << " in " << targets.constData();
    }
    // Without -t, xclip asks for UTF8_STRING.
    EXPECT_EQ(output("xclip", {"-o", "-selection", "clipboard"}), "grüße"); // UTF8_STRING
    EXPECT_EQ(xclip("text/plain;charset=utf-8"), "grüße");
    EXPECT_EQ(xclip("text/rtf"), "{\\rtf1 gr\\'fc\\'dfe}");
    EXPECT_EQ(xclip("text/html"), "<p>grüße</p>");
    // Other clients reading must not raise the change count, or our own write would look like a
    // new copy.
    settle(600ms);
    EXPECT_EQ(clipboard->changeCount(), reported.back()) << "our write counts once";

    const QByteArray png = encoded("PNG", {40, 30});
    writer.write(ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt,
                             toBytes(png), 40, 30, std::nullopt));
    EXPECT_EQ(xclip("image/png"), png);

    const QByteArray jpeg = encoded("JPEG", {40, 30});
    writer.write(ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt,
                             toBytes(jpeg), 40, 30, std::nullopt));
    EXPECT_EQ(xclip("image/jpeg"), jpeg);
    // The JPEG entry is also offered as PNG, and the PNG decodes to the same 40x30 size.
    EXPECT_EQ(QImage::fromData(xclip("image/png"), "PNG").size(), QSize(40, 30));

    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "n");
    const auto file = dir / "notes.txt";
    writer.write(ClipPayload::files({file}));
    const QByteArray url = "file://" + QByteArray::fromStdString(file.string());
    // The uri-list form ends each line in CRLF, the GNOME form starts with "copy\n", and the plain
    // text form is just the path.
    EXPECT_EQ(xclip("text/uri-list"), url + "\r\n");
    EXPECT_EQ(xclip("x-special/gnome-copied-files"), "copy\n" + url);
    EXPECT_EQ(output("xclip", {"-o", "-selection", "clipboard"}),
              QByteArray::fromStdString(file.string()));
    // Four writes so far, text, PNG, JPEG and files, each reported once.
    EXPECT_EQ(reported.size(), 4u);
}

TEST_F(PasteBack, PasteLandsInTheWindowInFront) {
    startWindowManager();
    auto target = frontTarget("PasteTarget");
    writer.write(ClipPayload::fromText("from the history"));
    // The target is the active window as read afresh from the window manager.
    ASSERT_TRUE(writer.pasteInto(frontWindow()));
    EXPECT_TRUE(target->received("text from the history"))
        << target->lines().join(" | ").toStdString();
    // The target also reports which chord reached it.
    EXPECT_TRUE(target->lines().contains("key Ctrl+V"));
}

TEST_F(PasteBack, PasteWaitsForTheUsersModifiers) {
    startWindowManager();
    auto target = frontTarget("PasteTarget");
    writer.write(ClipPayload::fromText("after alt"));
    // Alt is held by a synthetic user, so the paste must wait; 400 ms later nothing has arrived
    // yet.
    ASSERT_TRUE(sh("xdotool keydown alt"));
    ASSERT_TRUE(writer.pasteInto(frontWindow()));
    settle(400ms);
    EXPECT_FALSE(target->lines().contains("text after alt"));
    ASSERT_TRUE(sh("xdotool keyup alt"));
    EXPECT_TRUE(target->received("text after alt")) << target->lines().join(" | ").toStdString();
    // The paste goes out only after Alt is up, so the target never sees Alt mixed into the chord.
    EXPECT_FALSE(target->lines().contains("key Ctrl+Alt+V"));
}

TEST_F(PasteBack, TerminalsGetTheirPasteChord) {
    startWindowManager();
    // A window whose class is Gnome-terminal gets Ctrl+Shift+V and not Ctrl+V.
    auto terminal = frontTarget("Gnome-terminal");
    writer.write(ClipPayload::fromText("ls -l"));
    ASSERT_TRUE(writer.pasteInto(frontWindow()));
    EXPECT_TRUE(terminal->received("key Ctrl+Shift+V"));
    EXPECT_FALSE(terminal->lines().contains("key Ctrl+V"));

    // xterm pastes PRIMARY with Shift+Insert: the entry is put there too.
    auto xterm = frontTarget("XTerm");
    writer.write(ClipPayload::fromText("echo primary"));
    ASSERT_TRUE(writer.pasteInto(frontWindow()));
    EXPECT_TRUE(xterm->received("key Shift+Ins"));
    EXPECT_EQ(xclip("UTF8_STRING", "primary"), "echo primary");
}

TEST_F(PasteBack, PasteWorksWithoutAnyLatinLayout) {
    startWindowManager();
    // The ru layout has no Latin letters, yet the V of the paste chord must still reach the
    // target.
    ASSERT_TRUE(sh("setxkbmap -layout ru"));
    auto target = frontTarget("PasteTarget");
    writer.write(ClipPayload::fromText("без латиницы"));
    ASSERT_TRUE(writer.pasteInto(frontWindow()));
    EXPECT_TRUE(target->received("text без латиницы")) << target->lines().join(" | ").toStdString();
}

TEST_F(PasteBack, StepPasteFollowsTheUsersCtrlVOnly) {
    // The observer gets the synthesizer's client id base; the postCommandV step below shows that
    // our own synthesised Ctrl+V does not advance the queue.
    X11KeyObserver observer(synthesizer->clientIdBase());
    std::map<std::int64_t, ClipPayload> entries{{11, ClipPayload::fromText("first")},
                                                {12, ClipPayload::fromText("second")},
                                                {13, ClipPayload::fromText("third")}};
    StepPasteController controller(
        [&](std::int64_t id, StepPasteController::Loaded done) {
            done(std::make_shared<const ClipPayload>(entries.at(id)));
        },
        writer, *clipboard, observer, *synthesizer, *layout, scheduler);
    // Digits 1 to 3 pick three entries. Releasing the modifiers with ids 11 to 13 arms the queue
    // and puts the first entry on the clipboard.
    controller.digit(1);
    controller.digit(2);
    controller.digit(3);
    ASSERT_TRUE(controller.modifiersReleased({11, 12, 13}));
    EXPECT_EQ(xclip("UTF8_STRING"), "first");

    // A Ctrl+V from another client advances the queue by one and puts the second entry on the
    // clipboard.
    ASSERT_TRUE(sh("xdotool key ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return controller.queue().remaining() == 2; }));
    EXPECT_EQ(xclip("UTF8_STRING"), "second");

    writer.postCommandV(std::nullopt); // our own Ctrl+V
    // Gives our own Ctrl+V time to be seen before checking that the queue did not move.
    settle(700ms);
    EXPECT_EQ(controller.queue().remaining(), 2u);

    ASSERT_TRUE(sh("xdotool key ctrl+shift+v")); // a terminal's paste counts too
    ASSERT_TRUE(waitFor([&] { return controller.queue().remaining() == 1; }));
    EXPECT_EQ(xclip("UTF8_STRING"), "third");

    ASSERT_TRUE(sh("xdotool key ctrl+v"));
    // After the last entry the queue disarms and the observer is turned off.
    ASSERT_TRUE(waitFor([&] { return !controller.queue().isArmed(); }));
    EXPECT_FALSE(observer.isEnabled());
}

TEST_F(PasteBack, StepPasteFollowsTheTargetsReads) {
    startWindowManager();
    X11KeyObserver observer(synthesizer->clientIdBase());
    std::map<std::int64_t, ClipPayload> entries{{11, ClipPayload::fromText("first ")},
                                                {12, ClipPayload::fromText("second ")},
                                                {13, ClipPayload::fromText("third")}};
    StepPasteController controller(
        [&](std::int64_t id, StepPasteController::Loaded done) {
            done(std::make_shared<const ClipPayload>(entries.at(id)));
        },
        writer, *clipboard, observer, *synthesizer, *layout, scheduler);

    // A target that reads at once, pasted into at a typist's pace, and a busy one that gets to
    // three quick presses only long after they were made.
    struct Case {
        int busyMs;
        const char* keys;
    };
    for (const Case& c :
         {Case{0, "--delay 150 ctrl+v ctrl+v ctrl+v"}, Case{300, "ctrl+v ctrl+v ctrl+v"}}) {
        SCOPED_TRACE(c.busyMs);
        auto target = frontTarget("PasteTarget", c.busyMs);
        controller.digit(1);
        controller.digit(2);
        controller.digit(3);
        ASSERT_TRUE(controller.modifiersReleased({11, 12, 13}));
        // Run alongside: our event loop must answer the target's reads meanwhile.
        QProcess typist;
        // Started without waiting, so our event loop keeps serving the target's clipboard reads
        // while xdotool runs.
        typist.start("xdotool", QStringList{"key"} + QString(c.keys).split(' '));
        // The expected line is the three entries joined in order, once the target has read them
        // all.
        EXPECT_TRUE(target->received("text first second third", 10s))
            << target->lines().join(" | ").toStdString();
        EXPECT_TRUE(waitFor([&] { return !controller.queue().isArmed(); }));
        EXPECT_TRUE(waitFor([&] { return typist.state() == QProcess::NotRunning; }));
    }
}

TEST_F(PasteBack, GlobalShortcutPressesAreSignalled) {
    auto shortcut = X11GlobalShortcut::open();
    ASSERT_TRUE(shortcut);
    HotkeyCenter center(*shortcut);
    int presses = 0;
    QObject::connect(shortcut.get(), &GlobalShortcut::pressed, [&] { ++presses; });
    // Position 9 with cmdKey and optionKey is the Ctrl+Alt+V that xdotool presses next.
    ASSERT_EQ(center.registerHotkey(Hotkey{9, Hotkey::cmdKey | Hotkey::optionKey}), std::nullopt);
    ASSERT_TRUE(sh("xdotool key ctrl+alt+v"));
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));

    // Another client holds Ctrl+Shift+B.
    auto other = xcb::Connection::open();
    // Grabs keycode 56 with Control and Shift on the root window, so the same chord cannot be
    // grabbed again.
    xcb_grab_key(other->get(), 1, other->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, 56,
                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // A round trip, so the server has processed the grab before the hotkey below is registered.
    xcb::Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(other->get(), xcb_get_input_focus(other->get()), nullptr));
    // Position 0x0B with cmdKey and shiftKey collides with the other client's grab, and
    // registration fails with the message shown.
    EXPECT_EQ(center.registerHotkey(Hotkey{0x0B, Hotkey::cmdKey | Hotkey::shiftKey}),
              "That shortcut is already used by another app.");
    // After the failed registration, no hotkey is left current, not even the earlier Ctrl+Alt+V.
    EXPECT_EQ(center.current(), std::nullopt);
}

} // namespace
} // namespace hollowmere
