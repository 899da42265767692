/*
 * Draws the panel, the settings view and the storage tab into PNG files for a light and a dark
 * palette without putting them on screen, after optionally seeding an empty history with sample
 * entries. run() makes the output folder, adds the samples when allowed, shows the panel
 * off-screen, then calls drawAppearance() once for each palette. Each picture there follows a
 * change of query, selection or text size, then settle(), which spins a nested event loop until
 * the panel model has finished loading and searching. Store work goes through HistoryWorker::run
 * on the history's thread, while the GUI thread waits in waitUntil.
 */
#include "app/root/DemoSnapshots.hpp"

#include "app/base/AppLog.hpp"
#include "app/base/HistoryWorker.hpp"
#include "app/base/Preferences.hpp"
#include "app/panel/PanelController.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/PreviewPane.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/PngBytes.hpp"
#include "app/services/AppModel.hpp"
#include "app/services/AppServices.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/settings/StorageTab.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "core/store/ClipPayload.hpp"
#include "core/store/HistoryStore.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSaveFile>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// The longest the GUI thread waits for each of the two history jobs in addSamples: one minute.
constexpr std::chrono::milliseconds historyLimit{60'000};
// The storage tab's picture has this fixed width; its height is worked out from the layout at that
// width.
constexpr int storageWidth = 640;

// Runs the event loop until `done` holds or `limit` has passed; answers `done`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // A condition that already holds returns at once, without entering a nested loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    const QDeadlineTimer deadline(limit);
    // The condition is polled every 10 ms instead of waiting on a signal, so it can test any state
    // that queued events change. The loop also ends when the deadline passes, and the final done()
    // tells the caller which of the two happened.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(10);
    loop.exec();
    return done();
}

// Lets queued events, timers and repaints run for a fixed time; used after settling so that late
// layout and painting land before a grab.
void runEventLoopFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Draws `view` at `size` and writes it to `path`; a picture that cannot be made or written is
// left out. The file appears whole or not at all.
void drawView(QWidget& view, QSize size, const QString& path) {
    // Posted layout requests are flushed and the layout activated so that the geometry matches
    // `size` before the grab; otherwise the picture could show the layout of the previous size.
    view.resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = view.layout())
        layout->activate();
    const QPixmap picture = view.grab(QRect(QPoint(0, 0), size));
    if (picture.isNull()) {
        qCWarning(lcApp, "demo snapshots: nothing drawn for %s", qPrintable(path));
        return;
    }
    // QSaveFile writes to a temporary file and only commit() puts it in place, so a failure in
    // open, save or commit logs a warning and leaves no half-written PNG.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        qCWarning(lcApp, "demo snapshots: cannot write %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
}

// Draws the panel as see-through as it goes over the backdrop that is hardest on its text
// (black behind a light panel, white behind a dark one), as a compositor would show it.
void drawOverBackdrop(PanelWindow& window, QSize size, const QString& path) {
    window.resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = window.layout())
        layout->activate();
    // The grab is taken with setTint(true, 0.0), and the window is then set back to setTint(false,
    // 1.0), the state run() puts it in, so the later panel pictures are unaffected.
    window.setTint(true, 0.0);
    QImage panel = window.grab(QRect(QPoint(0, 0), size)).toImage();
    window.setTint(false, 1.0);
    if (panel.isNull()) {
        qCWarning(lcApp, "demo snapshots: nothing drawn for %s", qPrintable(path));
        return;
    }
    // A device pixel ratio of 1 makes drawImage copy the grab pixel for pixel onto `picture`,
    // which has the same pixel size.
    panel.setDevicePixelRatio(1);
    // RGB32 has no alpha: the panel's transparency ends up blended into the opaque backdrop
    // colour.
    QImage picture(panel.size(), QImage::Format_RGB32);
    picture.fill(PanelTheme::isDark(window.palette()) ? Qt::white : Qt::black);
    {
        // The painter is scoped so that it has finished with `picture` before the picture is
        // saved.
        QPainter painter(&picture);
        painter.drawImage(QPoint(0, 0), panel);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        qCWarning(lcApp, "demo snapshots: cannot write %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
}

// Runs on the history's thread, from inside the jobs that addSamples queues. A failing insert is
// logged with its timestamp `now` and skipped, so the remaining samples still go in.
void insert(HistoryWorker& history, HistoryStore& store, const ClipPayload& payload,
            const char* source, std::int64_t now) {
    try {
        history.insertCapture(store, payload, std::string(source), now);
    } catch (const std::exception& error) {
        qCWarning(lcApp, "demo snapshots: sample entry %lld: %s", static_cast<long long>(now),
                  error.what());
    }
}

// What the samples need from the files, found on the history's thread.
struct SampleFiles {
    // The photo's path in the data directory, and the path that sampleApplication() answered.
    fs::path photo;
    fs::path application;
    // Filled by the workspace's thumbnailer on the history's thread; left empty there, they are
    // filled with the desktop's icon later on the GUI thread.
    std::optional<Bytes> photoThumbnail;
    std::optional<Bytes> applicationThumbnail;
    // Set only when a file-copy policy is configured and makeCopy succeeds.
    std::optional<StoredCopy> photoCopy;
};

} // namespace

