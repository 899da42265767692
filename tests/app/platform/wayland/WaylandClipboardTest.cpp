#include "StandInCompositor.hpp"

#include "app/platform/wayland/WaylandClipboard.hpp"

#include "support/TestSupport.hpp"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace hollowmere {
namespace {

using Form = test::StandInCompositor::Form;
using Status = ClipboardRead::Status;

// A private runtime folder with the stand-in compositor in it, and our clipboard connected.
class WaylandClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        compositor_ = std::make_unique<test::StandInCompositor>("stand-in");
    }

    std::unique_ptr<WaylandClipboard> connect() {
        // Null when the clipboard cannot be set up, as with no compositor listening.
        return WaylandClipboard::create("stand-in");
    }

    // Waits for a read running beside the event loop.
    template <typename T> T await(std::future<T>& pending) {
        // Polls the future without blocking so queued events keep being handled; after 10 seconds
        // the expectation fails and get() then blocks until the read ends.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            10'000));
        return pending.get();
    }

    test::TempDir runtime_;
    std::unique_ptr<test::StandInCompositor> compositor_;
};

TEST_F(WaylandClipboardTest, TheStandardProtocolIsUsedAndAnOwnersFormsAreRead) {
    ASSERT_FALSE(WaylandClipboard::unavailableReason("stand-in"));
    compositor_->offer({{"text/plain", "there at the start"}});
    auto clipboard = connect();
    ASSERT_TRUE(clipboard);
    EXPECT_STREQ(clipboard->protocolName(), "ext_data_control_manager_v1");
    // What was there at the start is no change.
    EXPECT_EQ(clipboard->changeCount(), 0);

    // The listing is expected to drop the toolkit-internal type and the repeated one, keeping the
    // order of first offer.
    compositor_->offer({{"text/plain;charset=utf-8", "hello"},
                        {"application/x-qt-image", "toolkit-internal"},
                        {"text/html", "<b>hello</b>"},
                        {"text/plain;charset=utf-8", "repeated"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 1; }, 5000));
    auto content = clipboard->content();
    ASSERT_FALSE(content->isEmpty());
    EXPECT_FALSE(content->ownerGone());
    EXPECT_EQ(content->types(), QStringList({"text/plain;charset=utf-8", "text/html"}));

    auto reads = std::async(std::launch::async, [&] {
        // A limit of 3 bytes is below the 5 of "hello", hence tooLarge.
        return std::vector<ClipboardRead>{content->read("text/html", 1000),
                                          content->read("text/plain;charset=utf-8", 3),
                                          content->read("image/png", 1000)};
    });
    const auto results = await(reads);
    EXPECT_EQ(results[0].status, Status::ok);
    EXPECT_EQ(results[0].data, "<b>hello</b>");
    EXPECT_EQ(results[1].status, Status::tooLarge);
    // Not offered: the owner closes the pipe with nothing in it, which is an empty form.
    EXPECT_EQ(results[2].data, "");

    // An owner with no forms gives an empty content, yet still counts as a change.
    compositor_->offer({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 2; }, 5000));
    EXPECT_TRUE(clipboard->content()->isEmpty());
}

TEST_F(WaylandClipboardTest, AFormLargerThanThePipeIsReadWholeFromAnOwnerThatWritesPlainly) {
    auto clipboard = connect();
    ASSERT_TRUE(clipboard);
    // Many pipe-fuls, and no two alike, so that a cut or a repeat shows.
    QByteArray big;
    // Decimal numbers are appended until at least 3 MiB, and the read's 16 MiB limit keeps size
    // from being a cause of failure.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += QByteArray::number(i) + ' ';
    compositor_->offer({{"image/png", big}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 1; }, 5000));
    auto content = clipboard->content();
    auto read = std::async(std::launch::async,
                           [&] { return content->read("image/png", 16 * 1024 * 1024); });
    const ClipboardRead result = await(read);
    EXPECT_EQ(result.status, Status::ok);
    // Comparing sizes first gives a readable failure before the full byte comparison.
    EXPECT_EQ(result.data.size(), big.size());
    EXPECT_TRUE(result.data == big);
}

