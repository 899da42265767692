// The program's demo snapshot mode, run as users run it: HOLLOWMERE_SNAPSHOT set, no display.
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <QImage>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

const std::array<const char*, 10> stems{
    "panel-",           "panel-regex-",  "panel-invalid-", "panel-img-", "panel-file-",
    "panel-file-copy-", "panel-lowres-", "panel-large-",   "settings-",  "storage-"};

// What the pictures are drawn at; the panel and the storage tab scale with it.
constexpr int scaleFactor = 2;

// A folder for the pictures, a data directory, and a settings home of their own.
struct SnapshotRun {
    test::TempDir dir;
    fs::path pictures() const { return dir / "pictures"; }
    fs::path data() const { return dir / "data"; }
    QString settingsFile() const {
        return QString::fromStdString((dir / "config" / "Hollowmere" / "Hollowmere.conf").string());
    }

    // Runs the program to its end; answers its exit code (-1 when it did not end normally).
    int start() const {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display at all: the mode must not need one.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("HOLLOWMERE_SNAPSHOT", QString::fromStdString(pictures().string()));
        environment.insert("HOLLOWMERE_DATA", QString::fromStdString(data().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        environment.insert("XDG_CACHE_HOME", QString::fromStdString((dir / "cache").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((dir / "share").string()));
        environment.insert("QT_SCALE_FACTOR", QString::number(scaleFactor));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(HM_PROGRAM, {});
        if (!program.waitForFinished(240'000) || program.exitStatus() != QProcess::NormalExit)
            return -1;
        return program.exitCode();
    }

    QImage picture(const std::string& stem, const char* appearance) const {
        return QImage(QString::fromStdString((pictures() / (stem + appearance + ".png")).string()));
    }
};

double meanLuminance(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += 0.2126 * qRed(line[x]) + 0.7152 * qGreen(line[x]) + 0.0722 * qBlue(line[x]);
    }
    return sum / (static_cast<double>(rgb.width()) * rgb.height());
}

// One run into an empty history serves the checks of the pictures and of the samples.
class DemoSnapshotsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        run = new SnapshotRun;
        {
            // A text size other than the default, to see it come back.
            QSettings settings(run->settingsFile(), QSettings::IniFormat);
            settings.setValue("textSize", 0);
        }
        exitCode = run->start();
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }

    static inline SnapshotRun* run = nullptr;
    static inline int exitCode = -1;
};

TEST_F(DemoSnapshotsTest, WritesEveryPictureAtItsSizeInBothAppearances) {
    ASSERT_EQ(exitCode, 0);
    for (const char* stem : stems) {
        SCOPED_TRACE(stem);
        const QImage light = run->picture(stem, "light");
        const QImage dark = run->picture(stem, "dark");
        ASSERT_FALSE(light.isNull());
        ASSERT_FALSE(dark.isNull());
        EXPECT_EQ(light.size(), dark.size());
        const std::string name(stem);
        if (name.starts_with("panel-")) {
            EXPECT_EQ(light.size(), QSize(780 * scaleFactor, 460 * scaleFactor));
        } else if (name == "storage-") {
            EXPECT_EQ(light.width(), 640 * scaleFactor);
            EXPECT_GT(light.height(), 300 * scaleFactor);
            EXPECT_LT(light.height(), 1200 * scaleFactor);
        } else {
            EXPECT_GT(light.width(), 400 * scaleFactor);
            EXPECT_GT(light.height(), 300 * scaleFactor);
            EXPECT_LT(light.width(), 1200 * scaleFactor);
            EXPECT_LT(light.height(), 1200 * scaleFactor);
        }
        EXPECT_LT(meanLuminance(dark) + 80, meanLuminance(light)) << "the dark one is dark";
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(run->pictures()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files.size(), 2 * stems.size()) << "nothing else is written";
}

TEST_F(DemoSnapshotsTest, FillsAnEmptyHistoryWithTheSamplesOnce) {
    ASSERT_EQ(exitCode, 0);
    HistoryStore store(run->data());
    const std::vector<ClipItem> items = store.page(std::nullopt, 100);
    ASSERT_EQ(items.size(), 9U) << "the second appearance adds nothing";
    EXPECT_EQ(items.back().kind, ClipKind::image);
    EXPECT_EQ(items.back().lastUsedAt, 1);
    EXPECT_EQ(items.front().kind, ClipKind::text);
    EXPECT_EQ(items.front().lastUsedAt, 9);
    // The photo was copied and then moved away: only the kept copy is left of it.
    EXPECT_FALSE(fs::exists(run->data() / "holiday photo.png"));
    const auto photo = std::find_if(items.begin(), items.end(), [](const ClipItem& item) {
        return item.kind == ClipKind::file && item.preview.starts_with("holiday photo.png");
    });
    ASSERT_NE(photo, items.end());
    const std::optional<ClipPayload> payload = store.payload(photo->id);
    ASSERT_TRUE(payload && payload->copy);
    EXPECT_EQ(payload->usableFileURLs().size(), 1U);
    // The image entry keeps only its low-resolution version.
    const std::optional<ClipPayload> image = store.payload(items.back().id);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isLowRes);
}

TEST_F(DemoSnapshotsTest, LeavesTheTextSizeAsItWas) {
    ASSERT_EQ(exitCode, 0);
    QSettings settings(run->settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("textSize").toInt(), 0);
}

TEST(DemoSnapshotsIntoAHistory, AddsNothingAndDrawsOnlyWhatItHolds) {
    SnapshotRun run;
    {
        HistoryStore store(run.data());
        store.insertOrTouch(ClipPayload::fromText("hosts is a text, not a file"), std::nullopt,
                            HistoryStore::nowMillis());
    }
    ASSERT_EQ(run.start(), 0);
    EXPECT_EQ(HistoryStore(run.data()).count(), 1);
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        for (const char* stem : {"panel-", "panel-regex-", "panel-invalid-", "panel-img-",
                                 "panel-large-", "settings-", "storage-"})
            EXPECT_FALSE(run.picture(stem, appearance).isNull()) << stem;
        // No file or image row matches the needles (a text beginning with one does not count).
        for (const char* stem : {"panel-file-", "panel-file-copy-", "panel-lowres-"})
            EXPECT_FALSE(fs::exists(run.pictures() / (std::string(stem) + appearance + ".png")))
                << stem;
    }
}

} // namespace
} // namespace hollowmere