DemoSnapshots::DemoSnapshots(PanelController& panel, AppModel& model, AppServices& services,
                             HotkeyCenter& hotkeys, Preferences& prefs, HistoryWorker& history,
                             Desktop& desktop, EntryIcons& icons)
    : panel_(panel), model_(model), services_(services), hotkeys_(hotkeys), prefs_(prefs),
      history_(history), desktop_(desktop), icons_(icons) {}

// Fixes the widget style, the font family and size, the monospace family and the light palette, so
// the pictures do not take on the desktop's own theme.
void DemoSnapshots::prepareApplication() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // DejaVu comes with every Debian system; the size is the one the panel's design is made for.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(10);
    QApplication::setFont(font);
    PanelTheme::setMonospaceFamily(QStringLiteral("DejaVu Sans Mono"));
    QApplication::setPalette(palette(Appearance::light));
}

QString DemoSnapshots::name(Appearance appearance) {
    return appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
}

// Builds the full palette from fifteen colours for each appearance. BrightText and HighlightedText
// are white in both. In the Disabled group the three text roles take the `disabled` colour and
// Highlight takes `mid`.
QPalette DemoSnapshots::palette(Appearance appearance) {
    struct Colours {
        QColor window, text, base, alternate, button, light, midlight, mid, dark, shadow, disabled,
            placeholder, highlight, link, visited;
    };
    // The brand accent marks the selection and links: #C43428 on light, #EC5E46 on dark.
    const Colours c =
        appearance == Appearance::light
            ? Colours{QColor(0xF6, 0xF5, 0xF4), QColor(0x24, 0x1F, 0x1E), QColor(0xFF, 0xFF, 0xFF),
                      QColor(0xF3, 0xF1, 0xEF), QColor(0xED, 0xEB, 0xE9), QColor(0xFF, 0xFF, 0xFF),
                      QColor(0xF4, 0xF2, 0xF0), QColor(0xC9, 0xC5, 0xC2), QColor(0x9E, 0x99, 0x95),
                      QColor(0x4A, 0x45, 0x43), QColor(0x9E, 0x99, 0x95), QColor(0x8A, 0x85, 0x82),
                      QColor(0xC4, 0x34, 0x28), QColor(0xC4, 0x34, 0x28), QColor(0x8F, 0x26, 0x1D)}
            : Colours{QColor(0x2A, 0x28, 0x28), QColor(0xEE, 0xEA, 0xE8), QColor(0x1E, 0x1C, 0x1C),
                      QColor(0x25, 0x23, 0x23), QColor(0x3A, 0x37, 0x36), QColor(0x4E, 0x4A, 0x49),
                      QColor(0x40, 0x3D, 0x3C), QColor(0x32, 0x2F, 0x2F), QColor(0x16, 0x15, 0x15),
                      QColor(0x00, 0x00, 0x00), QColor(0x7E, 0x79, 0x77), QColor(0x8E, 0x89, 0x87),
                      QColor(0xEC, 0x5E, 0x46), QColor(0xF0, 0x7A, 0x66), QColor(0xD0, 0x8A, 0x7E)};
    // The two-colour constructor derives every role first; each role that matters is then
    // overwritten explicitly below.
    QPalette p(c.button, c.window);
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternate);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, c.light);
    p.setColor(QPalette::Midlight, c.midlight);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.dark);
    p.setColor(QPalette::Shadow, c.shadow);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::LinkVisited, c.visited);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    p.setColor(QPalette::ToolTipBase, c.base);
    p.setColor(QPalette::ToolTipText, c.text);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

