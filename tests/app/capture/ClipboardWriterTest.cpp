/*
 * Drives ClipboardWriter through fakes for the clipboard, key synthesis, keyboard layout, active
 * window and scheduler. The tests cover which MIME forms each payload kind is written as, how
 * change counts are reported, replacing in place, and the paste keystroke. For the keystroke they
 * check its delay, chord and key, and that it is never posted over a clipboard the writer does not
 * own. Delayed work runs only when a test calls scheduler.advance, so every timing is exact.
 */
#include "app/capture/ClipboardWriter.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeKeySynthesizer.hpp"
#include "app/platform/fake/FakeKeyboardLayout.hpp"
#include "app/platform/fake/FakeScheduler.hpp"
#include "core/input/Hotkey.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/support/Pictures.hpp"

#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

using namespace std::chrono_literals;
using Keystroke = FakeKeySynthesizer::Keystroke;

// Copies the bytes into the Bytes container that ClipPayload takes.
Bytes toBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// A 4×3 red picture in the given encoding. The tests compare against this size after a conversion.
QByteArray encoded(const char* format) {
    return test::encodedPicture({4, 3}, Qt::red, format);
}

class ClipboardWriterTest : public ::testing::Test {
  protected:
    // Both helpers dereference written(), so call them only after a write that the fake clipboard
    // still holds.
    QStringList formats() const { return clipboard.written()->formats(); }
    QByteArray form(const QString& type) const { return clipboard.written()->data(type); }

    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeKeyboardLayout layout;
    FakeActiveWindow windows;
    FakeScheduler scheduler;
    // Declared after the fakes it references, so they are built before it and destroyed after it.
    ClipboardWriter writer{clipboard, keys, layout, windows, scheduler};
};

// Text is written as UTF-8 plain text, as bare plain text, and as whichever rich form was
// captured. The order of the forms is part of the check.
TEST_F(ClipboardWriterTest, TextOffersTheFormsItWasCapturedWith) {
    // The second argument of fromText is the RTF form. The third, used below, is the HTML form.
    writer.write(ClipPayload::fromText("héllo", toBytes("{\\rtf1 hello}")));
    EXPECT_EQ(formats(), (QStringList{"text/plain;charset=utf-8", "text/plain", "text/rtf"}));
    EXPECT_EQ(form("text/plain;charset=utf-8"), "héllo");
    EXPECT_EQ(form("text/rtf"), "{\\rtf1 hello}");

    writer.write(ClipPayload::fromText("x", std::nullopt, toBytes("<b>x</b>")));
    EXPECT_EQ(formats(), (QStringList{"text/plain;charset=utf-8", "text/plain", "text/html"}));
    EXPECT_EQ(form("text/html"), "<b>x</b>");

    ClipPayload nothing;
    nothing.kind = ClipKind::text;
    // A text-kind payload with no text writes no forms, but the write still happens.
    writer.write(nothing);
    EXPECT_TRUE(formats().isEmpty());
}

TEST_F(ClipboardWriterTest, ImagesOfferTheirStoredTypeAndPNGOnRequest) {
    const QByteArray png = encoded("PNG");
    // The encoded bytes go in the fifth argument. The dimensions 4 and 3 match the encoded
    // picture.
    ClipPayload image(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, toBytes(png), 4, 3,
                      std::nullopt);
    writer.write(image);
    EXPECT_EQ(formats(), QStringList{"image/png"});
    EXPECT_EQ(form("image/png"), png);

    // A low-resolution version is a JPEG: it goes out as such, and as PNG for readers that
    // only take PNG.
    const QByteArray jpeg = encoded("JPEG");
    // The field is named png but holds JPEG bytes here. The check shows the forms follow the
    // bytes' real encoding.
    image.png = toBytes(jpeg);
    writer.write(image);
    EXPECT_EQ(formats(), (QStringList{"image/jpeg", "image/png"}));
    EXPECT_EQ(form("image/jpeg"), jpeg);
    // Decoding the PNG form and checking its size shows it was converted from the JPEG, not
    // copied.
    const QImage converted = QImage::fromData(form("image/png"), "PNG");
    EXPECT_EQ(converted.size(), QSize(4, 3));

    // Bytes that are no image: nothing made for PNG rather than garbage.
    image.png = toBytes(QByteArray("\xFF\xD8\xFF not really", 15));
    writer.write(image);
    EXPECT_TRUE(form("image/png").isEmpty());
}

