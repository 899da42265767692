// A look inside the one file of a file entry, read off the GUI thread.
#include "app/panel/FilePreviewPage.hpp"
#include "app/panel/PreviewBuilder.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "tests/app/panel/PanelTestSupport.hpp"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hollowmere {
namespace {

using Kind = FilePreviewPage::Content::Kind;

// The facts of a file as the preview builder finds them.
PanelPreview::FileFacts factsOf(const std::filesystem::path& path) {
    auto preview = PreviewBuilder::build(ClipItem{}, ClipPayload::files({path}));
    return *preview.firstUsable;
}

TEST(FilePreviewTest, EachKindOfFileShowsWhatItHolds) {
    test::TempDir dir;
    FakeWorkspace workspace;
    const Bytes png = test::pngOf(3000, 1000);
    test::writeFile(dir / "wide.png", std::string(png.begin(), png.end()));
    std::string longText;
    while (longText.size() < 100'000)
        longText += "a line of a text file\n";
    test::writeFile(dir / "notes.txt", longText);
    test::writeFile(dir / "data.bin", std::string("\x01\x02\x03\x00\xff", 5));
    {
        QPdfWriter pdf(QString::fromStdString((dir / "paper.pdf").string()));
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&pdf);
        painter.drawText(100, 100, "a page");
    }
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const auto picture = FilePreviewPage::read(factsOf(dir / "wide.png"), &workspace);
    EXPECT_EQ(picture.kind, Kind::picture);
    // Read scaled down: a preview never holds more than it shows.
    EXPECT_EQ(picture.image.size(), QSize(FilePreviewPage::pictureSide, 533));

    const auto text = FilePreviewPage::read(factsOf(dir / "notes.txt"), &workspace);
    EXPECT_EQ(text.kind, Kind::text);
    EXPECT_EQ(text.text.size(), FilePreviewPage::textBytes);
    EXPECT_TRUE(QString::fromStdString(longText).startsWith(text.text));

    // Without a thumbnail, an unknown file is shown by its icon; with one, by that.
    EXPECT_EQ(FilePreviewPage::read(factsOf(dir / "data.bin"), &workspace).kind, Kind::icon);
    workspace.setThumbnail(dir / "data.bin", test::pngOf(64, 64));
    const auto thumbnail = FilePreviewPage::read(factsOf(dir / "data.bin"), &workspace);
    EXPECT_EQ(thumbnail.kind, Kind::thumbnail);
    EXPECT_EQ(thumbnail.image.size(), QSize(64, 64));

    // A named pipe would never answer: it is not read at all.
    EXPECT_EQ(FilePreviewPage::read(factsOf(dir / "pipe"), &workspace).kind, Kind::icon);

    const auto page = FilePreviewPage::read(factsOf(dir / "paper.pdf"), &workspace);
    if (page.kind != Kind::picture)
        GTEST_SKIP() << "this libvips has no PDF loader";
    // An A6 page, drawn at its own size (never enlarged).
    EXPECT_NEAR(static_cast<double>(page.image.height()) / page.image.width(), 148.0 / 105.0, 0.02);
}

} // namespace
} // namespace hollowmere