QImage DemoSnapshots::samplePicture() {
    // A sunset over the sea behind two ridges, with film grain: large and varied enough to be
    // stored as a big PNG, as a photograph would be.
    constexpr int width = 1280;
    constexpr int height = 800;
    QImage image(width, height, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height * 0.62);
        sky.setColorAt(0.0, QColor(0x23, 0x3E, 0x6E));
        sky.setColorAt(0.55, QColor(0xB8, 0x6B, 0x7A));
        sky.setColorAt(1.0, QColor(0xF6, 0xC8, 0x5C));
        painter.fillRect(image.rect(), sky);

        const QPointF sun(width * 0.66, height * 0.58);
        QRadialGradient glow(sun, width * 0.22);
        glow.setColorAt(0.0, QColor(0xFF, 0xF4, 0xD6, 255));
        glow.setColorAt(0.18, QColor(0xFF, 0xE0, 0x9A, 230));
        glow.setColorAt(1.0, QColor(0xF6, 0xC8, 0x5C, 0));
        painter.fillRect(image.rect(), glow);

        // Traces a line from the bottom-left corner across the width in 8-pixel steps, at y = base
        // minus amplitude times three sines weighted 0.6, 0.3 and 0.1. The weights add up to 1, so
        // y stays within base ± amplitude. The path is closed down to the bottom-right corner and
        // filled with a vertical gradient.
        const auto ridge = [&](double base, double amplitude, double phase, QColor top,
                               QColor bottom) {
            QPainterPath path(QPointF(0, height));
            for (int x = 0; x <= width; x += 8) {
                const double t = x / static_cast<double>(width);
                const double y = base - amplitude * (0.6 * std::sin(t * 7.1 + phase) +
                                                     0.3 * std::sin(t * 17.3 + phase * 2) +
                                                     0.1 * std::sin(t * 41.0 + phase * 3));
                path.lineTo(x, y);
            }
            path.lineTo(width, height);
            path.closeSubpath();
            QLinearGradient fill(0, base - amplitude, 0, height * 0.7);
            fill.setColorAt(0, top);
            fill.setColorAt(1, bottom);
            painter.fillPath(path, fill);
        };
        // The back ridge comes first, at base 440 with amplitude 96 (y between 344 and 536). The
        // front ridge (base 504, amplitude 64) is drawn over it afterwards.
        ridge(height * 0.55, height * 0.12, 0.4, QColor(0x6E, 0x4F, 0x78),
              QColor(0x3B, 0x2C, 0x4E));
        ridge(height * 0.63, height * 0.08, 2.1, QColor(0x3A, 0x2B, 0x45),
              QColor(0x1C, 0x17, 0x2A));

        // The sea covers the bottom 34%, from y 528 to 800, and is painted over the lower parts of
        // both ridges.
        const QRectF sea(0, height * 0.66, width, height * 0.34);
        QLinearGradient water(0, sea.top(), 0, sea.bottom());
        water.setColorAt(0, QColor(0x4A, 0x4E, 0x78));
        water.setColorAt(1, QColor(0x12, 0x1D, 0x33));
        painter.fillRect(sea, water);
        // The sun's path on the water.
        for (int i = 0; i < 28; ++i) {
            // The streaks spread out quadratically toward the bottom: i = 27 lands at 528 + 6 +
            // 262.44 ≈ 796, just above the edge. Their half-width grows from 30 to 178.5 and their
            // alpha falls from 200 to 38.
            const double y = sea.top() + 6 + i * i * 0.36;
            const double half = 30 + i * 5.5;
            painter.fillRect(QRectF(sun.x() - half, y, half * 2, 2.0 + i * 0.12),
                             QColor(0xFF, 0xD9, 0x8C, std::max(20, 200 - i * 6)));
        }
    }
    // Grain: a fixed seed, so the picture (and its entry) is the same on every run.
    std::mt19937 random(0x5EED);
    std::uniform_int_distribution<int> grain(-9, 9);
    for (int y = 0; y < height; ++y) {
        // A Format_RGB32 scan line is an array of QRgb, one per pixel. Each channel is moved by
        // its own draw from -9 to 9 and clamped to the range 0–255.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto shift = [&](int value) { return std::clamp(value + grain(random), 0, 255); };
            const QRgb pixel = line[x];
            line[x] = qRgb(shift(qRed(pixel)), shift(qGreen(pixel)), shift(qBlue(pixel)));
        }
    }
    return image;
}

