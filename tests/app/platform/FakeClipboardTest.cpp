/*
 * Tests the fake clipboard's bookkeeping: one change count raised by both foreign sets and the
 * app's own writes, a changed signal sent only for foreign ones, content snapshots that go stale
 * once the owner changes, and failures that apply to one type. Each test drives the fake through
 * setForeign, write, ownerExits, clear or setFailing, then reads back through content(), whose
 * read takes a type and a byte limit and returns a status.
 */
#include "app/platform/fake/FakeClipboard.hpp"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// A form made only when a reader asks for it, as the paste-back writer does.
class LazyMime : public QMimeData {
  public:
    // Counts retrieveData calls. It is mutable because retrieveData is const, and the test reads
    // it through a const pointer to see whether a form was built.
    mutable int made = 0;
    QStringList formats() const override { return {"image/png"}; }

  protected:
    // QMimeData calls this when a reader asks for a type. The QMetaType argument is ignored, and
    // any type but image/png gives an empty QVariant.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        ++made;
        return type == "image/png" ? QVariant(QByteArray("PNGDATA")) : QVariant();
    }
};

TEST(FakeClipboard, OwnWriteCountsOnceAndIsNotForeign) {
    FakeClipboard clipboard;
    QSignalSpy changed(&clipboard, &Clipboard::changed);
    clipboard.setForeign({{"text/plain;charset=utf-8", "one"}});
    // The first foreign set brings the count to 1 and sends changed once.
    EXPECT_EQ(clipboard.changeCount(), 1);
    EXPECT_EQ(changed.count(), 1);

    auto mime = std::make_unique<LazyMime>();
    // Taken before the move so the test can still inspect made after the clipboard owns the data.
    const LazyMime* raw = mime.get();
    // write returns the count after its own change: 1 from the foreign set plus this write gives
    // 2.
    EXPECT_EQ(clipboard.write(std::move(mime)), 2);
    EXPECT_EQ(clipboard.changeCount(), 2);
    EXPECT_EQ(changed.count(), 1) << "our own write must not look like someone else's change";
    EXPECT_EQ(raw->made, 0) << "lazy forms are made on request only";

    auto content = clipboard.content();
    EXPECT_EQ(content->types(), QStringList{"image/png"});
    // The limit of 100 bytes easily fits the 7-byte payload. This read is what makes LazyMime
    // build its form, so made goes from 0 to 1.
    const ClipboardRead read = content->read("image/png", 100);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.data, "PNGDATA");
    EXPECT_EQ(raw->made, 1);
}

// A snapshot from content() belongs to the owner of that moment. After a new setForeign, even a
// type it listed reads as stale, and it lists no types.
TEST(FakeClipboard, ContentGoesStaleWhenTheOwnerChanges) {
    FakeClipboard clipboard;
    clipboard.setForeign({{"text/plain", "first"}, {"text/html", "<b>first</b>"}});
    auto first = clipboard.content();
    ASSERT_TRUE(first->read("text/plain", 100).ok());
    // The limit is inclusive: "first" is 5 bytes, so a limit of 4 gives tooLarge and a limit of 5
    // returns the data.
    EXPECT_EQ(first->read("text/plain", 4).status, ClipboardRead::Status::tooLarge);
    EXPECT_EQ(first->read("text/plain", 5).data, "first");

    clipboard.setForeign({{"text/plain", "second"}});
    EXPECT_EQ(first->read("text/html", 100).status, ClipboardRead::Status::stale);
    EXPECT_TRUE(first->types().isEmpty());

    // ownerExits counts as a change, making 3 with the two setForeign calls. It leaves content
    // that is empty and marked ownerGone.
    clipboard.ownerExits();
    auto none = clipboard.content();
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(none->ownerGone());
    EXPECT_TRUE(none->types().isEmpty());
    EXPECT_EQ(clipboard.changeCount(), 3);

    clipboard.setForeign({{"text/plain", "third"}});
    // clear empties the clipboard but, unlike ownerExits, does not mark the owner as gone.
    clipboard.clear();
    EXPECT_TRUE(clipboard.content()->isEmpty());
    EXPECT_FALSE(clipboard.content()->ownerGone()) << "cleared on purpose";
}

TEST(FakeClipboard, FailingFormsFailOnlyForTheirContent) {
    FakeClipboard clipboard;
    // The failure applies to the content set next. A later setForeign with the same type reads
    // fine, so it does not outlive that content.
    clipboard.setFailing("image/png");
    clipboard.setForeign({{"image/png", "x"}, {"text/plain", "t"}});
    auto content = clipboard.content();
    EXPECT_EQ(content->read("image/png", 10).status, ClipboardRead::Status::failed);
    EXPECT_TRUE(content->read("text/plain", 10).ok());
    // A type the content does not offer also reads as failed, not stale or tooLarge.
    EXPECT_EQ(content->read("text/html", 10).status, ClipboardRead::Status::failed);

    clipboard.setForeign({{"image/png", "y"}});
    EXPECT_TRUE(clipboard.content()->read("image/png", 10).ok());
}

} // namespace
} // namespace hollowmere
