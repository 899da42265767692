// The program's demo snapshot mode, run as users run it: HOLLOWMERE_SNAPSHOT set, no display.
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <QImage>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

const std::array<const char*, 11> stems{
    "panel-",        "panel-translucent-", "panel-regex-", "panel-invalid-",
    "panel-img-",    "panel-file-",        "panel-file-copy-", "panel-lowres-",
    "panel-large-",  "settings-",          "storage-"};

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
    int start(const QStringList& arguments = {}) const {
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
        program.start(HM_PROGRAM, arguments);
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

// WCAG 2 relative luminance and contrast ratio of opaque colours.
double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How often each colour occurs in `area`, most frequent first.
std::vector<std::pair<QRgb, int>> colourCounts(const QImage& image, const QRect& area) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[rgb.pixel(x, y) | 0xFF000000u];
    std::vector<std::pair<QRgb, int>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

// The footer's line of key hints, without the window's edge and the size grip.
QRect footerStrip(const QImage& picture) {
    return QRect(4 * scaleFactor, picture.height() - 22 * scaleFactor,
                 picture.width() - 30 * scaleFactor, 18 * scaleFactor);
}

// The pixels of the one colour the selected row is filled with (the most frequent strongly
// coloured one): their mean x.
double selectedRowCentre(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, std::pair<int, double>> coloured; // colour -> count, sum of x
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) -
                               std::min({qRed(p), qGreen(p), qBlue(p)});
            if (spread > 60) {
                auto& [count, sum] = coloured[p];
                ++count;
                sum += x;
            }
        }
    const auto most = std::max_element(coloured.begin(), coloured.end(), [](const auto& a,
                                                                          const auto& b) {
        return a.second.first < b.second.first;
    });
    if (most == coloured.end())
        return -1;
    return most->second.second / most->second.first;
}

// The x range of the pixels in `area` that differ from its background (its commonest colour).
std::pair<int, int> inkSpan(const QImage& picture, const QRect& area) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb background = colourCounts(rgb, area).front().first;
    int left = area.right();
    int right = area.left();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((rgb.pixel(x, y) | 0xFF000000u) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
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

TEST_F(DemoSnapshotsTest, SecondaryTextKeepsItsContrastOnEveryBackground) {
    ASSERT_EQ(exitCode, 0);
    // The footer's hints: keys in the primary colour, what they do in the secondary one. The
    // insides of the glyphs are the text colours themselves; their edges blend into the
    // background and spread over many colours, each rare.
    for (const char* stem : {"panel-", "panel-translucent-"})
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(std::string(stem) + appearance);
            const QImage picture = run->picture(stem, appearance);
            ASSERT_FALSE(picture.isNull());
            const QRect strip = footerStrip(picture);
            const auto counts = colourCounts(picture, strip);
            ASSERT_GE(counts.size(), 3U);
            const QRgb background = counts[0].first;
            int ink = 0;
            for (std::size_t i = 1; i < counts.size(); ++i)
                ink += counts[i].second;
            // The two text colours, each a good share of the ink.
            std::vector<QRgb> texts;
            for (std::size_t i = 1; i < counts.size() && texts.size() < 2; ++i)
                if (counts[i].second * 20 >= ink)
                    texts.push_back(counts[i].first);
            ASSERT_EQ(texts.size(), 2U) << "no solid text colours in the footer";
            for (const QRgb text : texts)
                EXPECT_GE(contrast(text, background), 4.5)
                    << std::hex << text << " on " << background;
        }
}

TEST(DemoSnapshotsRightToLeft, ThePanelMirrorsUnderReverse) {
    SnapshotRun leftToRight;
    SnapshotRun rightToLeft;
    ASSERT_EQ(leftToRight.start(), 0);
    ASSERT_EQ(rightToLeft.start({"-reverse"}), 0);
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        const QImage ltr = leftToRight.picture("panel-", appearance);
        const QImage rtl = rightToLeft.picture("panel-", appearance);
        ASSERT_FALSE(ltr.isNull());
        ASSERT_EQ(ltr.size(), rtl.size());
        const int width = ltr.width();
        // The list, with its selected row, moves to the right side, mirrored.
        const double ltrRow = selectedRowCentre(ltr);
        const double rtlRow = selectedRowCentre(rtl);
        ASSERT_GT(ltrRow, 0);
        EXPECT_LT(ltrRow, width / 3.0);
        EXPECT_NEAR(rtlRow, width - ltrRow, 3.0 * scaleFactor);
        // The footer's hints start as far from the right edge as they start from the left one
        // in the other picture. The size grip moves to the other corner: left out of both.
        const QRect strip = footerStrip(ltr);
        const QRect mirroredStrip(width - 1 - strip.right(), strip.top(), strip.width(),
                                  strip.height());
        const int ltrStart = inkSpan(ltr, strip).first;
        const int rtlStart = inkSpan(rtl, mirroredStrip).second;
        EXPECT_LT(ltrStart, 20 * scaleFactor);
        EXPECT_NEAR(rtlStart, width - 1 - ltrStart, 3.0 * scaleFactor);
    }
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