// Answers the desktop file when it exists and /usr/bin/env otherwise. An error from exists()
// counts as absent.
fs::path DemoSnapshots::sampleApplication() {
    // vim-common ships this desktop file and is installed with every Debian system.
    const fs::path application = "/usr/share/applications/vim.desktop";
    std::error_code error;
    if (fs::exists(application, error))
        return application;
    return "/usr/bin/env";
}

// `mayAddSamples` decides whether an empty history is seeded first. If the folder cannot be made,
// this only logs: the drawing goes on, and each write then fails and logs on its own.
void DemoSnapshots::run(const std::string& directory, bool mayAddSamples) {
    // An empty value is the current folder, not the root of the file system.
    const QString folder =
        directory.empty() ? QStringLiteral(".") : QString::fromStdString(directory);
    if (!QDir().mkpath(folder))
        qCWarning(lcApp, "demo snapshots: cannot create %s", qPrintable(folder));
    if (mayAddSamples)
        addSamples();

    PanelWindow& window = panel_.window();
    // The preview pane's clock answers pictureClock on every call, so any time it shows is the
    // same on every run.
    window.view()->previewPane()->setClock([] { return pictureClock; });
    // Drawn, never shown: laid out and painted as if on screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    // Ordinary panel pictures are drawn untinted and fully opaque; only drawOverBackdrop turns the
    // tint on, and only for its own grab.
    window.setTint(false, 1.0);
    window.show();

    PanelViewModel& model = panel_.model();
    // An empty query and a fresh load, so the first pictures show the whole history.
    model.setQuery({});
    model.refresh();
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        drawAppearance(appearance, folder);
    window.hide();
}

// Draws, in this order: the plain panel, the translucent one, the regex query, an invalid regex,
// the "img:" filter, each selected file row, large text, the settings view and the storage tab.
// Every file is named stem + "light" or "dark" + ".png".
void DemoSnapshots::drawAppearance(Appearance appearance, const QString& directory) {
    const QString suffix = name(appearance);
    const auto path = [&](const QString& stem) { return directory + "/" + stem + suffix + ".png"; };
    QApplication::setPalette(palette(appearance));
    PanelViewModel& model = panel_.model();

    settle();
    drawPanel(directory, "panel-" + suffix);
    drawOverBackdrop(panel_.window(), QSize(PanelWindow::defaultWidth, PanelWindow::defaultHeight),
                     path(QStringLiteral("panel-translucent-")));

    // From the reset state, two steps of cycleMode reach the mode that the "panel-regex-" picture
    // is named for.
    model.reset();
    model.cycleMode(false);
    model.cycleMode(false);
    panel_.setQuery(QStringLiteral("err"));
    settle();
    drawPanel(directory, "panel-regex-" + suffix);

    // Does not compile: the rows of "err" stay, under the badge's note.
    panel_.setQuery(QStringLiteral("(err"));
    settle();
    drawPanel(directory, "panel-invalid-" + suffix);

    panel_.setQuery({});
    model.reset();
    panel_.setQuery(QStringLiteral("img:"));
    settle();
    drawPanel(directory, "panel-img-" + suffix);

    panel_.setQuery({});
    model.reset();
    settle();
    // Each label names a picture, and its needle must begin the preview of a non-text row. The
    // first such row is selected, and a needle with no matching row, as in a history without
    // samples, draws no picture.
    static constexpr std::array<std::pair<const char*, const char*>, 3> selections{{
        {"file", "hosts"},
        {"file-copy", "holiday photo.png"},
        {"lowres", "Image "},
    }};
    for (const auto& [label, needle] : selections) {
        const std::vector<ClipItem>& rows = model.rows();
        const auto row = std::find_if(rows.begin(), rows.end(), [needle](const ClipItem& item) {
            return item.kind != ClipKind::text && item.preview.starts_with(needle);
        });
        if (row == rows.end())
            continue;
        // The iterator distance is the row's index in `rows`.
        model.setSelectedIndex(row - rows.begin());
        settle();
        drawPanel(directory, QStringLiteral("panel-%1-%2").arg(QLatin1String(label), suffix));
    }

    Preferences& prefs = prefs_;
    // The text size is saved first and set back after the large picture, so the pictures that
    // follow use the earlier size.
    const Preferences::TextSize textSize = prefs.textSize();
    prefs.setTextSize(Preferences::TextSize::large);
    model.reset();
    settle();
    drawPanel(directory, "panel-large-" + suffix);
    prefs.setTextSize(textSize);
    model.reset();

    {
        // The settings view lives only in this scope and is destroyed after its picture; it is
        // drawn at its own size once settleQuiet has passed.
        SettingsView settings(model_, services_, hotkeys_, prefs_, icons_, *desktop_.keyboardLayout,
                              desktop_.installedApps);
        settings.setAttribute(Qt::WA_DontShowOnScreen);
        settings.show();
        runEventLoopFor(settleQuiet);
        drawView(settings, settings.size(), path(QStringLiteral("settings-")));
    }

    // The figures arrive from the history's thread.
    bool figures = false;
    // The handler captures the local `figures` by reference, so it is disconnected before the flag
    // goes out of scope. The wait ends at settleLimit even if no figures arrive.
    const QMetaObject::Connection arrived =
        QObject::connect(&model_, &AppModel::usageChanged, [&figures] { figures = true; });
    model_.refreshUsage();
    waitUntil([&figures] { return figures; }, settleLimit);
    QObject::disconnect(arrived);
    StorageTab storage(model_, prefs_);
    storage.setAttribute(Qt::WA_DontShowOnScreen);
    storage.resize(storageWidth, storage.sizeHint().height());
    storage.show();
    runEventLoopFor(settleQuiet);
    // With height-for-width, the tab is as tall as its wrapped content at 640 pixels; otherwise
    // its size hint's height is used.
    const int height = storage.hasHeightForWidth() ? storage.heightForWidth(storageWidth)
                                                   : storage.sizeHint().height();
    drawView(storage, QSize(storageWidth, height), path(QStringLiteral("storage-")));
}

