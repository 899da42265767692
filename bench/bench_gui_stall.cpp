// How long the GUI thread goes without turning while the application records a large copy, or
// a copy made while another process holds the history's write lock. The application runs in
// process on the fake desktop (offscreen), so what is measured is the application's own GUI-thread
// work; a probe timer on the GUI thread records the longest gap between its ticks.
//
// On a shared machine the GUI thread also stalls when other processes hold both cores. Each tick
// therefore reads the thread's run-queue wait from /proc/thread-self/schedstat: "stall_ms" is the
// longest gap between ticks beyond the probe's interval, "own_stall_ms" the same with the time
// spent waiting for a CPU taken out, which is what the application itself cost (running, or
// blocked in a wait of its own). The time reported per iteration is own_stall_ms
// (UseManualTime); "capture_ms" is how long the copy took to reach the history.
#include "app/base/HistoryWorker.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeInput.hpp"
#include "app/platform/fake/FakeInstalledApps.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/services/AppServices.hpp"
#include "core/store/Database.hpp"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds probeInterval{1};

// A PNG of noise, stored without compression so that it is as large as its pixels (about
// 100 MB) and must be decoded in full for its thumbnail.
const QByteArray& largePNG() {
    static const QByteArray png = [] {
        QImage image(5773, 5773, QImage::Format_RGB888);
        std::mt19937 random(1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (qsizetype i = 0; i < image.bytesPerLine() / 4; ++i)
                line[i] = random();
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 100); // quality 100: no compression
        return bytes;
    }();
    return png;
}

// 50 MB of words and lines, under the 50 MiB capture limit.
const QByteArray& largeText() {
    static const QByteArray text = [] {
        static const char* words[] = {"clipboard ", "history ", "entry ", "preview ",
                                      "thumbnail ", "search ",  "paste ", "keyword\n"};
        QByteArray out;
        out.reserve(50'000'000);
        std::mt19937 random(2);
        while (out.size() < 50'000'000 - 16)
            out += words[random() % 8];
        return out;
    }();
    return text;
}

// One application on the fake desktop, in a fresh data directory.
class Application {
  public:
    Application() {
        char pattern[] = "/tmp/hollowmere-stall-XXXXXX";
        root_ = ::mkdtemp(pattern);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root_.string()));
        desktop_.clipboard = std::make_unique<FakeClipboard>();
        desktop_.activeWindow = std::make_unique<FakeActiveWindow>();
        desktop_.workspace = std::make_unique<FakeWorkspace>();
        addFakeInput(desktop_);
        desktop_.installedApps = std::make_shared<FakeInstalledApps>();
        delegate_ =
            std::make_unique<AppDelegate>(desktop_, AppDelegate::Environment{},
                                          QString::fromStdString((root_ / "prefs.conf").string()));
        if (delegate_->launch() != AppDelegate::Launch::running)
            std::abort();
    }
    ~Application() {
        delegate_.reset();
        std::error_code error;
        fs::remove_all(root_, error);
    }

    FakeClipboard& clipboard() { return static_cast<FakeClipboard&>(*desktop_.clipboard); }
    AppServices& services() { return *delegate_->services(); }
    fs::path database() const { return root_ / "Hollowmere" / "history.sqlite"; }
    bool idle() { return delegate_->monitor()->isIdle() && delegate_->history()->pending() == 0; }

  private:
    fs::path root_;
    Desktop desktop_;
    std::unique_ptr<AppDelegate> delegate_;
};

// Nanoseconds this thread has spent waiting on a run queue so far.
class RunQueueWait {
  public:
    RunQueueWait() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueWait() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::chrono::nanoseconds now() const {
        char text[128] = {};
        if (fd_ < 0 || ::pread(fd_, text, sizeof text - 1, 0) <= 0)
            return {};
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return {};
        return std::chrono::nanoseconds(waiting);
    }

  private:
    int fd_;
};

struct Measured {
    double stallMs = 0;
    double ownStallMs = 0;
    double captureMs = 0;
};

