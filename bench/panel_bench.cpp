// Measures the panel in the real application on the X11 backend, on the history in
// $XDG_DATA_HOME/Hollowmere (bench/measure_panel.py prepares it and the X session):
//   open      shortcut press (a made-up Ctrl+Alt+V) to the panel on screen with its first page
//             and the preview of the first row drawn
//   type      each keystroke of a ten-letter word to its first page of fuzzy results
//   stall     the longest the GUI thread left its event loop while typing and while paging
//             through 10,000 rows with Page Down
//   memory    anonymous resident memory after the panel was opened 20 and 200 times
//   large     a 50 MB text entry selected to its preview drawn (its beginning), and to the
//             whole text read and counted; anonymous resident memory idle before it, with it
//             shown, and after the panel closed again
// Prints one line per figure.
#include "app/base/Preferences.hpp"
#include "app/panel/PanelController.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/PreviewPane.hpp"
#include "app/platform/x11/X11DesktopBackend.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/services/AppServices.hpp"
#include "core/input/Hotkey.hpp"
#include "core/store/HistoryStore.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

using namespace hollowmere;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuMillis(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The machine is shared with builds; wall-clock figures then mostly measure the wait for a
// core. The CPU time the process spends (all its threads) is what an idle machine would wait,
// as long as the work is done one step after another, which is how the panel does it.
struct Span {
    Span() : wall(Clock::now()), cpu(cpuMillis(CLOCK_PROCESS_CPUTIME_ID)) {}
    double wallMs() const { return millisSince(wall); }
    double cpuMs() const { return cpuMillis(CLOCK_PROCESS_CPUTIME_ID) - cpu; }
    Clock::time_point wall;
    double cpu;
};

// Runs the event loop until `done` holds, sleeping while there is nothing to do: the waiting
// must cost no CPU time of its own.
bool waitUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const auto start = Clock::now();
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (millisSince(start) > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void idle(int ms) {
    waitUntil([] { return false; }, ms);
}

// The longest time between two turns of the event loop, by a timer that wants to run every
// millisecond: in wall-clock time, and in the GUI thread's own CPU time (the work it did
// without coming back to the loop, whatever the machine's load).
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = cpuMillis(CLOCK_THREAD_CPUTIME_ID);
            const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
            wall_ = std::max(wall_, gap);
            cpuLongest_ = std::max(cpuLongest_, cpu - lastCpu_);
            over16_ += gap > 16 ? 1 : 0;
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        wall_ = 0;
        cpuLongest_ = 0;
        over16_ = 0;
        last_ = Clock::now();
        lastCpu_ = cpuMillis(CLOCK_THREAD_CPUTIME_ID);
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double wall() const { return wall_; }
    double cpu() const { return cpuLongest_; }
    // How many turns of the loop came more than 16 ms after the one before.
    int over16() const { return over16_; }

  private:
    QTimer timer_;
    Clock::time_point last_;
    double lastCpu_ = 0;
    double wall_ = 0;
    double cpuLongest_ = 0;
    int over16_ = 0;
};

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const Span& span) {
        wall.push_back(span.wallMs());
        cpu.push_back(span.cpuMs());
    }
};

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))];
}

long anonymousKb() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').front().toLong();
    }
    return -1;
}

void press(PanelController& panel, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* window = panel.window().windowHandle();
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window, &up);
}

// Paints the panel now, as the next turn of the event loop would: a preview counts as drawn
// once this has returned.
void drawNow(PanelController& panel) {
    panel.window().repaint();
}

} // namespace