TEST_F(WaylandClipboardTest, AReadOfASupersededContentEndsAtOnceAsStale) {
    auto clipboard = connect();
    ASSERT_TRUE(clipboard);
    compositor_->offer({{"text/plain", {}, true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 1; }, 5000));
    auto content = clipboard->content();
    auto read = std::async(std::launch::async, [&] { return content->read("text/plain", 1000); });
    // The owner has the request and never answers; a newer copy must not wait for its time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return compositor_->heldReads() == 1; }, 5000));
    compositor_->offer({{"text/plain", "newer"}});
    EXPECT_EQ(await(read).status, Status::stale);

    auto newer = clipboard->content();
    // The newer content reads normally, even within 100 ms.
    auto again = std::async(std::launch::async, [&] { return newer->read("text/plain", 100); });
    EXPECT_EQ(await(again).data, "newer");
    // An old content stays stale.
    EXPECT_EQ(content->read("text/plain", 100).status, Status::stale);
}

TEST_F(WaylandClipboardTest, AFormCutOffByANewerSelectionIsStaleEvenWhenItsEndComesFirst) {
    auto clipboard = connect();
    ASSERT_TRUE(clipboard);
    compositor_->offer({{"text/plain", {}, true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 1; }, 5000));
    auto content = clipboard->content();
    auto read = std::async(std::launch::async, [&] { return content->read("text/plain", 1000); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return compositor_->heldReads() == 1; }, 5000));
    // The held pipe gets these bytes and its end before clients are told of the newer owner, so
    // the reader sees an ordinary end of data first and must still judge it stale.
    compositor_->cutOffHeldReads("the first half", {{"text/plain", "newer"}});
    const ClipboardRead result = await(read);
    // On failure the bytes that came through are printed.
    EXPECT_EQ(result.status, Status::stale) << result.data.toStdString();
    // The announcement reaches the client only later, so the count becomes 2 only then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == 2; }, 5000));
}

TEST_F(WaylandClipboardTest, OurWriteServesEveryFormAndIsCountedOnce) {
    auto clipboard = connect();
    ASSERT_TRUE(clipboard);
    QSignalSpy reads(clipboard.get(), &Clipboard::contentRead);
    auto forms = std::make_unique<QMimeData>();
    forms->setText("written by us");
    forms->setHtml("<i>written</i>");
    // Our own write counts as one change.
    const std::int64_t count = clipboard->write(std::move(forms));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return compositor_->selectionsSet() == 1; }, 5000));

    const auto types = compositor_->clientTypes();
    // Text and HTML are expected to be offered under these names, the text under four of them.
    for (const char* type : {"text/plain", "text/plain;charset=utf-8", "text/html", "UTF8_STRING"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    // Read on another thread because our clipboard answers the pipe from its event loop, which
    // await keeps running.
    auto plain = std::async(std::launch::async,
                            [&] { return compositor_->readClientSelection("UTF8_STRING"); });
    EXPECT_EQ(await(plain), QByteArray("written by us"));
    auto html = std::async(std::launch::async,
                           [&] { return compositor_->readClientSelection("text/html"); });
    EXPECT_EQ(await(html), QByteArray("<i>written</i>"));
    // contentRead is expected at least once for each of the two reads above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.count() >= 2; }, 5000));
    // The compositor's echo of our own selection is no change; another program's copy is.
    EXPECT_EQ(clipboard->changeCount(), count);
    compositor_->offer({{"text/plain", "someone else"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() == count + 1; }, 5000));
}

TEST_F(WaylandClipboardTest, ACompositorWithoutDataControlIsNamed) {
    // With the compositor gone nothing listens on the socket, so the reason names the failed
    // connection and connect gives null.
    compositor_.reset();
    const auto reason = WaylandClipboard::unavailableReason("stand-in");
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("cannot connect"), std::string::npos) << *reason;
    EXPECT_FALSE(connect());
}

} // namespace
} // namespace hollowmere