// Three forms are checked. The URI list ends every URL with CRLF, the last one included. The GNOME
// form has a "copy" line, then URLs joined by "\n" with none after the last. The plain text is the
// paths joined by "\n". The space in "a b.txt" is percent-encoded in the URLs only.
TEST_F(ClipboardWriterTest, FilesGoOutAsURLsCopiedFilesAndPaths) {
    test::TempDir dir;
    test::writeFile(dir / "a b.txt", "a");
    test::writeFile(dir / "c.txt", "c");
    const auto a = dir / "a b.txt";
    const auto c = dir / "c.txt";
    writer.write(ClipPayload::files({a, c}));
    const QByteArray urlA =
        "file://" + QByteArray::fromStdString(dir.path().string()) + "/a%20b.txt";
    const QByteArray urlC = "file://" + QByteArray::fromStdString(dir.path().string()) + "/c.txt";
    EXPECT_EQ(form("text/uri-list"), urlA + "\r\n" + urlC + "\r\n");
    EXPECT_EQ(form("x-special/gnome-copied-files"), "copy\n" + urlA + "\n" + urlC);
    EXPECT_EQ(form("text/plain;charset=utf-8"),
              QByteArray::fromStdString(a.string() + "\n" + c.string()));

    // Files that are gone with no kept copy still go out as recorded.
    const auto gone = dir / "gone.txt";
    // Nothing exists at this path and no kept copy is given.
    writer.write(ClipPayload::files({gone}));
    EXPECT_EQ(form("text/plain"), QByteArray::fromStdString(gone.string()));
}

// The first recorded path no longer exists and is replaced by the kept copy. The second still
// exists and is written unchanged, although a second kept copy is listed.
TEST_F(ClipboardWriterTest, FilesGoneAreReplacedByTheirKeptCopy) {
    test::TempDir dir;
    const auto kept = dir / "copy" / "report.pdf";
    test::writeFile(kept, "kept");
    const auto still = dir / "still-here.txt";
    test::writeFile(still, "s");
    ClipPayload payload = ClipPayload::files({dir / "moved-away" / "report.pdf", still});
    payload.copiedFileURLs = {kept, dir / "copy" / "unused"};
    writer.write(payload);
    EXPECT_EQ(form("text/plain"), QByteArray::fromStdString(kept.string() + "\n" + still.string()));
}

// setForeign counts as a change, bringing the count to 1. Each write then adds one, so the
// callback hears 2 and then 3.
TEST_F(ClipboardWriterTest, EveryWriteReportsItsChangeCountOnce) {
    std::vector<std::int64_t> reported;
    writer.onWrite = [&](std::int64_t count) { reported.push_back(count); };
    clipboard.setForeign({{"text/plain", "other"}});
    writer.write(ClipPayload::fromText("one"));
    writer.write(ClipPayload::fromText("two"));
    EXPECT_EQ(reported, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(clipboard.changeCount(), 3);
}

// While the clipboard still holds the writer's own data, replace swaps the forms of the same
// QMimeData. The change count stays 1 and onWrite is not called. After the foreign copy (count 2),
// replace becomes a full write, reported as 3.
TEST_F(ClipboardWriterTest, ReplacingKeepsTheClipboardWhileItHoldsOurWrite) {
    std::vector<std::int64_t> reported;
    writer.onWrite = [&](std::int64_t count) { reported.push_back(count); };
    writer.write(ClipPayload::fromText("first"));
    const QMimeData* first = clipboard.written();

    const QByteArray png = encoded("PNG");
    writer.replace(ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt,
                               toBytes(png), 4, 3, std::nullopt));
    EXPECT_EQ(clipboard.written(), first);
    EXPECT_EQ(clipboard.changeCount(), 1);
    EXPECT_EQ(formats(), QStringList{"image/png"}) << "the forms are the new entry's";
    EXPECT_EQ(form("image/png"), png);
    writer.replace(ClipPayload::fromText("third"));
    EXPECT_EQ(form("text/plain"), "third");
    EXPECT_EQ(reported, std::vector<std::int64_t>{1});

    // Once someone else copied, there is nothing to replace: it is a write.
    clipboard.setForeign({{"text/plain", "other"}});
    writer.replace(ClipPayload::fromText("fourth"));
    EXPECT_EQ(form("text/plain"), "fourth");
    EXPECT_EQ(reported, (std::vector<std::int64_t>{1, 3}));
}