int main(int argc, char** argv) {
    const DesktopBackend& backend = x11DesktopBackend();
    if (backend.qtPlatformName)
        qputenv("QT_QPA_PLATFORM", backend.qtPlatformName);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Hollowmere");
    const std::unique_ptr<Desktop> desktop = backend.create();
    if (!desktop) {
        std::fprintf(stderr, "no desktop\n");
        return 1;
    }
    AppDelegate delegate(*desktop, {}, Preferences::defaultPath());
    if (delegate.launch() != AppDelegate::Launch::running) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    // Phases to run: all, or those named on the command line.
    QStringList phases = QCoreApplication::arguments().mid(1);
    auto runs = [&](const char* phase) { return phases.isEmpty() || phases.contains(phase); };
    PanelController& panel = *delegate.panel();
    PanelViewModel& model = panel.model();
    const Hotkey shortcut =
        delegate.prefs().hotkey().value_or(Hotkey{9, Hotkey::cmdKey | Hotkey::optionKey});
    idle(2500); // launch maintenance, first layout of fonts

    // --- open -------------------------------------------------------------------------------
    if (runs("open")) {
        Samples opens;
        for (int i = 0; i < 21; ++i) {
            const Span span;
            desktop->keySynthesizer->postKeystroke(shortcut.keyCode, shortcut.carbonModifiers);
            // On screen: mapped by the window manager and exposed by the X server.
            if (!waitUntil([&] {
                    QWindow* handle = panel.window().windowHandle();
                    return panel.isVisible() && handle && handle->isExposed() && !model.pending() &&
                           model.preview() && !model.rows().empty() &&
                           model.preview()->item.id == model.rows()[0].id;
                })) {
                std::fprintf(stderr, "the panel did not open\n");
                return 1;
            }
            drawNow(panel);
            // The first opening lays out fonts and widgets for the first time.
            if (i > 0)
                opens.add(span);
            panel.hide();
            idle(150);
        }
        std::printf("open: median %.1f ms wall, %.1f ms CPU; max %.1f ms wall over %zu openings\n",
                    median(opens.wall), median(opens.cpu),
                    *std::max_element(opens.wall.begin(), opens.wall.end()), opens.wall.size());
    }

    StallMeter stalls;

    // --- type -------------------------------------------------------------------------------
    if (runs("type")) {
        Samples keystrokes;
        const QString word = QStringLiteral("background");
        double typingStallWall = 0;
        double typingStallCpu = 0;
        for (int round = 0; round < 5; ++round) {
            panel.show();
            waitUntil([&] { return !model.pending(); });
            idle(100);
            stalls.start();
            for (int i = 1; i <= word.size(); ++i) {
                const Span span;
                panel.window().searchField()->insert(word.mid(i - 1, 1));
                if (!waitUntil([&] { return !model.searching(); })) {
                    std::fprintf(stderr, "a search did not finish\n");
                    return 1;
                }
                drawNow(panel);
                keystrokes.add(span);
                // Typing pace: about eight keys a second.
                idle(std::max(0, 120 - static_cast<int>(keystrokes.wall.back())));
            }
            stalls.stop();
            typingStallWall = std::max(typingStallWall, stalls.wall());
            typingStallCpu = std::max(typingStallCpu, stalls.cpu());
            panel.hide();
            idle(100);
        }
        std::printf("type: fuzzy first page per keystroke p95 %.1f ms wall, %.1f ms CPU; "
                    "median %.1f ms wall, %.1f ms CPU over %zu keystrokes\n",
                    percentile(keystrokes.wall, 0.95), percentile(keystrokes.cpu, 0.95),
                    median(keystrokes.wall), median(keystrokes.cpu), keystrokes.wall.size());
        std::printf("stall while typing: longest %.1f ms wall, %.1f ms of GUI-thread CPU\n",
                    typingStallWall, typingStallCpu);
    }

    // --- page -------------------------------------------------------------------------------
    if (runs("page")) {
        panel.show();
        waitUntil([&] { return !model.pending(); });
        idle(100);
        stalls.start();
        const Span paging;
        int presses = 0;
        while (model.selectedIndex() < 10'000) {
            const auto before = model.selectedIndex();
            press(panel, Qt::Key_PageDown);
            ++presses;
            // Key repeat: about 30 presses a second.
            idle(33);
            if (model.selectedIndex() != before)
                continue;
            // At the end of the rows: the next page is on its way, or there is none.
            waitUntil([&] { return !model.loadingMore(); }, 5000);
            if (static_cast<std::size_t>(before) + 1 == model.rows().size() && !model.loadingMore())
                break;
        }
        stalls.stop();
        std::printf("stall while paging: longest %.1f ms wall (%d turns over 16 ms), %.1f ms of "
                    "GUI-thread CPU, over %d Page Down presses to row %lld (%.1f s)\n",
                    stalls.wall(), stalls.over16(), stalls.cpu(), presses,
                    static_cast<long long>(model.selectedIndex()), paging.wallMs() / 1000);
        panel.hide();
        idle(200);
    }

    // --- memory -----------------------------------------------------------------------------
    if (runs("memory")) {
        long at20 = 0;
        for (int i = 1; i <= 200; ++i) {
            panel.show();
            waitUntil([&] { return !model.pending() && model.preview(); });
            drawNow(panel);
            panel.hide();
            idle(20);
            if (i == 20) {
                idle(500);
                at20 = anonymousKb();
            }
        }
        idle(500);
        const long at200 = anonymousKb();
        std::printf("memory: anonymous resident %.1f MB after 20 openings, %.1f MB after 200\n",
                    at20 / 1024.0, at200 / 1024.0);
    }

    // --- large ------------------------------------------------------------------------------
    if (runs("large")) {
        // A 50 MB text and two ordinary entries after it, written through a connection of the
        // benchmark's own; they go again afterwards, so that the other phases see the usual
        // history (a fuzzy search looks into every text).
        std::vector<std::int64_t> added;
        {
            HistoryStore store(AppDelegate::dataDirectory({}));
            const std::string line =
                "a fifty megabyte text, line after line of it, to see the preview cut it short\n";
            std::string text;
            text.reserve(50'000'100);
            while (text.size() < 50'000'000)
                text += line;
            for (auto& payload :
                 {ClipPayload::fromText(std::move(text)),
                  ClipPayload::fromText("a short note copied after the large text"),
                  ClipPayload::fromText("https://example.org/after-the-large-text")})
                added.push_back(
                    store.insertOrTouch(payload, std::nullopt, HistoryStore::nowMillis()).item.id);
        }
        // The closed panel before the large entry was ever shown.
        idle(1000);
        const long idleKb = anonymousKb();
        panel.show();
        waitUntil([&] { return !model.pending(); });
        std::int64_t largeRow = -1;
        for (std::size_t i = 0; i < model.rows().size() && i < 10; ++i) {
            if (model.rows()[i].byteSize >= 50'000'000)
                largeRow = static_cast<std::int64_t>(i);
        }
        if (largeRow < 0) {
            std::fprintf(stderr, "no 50 MB text among the newest entries\n");
            return 1;
        }
        const std::int64_t otherRow = largeRow == 0 ? 1 : 0;
        Samples large;
        Samples counted;
        for (int i = 0; i < 10; ++i) {
            model.setSelectedIndex(otherRow);
            waitUntil([&] {
                return model.preview() && model.preview()->item.id ==
                                              model.rows()[static_cast<std::size_t>(otherRow)].id;
            });
            drawNow(panel);
            idle(50);
            const Span span;
            model.setSelectedIndex(largeRow);
            waitUntil([&] {
                return model.preview() && model.preview()->item.id ==
                                              model.rows()[static_cast<std::size_t>(largeRow)].id;
            });
            drawNow(panel);
            large.add(span);
            // Then the whole text read and counted, with the note on the rest.
            waitUntil([&] { return model.preview()->complete; });
            drawNow(panel);
            counted.add(span);
        }
        idle(500);
        const long shownKb = anonymousKb();
        panel.hide();
        // What the closed panel still holds once the freed memory has gone back.
        idle(1500);
        const long closedKb = anonymousKb();
        delegate.services()->deleteEntries(added);
        std::printf("large: 50 MB text selected to preview drawn median %.1f ms wall, %.1f ms CPU; "
                    "max %.1f ms wall; counted and complete median %.1f ms wall, %.1f ms CPU\n",
                    median(large.wall), median(large.cpu),
                    *std::max_element(large.wall.begin(), large.wall.end()), median(counted.wall),
                    median(counted.cpu));
        std::printf("memory around the largest entry: anonymous resident %.1f MB idle, %.1f MB "
                    "with the 50 MB text shown, %.1f MB after closing the panel (%+.1f MB)\n",
                    idleKb / 1024.0, shownKb / 1024.0, closedKb / 1024.0,
                    (closedKb - idleKb) / 1024.0);
    }

    return 0;
}
