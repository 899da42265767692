// The X11 clipboard against a real server: what counts as a change, and which reads of what we
// wrote are reported.
#include "app/platform/x11/X11Clipboard.hpp"
#include "X11TestSupport.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <future>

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

} // namespace
} // namespace hollowmere
