// Renders the panel over a history holding every kind of entry, one picture per selected row.
#include "app/base/Preferences.hpp"
#include "app/icons/EntryIcons.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/platform/PngBytes.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "core/store/HistoryStore.hpp"
#include "tools/DarkPalette.hpp"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <functional>

using namespace hollowmere;

namespace {

// Pumps Qt events in slices of up to 10 ms with a 2 ms sleep until done holds or ms pass, then
// returns one last check, so a condition met at the limit still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// The condition never holds, so events are simply pumped for the full time.
void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

// Draws a gradient with a white ring, used as the content of the photo file and the image entry.
QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x2a, 0x6f, 0x97));
    g.setColorAt(1, QColor(0xf6, 0xc8, 0x5c));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QPoint(w / 2, h / 2), w / 5, h / 5);
    return image;
}

// Unlike the test helper it creates no directories and ignores write errors; the caller makes the
// files directory first.
void writeFile(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: panel-screenshots <directory> [--dark] [--large]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool dark = false;
    bool large = false;
    // Flags after the directory may come in any order; unknown ones are ignored.
    for (int i = 2; i < argc; ++i) {
        dark = dark || QString(argv[i]) == "--dark";
        large = large || QString(argv[i]) == "--large";
    }
    // Fusion gives the same widget look whatever the platform theme.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (dark)
        QApplication::setPalette(tools::darkPalette());
    QDir().mkpath(out);

    QTemporaryDir temp;
    const std::filesystem::path root = temp.path().toStdString();
    Preferences prefs(QString::fromStdString((root / "prefs.conf").string()));
    if (large)
        prefs.setTextSize(Preferences::TextSize::large);
    // Starting an hour back, each add moves a minute on, so 13 adds and one touch give distinct
    // times that all stay in the past.
    std::int64_t clock = HistoryStore::nowMillis() - 3'600'000;
    {
        // This store goes out of scope at the end of the block, before the panel's model opens the
        // same history.sqlite.
        HistoryStore store(root / "history");
        auto add = [&](const ClipPayload& payload, std::optional<std::string> source = {}) {
            clock += 60'000;
            return store.insertOrTouch(payload, source, clock).item.id;
        };
        std::filesystem::create_directories(root / "files");
        writeFile(root / "files" / "notes.txt", "Shopping list\n- apples\n- bread\n");
        writeFile(root / "files" / "report.pdf", "%PDF-1.1\n");
        // An image that fails to encode becomes empty bytes rather than stopping the run.
        const auto image = pngBytes(picture(640, 400)).value_or(Bytes{});
        writeFile(root / "files" / "holiday photo.png", std::string(image.begin(), image.end()));
        // gone.txt, like moved away.docx below, is never written, so these entries name files that
        // do not exist.
        add(ClipPayload::files({root / "files" / "notes.txt", root / "files" / "gone.txt",
                                root / "files" / "holiday photo.png"}));
        add(ClipPayload::files({root / "files" / "moved away.docx"}));
        add(ClipPayload::files({root / "files" / "notes.txt"}));
        add(ClipPayload::files({root / "files" / "holiday photo.png"}));
        add(ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, image,
                        std::nullopt, std::nullopt, std::nullopt));
        std::string longText;
        for (int i = 0; i < 3000; ++i)
            longText += "Line " + std::to_string(i) + " of a very long text that goes on. ";
        add(ClipPayload::fromText(longText));
        add(ClipPayload::fromText("int main() {\n    return 0;\n}\n"), "org.kde.kate");
        add(ClipPayload::fromText("https://www.example.org/articles/clipboard-history"));
        add(ClipPayload::fromText("#EC5E46"));
        add(ClipPayload::fromText("A short note with a few words, copied from an editor window "
                                  "and long enough to need a second line in the list."));
        // The entry is touched a minute after it was added, so it has a later use time than its
        // insertion time.
        const auto again = add(ClipPayload::fromText("password123"));
        clock += 60'000;
        store.touch(again, clock);
        add(ClipPayload::fromText("Bold words", Bytes{'{', '\\', 'r', 't', 'f', '}'}));
        // Forty "a"s for the "(a+)+$|o" query further down to run on.
        add(ClipPayload::fromText(std::string(40, 'a') + "! a text a costly pattern stumbles on"));
    }

    NoEntryIcons icons;
    FakeWorkspace workspace;
    PanelViewModel model(root / "history" / "history.sqlite", {});
    PanelWindow window(model, prefs, icons, &workspace);
    window.setTint(false, 1.0);
    window.show();
    // After reset the model is pending until its first page arrives; without one no pictures can
    // be taken, so the tool exits with 1.
    model.reset();
    if (!waitUntil([&] { return !model.pending(); })) {
        std::fprintf(stderr, "no first page\n");
        return 1;
    }
    const QString suffix = QString(dark ? "-dark" : "-light") + (large ? "-large" : "");
    // The row count is taken once; each row is selected, its preview is awaited by item id, and
    // 250 ms of events let it paint before the grab.
    const auto count = static_cast<int>(model.rows().size());
    for (int i = 0; i < count; ++i) {
        model.setSelectedIndex(i);
        const auto id = model.rows()[static_cast<std::size_t>(i)].id;
        waitUntil([&] { return model.preview() && model.preview()->item.id == id; });
        settle(250);
        // The index is padded to two digits, e.g. row03-dark-large.png.
        window.grab().save(
            QStringLiteral("%1/row%2%3.png").arg(out).arg(i, 2, 10, QChar('0')).arg(suffix));
    }
    // Step digits, a type filter without matches, the empty history, an invalid pattern.
    model.setSelectedIndex(0);
    model.setStepDigits({1, 3, 1});
    settle(200);
    window.grab().save(QStringLiteral("%1/step%2.png").arg(out).arg(suffix));
    model.setStepDigits({});
    // The field text and the model query are set separately, so the picture shows the text while
    // the model runs the query.
    window.searchField()->setText("image: nothing like this");
    model.setQuery("image: nothing like this");
    model.refresh();
    settle(400);
    window.grab().save(QStringLiteral("%1/no-matches%2.png").arg(out).arg(suffix));
    model.cycleMode(false);
    model.cycleMode(false);
    window.searchField()->setText("(unclosed");
    model.setQuery("(unclosed");
    model.refresh();
    settle(300);
    window.grab().save(QStringLiteral("%1/invalid%2.png").arg(out).arg(suffix));
    window.searchField()->setText("(a+)+$|o");
    model.setQuery("(a+)+$|o");
    model.refresh();
    settle(400);
    window.grab().save(QStringLiteral("%1/undecided%2.png").arg(out).arg(suffix));
    // The window is shrunk to 560x320 and the model reset, and the result is saved as the smallest
    // picture.
    window.resize(560, 320);
    model.reset();
    settle(400);
    window.grab().save(QStringLiteral("%1/smallest%2.png").arg(out).arg(suffix));
    std::printf("%d rows\n", count);
    return 0;
}
