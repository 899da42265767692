#include "app/platform/xdg/FreedesktopWorkspace.hpp"

#include "support/TestSupport.hpp"

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

QImage decode(const Bytes& png) {
    return QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())),
        "PNG");
}

class FreedesktopWorkspaceTest : public ::testing::Test {
  protected:
    FreedesktopWorkspaceTest() {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
    }
    ~FreedesktopWorkspaceTest() override { qunsetenv("XDG_CACHE_HOME"); }

    // Writes a cached thumbnail as a thumbnailer would, for `file` as it is now.
    void cacheThumbnail(const fs::path& file, const char* size, int side, long mtimeShift = 0) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        QImage image(side, side / 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.setText("Thumb::URI",
                      QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded());
        image.setText("Thumb::MTime", QString::number(info.st_mtime + mtimeShift));
        const fs::path target = size == std::string("normal")
                                    ? FreedesktopWorkspace::thumbnailFiles(file)[0]
                                    : FreedesktopWorkspace::thumbnailFiles(file)[1];
        fs::create_directories(target.parent_path());
        ASSERT_TRUE(image.save(QString::fromStdString(target.string()), "PNG"));
    }

    test::TempDir dir;
    FreedesktopWorkspace workspace;
};

TEST_F(FreedesktopWorkspaceTest, UsesAValidCachedThumbnailScaledTo96) {
    const fs::path file = dir / "photo one.jpg";
    test::writeFile(file, "not really a photo");
    EXPECT_EQ(workspace.thumbnail(file, std::chrono::seconds(2)), std::nullopt);

    cacheThumbnail(file, "large", 256);
    const auto png = workspace.thumbnail(file, std::chrono::seconds(2));
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).size(), QSize(96, 48));
}

TEST_F(FreedesktopWorkspaceTest, IgnoresAThumbnailOfAnOlderVersion) {
    const fs::path file = dir / "changed.txt";
    test::writeFile(file, "v2");
    cacheThumbnail(file, "normal", 128, -100);
    EXPECT_EQ(workspace.thumbnail(file, std::chrono::seconds(2)), std::nullopt);
}

TEST_F(FreedesktopWorkspaceTest, DrawsAnIconForAnyFile) {
    test::writeFile(dir / "a.txt", "a");
    fs::create_directories(dir / "folder");
    for (const auto& files : {std::vector<fs::path>{dir / "a.txt"},
                              std::vector<fs::path>{dir / "folder", dir / "a.txt"},
                              std::vector<fs::path>{dir / "gone.pdf"}}) {
        const auto png = workspace.iconPNG(files);
        ASSERT_TRUE(png);
        EXPECT_EQ(decode(*png).size(), QSize(96, 96));
    }
    EXPECT_EQ(workspace.iconPNG({}), std::nullopt);
}

} // namespace
} // namespace hollowmere