// Runs `copy` with the probe ticking, then the event loop until the copy is stored and
// everything after it (trimming, cache clearing) has come back; `during` runs after the copy.
Measured measure(Application& app, const std::function<void()>& copy,
                 const std::function<void()>& during = {}) {
    const RunQueueWait runQueue;
    Clock::time_point last = Clock::now();
    std::chrono::nanoseconds lastWait = runQueue.now();
    Clock::duration longest{};
    Clock::duration longestOwn{};
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(probeInterval);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const auto wait = runQueue.now();
        longest = std::max(longest, now - last);
        longestOwn = std::max<Clock::duration>(longestOwn, (now - last) - (wait - lastWait));
        last = now;
        lastWait = wait;
    });

    QEventLoop loop;
    Clock::time_point start;
    Clock::time_point stored;
    QObject::connect(&app.services(), &AppServices::captured, &loop,
                     [&] { stored = Clock::now(); });
    QTimer done;
    done.setInterval(1);
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        if (stored != Clock::time_point{} && app.idle())
            loop.quit();
    });

    probe.start();
    QTimer::singleShot(20, [&] {
        start = Clock::now();
        copy();
        if (during)
            during();
        done.start();
    });
    last = Clock::now();
    lastWait = runQueue.now();
    loop.exec();
    probe.stop();

    Measured result;
    result.stallMs = std::chrono::duration<double, std::milli>(longest - probeInterval).count();
    result.ownStallMs =
        std::chrono::duration<double, std::milli>(longestOwn - probeInterval).count();
    result.captureMs = std::chrono::duration<double, std::milli>(stored - start).count();
    return result;
}

void report(benchmark::State& state, const Measured& m) {
    state.SetIterationTime(std::max(m.ownStallMs, 0.0) / 1000.0);
    state.counters["stall_ms"] = m.stallMs;
    state.counters["own_stall_ms"] = m.ownStallMs;
    state.counters["capture_ms"] = m.captureMs;
}

void BM_StallDuringImageCapture(benchmark::State& state) {
    const QByteArray& png = largePNG();
    for (auto _ : state) {
        Application app;
        report(state, measure(app, [&] { app.clipboard().setForeign({{"image/png", png}}); }));
    }
    state.counters["bytes"] = static_cast<double>(png.size());
}

void BM_StallDuringTextCapture(benchmark::State& state) {
    const QByteArray& text = largeText();
    for (auto _ : state) {
        Application app;
        report(state, measure(app, [&] {
                   app.clipboard().setForeign({{"text/plain;charset=utf-8", text}});
               }));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

// Another connection (as hollowmere-cli would) holds a write transaction for a second; the copy
// made meanwhile waits for it on the history's thread.
void BM_StallDuringCaptureWhileLocked(benchmark::State& state) {
    for (auto _ : state) {
        Application app;
        Database blocker(app.database().string());
        report(state, measure(
                          app,
                          [&] {
                              blocker.exec("BEGIN IMMEDIATE");
                              app.clipboard().setForeign(
                                  {{"text/plain;charset=utf-8", "copied while locked"}});
                          },
                          [&] { QTimer::singleShot(1000, [&] { blocker.exec("COMMIT"); }); }));
    }
}

// For comparison: the insert the GUI thread used to run itself, timed on the calling thread.
void BM_InsertOnTheCallingThread(benchmark::State& state) {
    const bool image = state.range(0) == 0;
    const QByteArray& data = image ? largePNG() : largeText();
    ClipPayload payload;
    if (image) {
        payload.kind = ClipKind::image;
        payload.png = Bytes(data.begin(), data.end());
    } else {
        payload = ClipPayload::fromText(data.toStdString());
    }
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/hollowmere-stall-XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        {
            HistoryStore store(root);
            state.ResumeTiming();
            benchmark::DoNotOptimize(store.insertOrTouch(payload, std::nullopt, 1000));
            state.PauseTiming();
        }
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetLabel(image ? "100 MB image" : "50 MB text");
}

BENCHMARK(BM_StallDuringImageCapture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StallDuringTextCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StallDuringCaptureWhileLocked)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_InsertOnTheCallingThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace hollowmere

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