// With no target window the keystroke goes out 50 ms after pasteInto. Keystroke fields are key
// code, character and modifiers. Key code 9 types "v" on the default fake layout.
TEST_F(ClipboardWriterTest, PastesWithCtrlVAfterTheDelay) {
    writer.write(ClipPayload::fromText("x"));
    EXPECT_TRUE(writer.pasteInto(std::nullopt));
    scheduler.advance(49ms);
    EXPECT_TRUE(keys.posted.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(keys.posted, (std::vector<Keystroke>{{9, 0, Hotkey::cmdKey}}));
    EXPECT_TRUE(windows.activations().empty());
}

// pasteInto returns false when synthetic input is unavailable, and nothing posts later.
TEST_F(ClipboardWriterTest, WithoutSyntheticInputNothingIsPosted) {
    keys.available = false;
    writer.write(ClipPayload::fromText("x"));
    EXPECT_FALSE(writer.pasteInto(std::nullopt));
    scheduler.advance(10s);
    EXPECT_TRUE(keys.posted.empty());
}

// A target that is not in front is activated first and gets a 250 ms delay. The terminal's chord,
// Ctrl+Shift+V, comes from PasteChord.
TEST_F(ClipboardWriterTest, BringsTheTargetForwardAndUsesItsChord) {
    const AppWindow editor{11, 100, "org.gnome.TextEditor"};
    const AppWindow terminal{22, 200, "org.gnome.Terminal"};
    windows.setCurrent(editor);
    writer.write(ClipPayload::fromText("x"));

    writer.pasteInto(terminal);
    EXPECT_EQ(windows.activations(), std::vector<AppWindow>{terminal});
    scheduler.advance(249ms);
    EXPECT_TRUE(keys.posted.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(keys.posted, (std::vector<Keystroke>{{9, 0, Hotkey::cmdKey | Hotkey::shiftKey}}));

    writer.pasteInto(terminal); // in front now: no activation, the short delay
    scheduler.advance(50ms);
    EXPECT_EQ(windows.activations().size(), 1u);
    EXPECT_EQ(keys.posted.size(), 2u);
}

// While any of the user's modifiers are down, the keystroke waits. After they are released it is
// posted within 20 ms.
TEST_F(ClipboardWriterTest, WaitsForTheUsersModifiersToBeReleased) {
    writer.write(ClipPayload::fromText("x"));
    keys.held = Hotkey::cmdKey | Hotkey::optionKey; // still on the Ctrl+Alt of the shortcut
    writer.pasteInto(std::nullopt);
    scheduler.advance(500ms);
    EXPECT_TRUE(keys.posted.empty());
    keys.held = 0;
    scheduler.advance(20ms);
    EXPECT_EQ(keys.posted.size(), 1u);

    // A modifier never released: no keystroke at all rather than a wrong chord.
    keys.held = Hotkey::optionKey;
    writer.pasteInto(std::nullopt);
    scheduler.advance(5s);
    EXPECT_EQ(keys.posted.size(), 1u);
    // No pending task is left, so a modifier that is held on makes the writer give up instead of
    // waiting forever.
    EXPECT_EQ(scheduler.pending(), 0u);
}

// The key code comes from the layout: the key whose entry types "v", not a fixed position.
TEST_F(ClipboardWriterTest, PostsOnTheKeyThatTypesV) {
    writer.write(ClipPayload::fromText("x"));
    // Dvorak: "v" is on the key at the "." position.
    layout.keys[0x09] = {"k", "k"};
    layout.keys[0x2F] = {"v", "v"};
    writer.postCommandV(std::nullopt);
    EXPECT_EQ(keys.posted.back(), (Keystroke{0x2F, 0, Hotkey::cmdKey}));

    // No key types "v" at all: the backend lends one for the keystroke.
    FakeKeyboardLayout cyrillic = FakeKeyboardLayout::cyrillicOnly();
    ClipboardWriter other(clipboard, keys, cyrillic, windows, scheduler);
    other.write(ClipPayload::fromText("x"));
    other.postCommandV(std::nullopt);
    // With no key code, the keystroke carries the character "v" itself.
    EXPECT_EQ(keys.posted.back(), (Keystroke{std::nullopt, U'v', Hotkey::cmdKey}));
}

// Three cases post nothing: nothing has been written yet, the clipboard went empty after its owner
// left, or another application wrote since.
TEST_F(ClipboardWriterTest, NeverPastesOverAClipboardItDoesNotOwn) {
    writer.postCommandV(std::nullopt); // nothing written yet
    writer.write(ClipPayload::fromText("x"));
    clipboard.ownerExits(); // someone took it, then left it empty
    writer.postCommandV(std::nullopt);
    writer.write(ClipPayload::fromText("y"));
    clipboard.setForeign({{"text/plain", "z"}});
    writer.postCommandV(std::nullopt);
    EXPECT_TRUE(keys.posted.empty());
}

} // namespace
} // namespace hollowmere