// Every panel picture is drawn at the panel's default size, as directory/stem.png.
void DemoSnapshots::drawPanel(const QString& directory, const QString& stem) {
    drawView(panel_.window(), QSize(PanelWindow::defaultWidth, PanelWindow::defaultHeight),
             directory + "/" + stem + ".png");
}

// Waits until nothing is loading or searching. With no valid selection (an index of -1, or one
// past the last row) that is enough. Otherwise the preview must also be complete and belong to the
// selected row's id. Then settleQuiet lets painting catch up.
void DemoSnapshots::settle() {
    const PanelViewModel& model = panel_.model();
    waitUntil(
        [&model] {
            if (model.pending() || model.searching())
                return false;
            const std::vector<ClipItem>& rows = model.rows();
            const std::int64_t index = model.selectedIndex();
            if (index < 0 || index >= static_cast<std::int64_t>(rows.size()))
                return true;
            const auto& preview = model.preview();
            return preview && preview->complete &&
                   preview->item.id == rows[static_cast<std::size_t>(index)].id;
        },
        settleLimit);
    runEventLoopFor(settleQuiet);
}

// Queues two jobs on the history's thread and waits for each. The first writes the photo, inserts
// it as an image entry at time 1 and collects thumbnails and a copy. The second inserts the text
// and file samples and removes the photo file.
void DemoSnapshots::addSamples() {
    const fs::path data = services_.dataDirectory();
    const std::optional<FileCopyPolicy> policy = prefs_.fileCopyPolicy();

    // Only into an empty history: the picture, its entry, and what the file entries need.
    struct Outcome {
        bool done = false;
        std::optional<std::optional<SampleFiles>> files;
    };
    // The completion callback holds its own reference to the outcome, so it can still run after
    // waitUntil has given up at historyLimit and this function has returned.
    auto first = std::make_shared<Outcome>();
    history_.run(
        "demo snapshots", &model_,
        [&history = history_, &workspace = *desktop_.workspace, data,
         policy](HistoryStore& store) -> std::optional<SampleFiles> {
            // A history that already has entries receives nothing: the empty result ends
            // addSamples once it returns.
            if (store.count() != 0)
                return std::nullopt;
            SampleFiles files{data / "holiday photo.png", sampleApplication(), {}, {}, {}};
            // Empty PNG bytes skip both the file and the image entry; the exists() check below
            // then decides whether a thumbnail and a copy are taken.
            if (const std::optional<Bytes> png = pngBytes(samplePicture())) {
                std::ofstream(files.photo, std::ios::binary)
                    .write(reinterpret_cast<const char*>(png->data()),
                           static_cast<std::streamsize>(png->size()));
                insert(history, store,
                       ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, *png,
                                   std::nullopt, std::nullopt, std::nullopt),
                       imageSource, 1);
                // The picture is larger than this, so its entry keeps the low-resolution
                // version only, as it would after the user's clearing of large images.
                try {
                    store.clearCache(CacheClear{std::nullopt, largeImageBytes, true},
                                     HistoryStore::nowMillis());
                } catch (const std::exception& error) {
                    qCWarning(lcApp, "demo snapshots: %s", error.what());
                }
            }
            std::error_code error;
            if (fs::exists(files.photo, error)) {
                // Each thumbnail request waits at most two seconds.
                files.photoThumbnail =
                    workspace.thumbnail(files.photo, std::chrono::milliseconds(2000));
                if (policy) {
                    try {
                        files.photoCopy = history.makeCopy({files.photo}, *policy);
                    } catch (const std::exception& copyError) {
                        qCWarning(lcApp, "demo snapshots: %s", copyError.what());
                    }
                }
            }
            files.applicationThumbnail =
                workspace.thumbnail(files.application, std::chrono::milliseconds(2000));
            return files;
        },
        [first](std::optional<std::optional<SampleFiles>> files) {
            first->files = std::move(files);
            first->done = true;
        });
    waitUntil([first] { return first->done; }, historyLimit);
    // The function stops when either level of the result is empty: the outer one from the
    // history's run, or the inner one for a history that was not empty.
    if (!first->files || !*first->files)
        return;
    SampleFiles files = std::move(**first->files);

    // Files without a picture of their content show the desktop's icon for them, which only
    // the GUI thread may draw.
    const fs::path gone = "/home/shared/gone/old-report.pdf";
    if (!files.photoThumbnail)
        files.photoThumbnail = desktop_.workspace->iconPNG({files.photo});
    if (!files.applicationThumbnail)
        files.applicationThumbnail = desktop_.workspace->iconPNG({files.application});
    // The two-file entry shares a single icon made for both paths together.
    const std::optional<Bytes> listIcon = desktop_.workspace->iconPNG({"/etc/hosts", gone});

    // The samples are inserted in this order, with timestamps 2 through 9, so they sort after the
    // photo's entry at 1 and keep their relative order.
    const std::vector<std::pair<ClipPayload, const char*>> samples{
        {ClipPayload::fromText("Review deferred to Thursday at 2:30 pm, same room as before"),
         textSource},
        {ClipPayload::files({files.photo}, files.photoThumbnail, files.photoCopy), fileSource},
        {ClipPayload::fromText("https://github.com/hollowmere"), textSource},
        {ClipPayload::fromText("#e2583e"), textSource},
        {ClipPayload::files({files.application}, files.applicationThumbnail), fileSource},
        {ClipPayload::fromText("function handleError(err) {\n"
                               "    console.error(err.message);\n"
                               "}"),
         textSource},
        {ClipPayload::files({"/etc/hosts", gone}, listIcon), fileSource},
        {ClipPayload::fromText("https://mastodon.social/@hollowmere"), textSource},
    };
    // Shared in the same way as `first`, so a late callback never writes to this stack frame.
    auto second = std::make_shared<bool>(false);
    history_.run(
        "demo snapshots", &model_,
        [&history = history_, samples, photo = files.photo](HistoryStore& store) {
            std::int64_t now = 2;
            for (const auto& [payload, source] : samples)
                insert(history, store, payload, source, now++);
            // The entry now names a file that was moved away; with a kept copy, pasting uses
            // that.
            std::error_code error;
            // The error_code overload makes a missing file a silent no-op rather than an exception
            // on the history's thread.
            fs::remove(photo, error);
        },
        [second](bool) { *second = true; });
    waitUntil([second] { return *second; }, historyLimit);
}

} // namespace hollowmere
