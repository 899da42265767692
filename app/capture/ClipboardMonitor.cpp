#include "app/capture/ClipboardMonitor.hpp"

#include "app/base/AppLog.hpp"
#include "app/base/HistoryWorker.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/ClipboardFormats.hpp"
#include "app/platform/ActiveWindow.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/Workspace.hpp"
#include "core/analysis/ImageCodec.hpp"

#include <filesystem>
#include <variant>

namespace hollowmere {

namespace fs = std::filesystem;

struct ClipboardMonitor::Job {
    std::uint64_t sequence = 0;
    std::int64_t count = 0;
    std::optional<std::string> appId;
    bool blacklisted = false;
    std::optional<FileCopyPolicy> policy;
};

struct ClipboardMonitor::Result {
    // emptied: the owner went away (exited, or closed the window that held the clipboard)
    // and left nobody owning it; a clipboard cleared on purpose is `nothing`.
    enum class Outcome { payload, nothing, ignored, emptied, superseded };

    Job job;
    Outcome outcome = Outcome::nothing;
    std::optional<ClipPayload> payload;
    // The image bytes are not a PNG yet.
    bool convertToPNG = false;
    // Files whose icon the GUI thread still has to draw, for lack of a thumbnail.
    std::vector<fs::path> needsIcon;
};

namespace {

struct RawText {
    std::string text;
    std::optional<Bytes> rtf;
    std::optional<Bytes> html;
};
struct RawImage {
    QByteArray bytes;
    bool isPNG = false;
};
struct RawFiles {
    std::vector<fs::path> paths;
};
using Raw = std::variant<std::monostate, RawText, RawImage, RawFiles>;

// The clipboard changed owner while this content was being read: a later poll handles the
// new one, and nothing of the old one may be mixed in.
struct Superseded {};

ClipboardRead readForm(ClipboardContent& content, const QString& type, std::int64_t maxBytes) {
    ClipboardRead read = content.read(type, maxBytes);
    if (read.status == ClipboardRead::Status::stale)
        throw Superseded{};
    return read;
}

Bytes toBytes(QByteArray&& data) {
    Bytes bytes(data.begin(), data.end());
    data = QByteArray();
    return bytes;
}

std::optional<Bytes> optionalForm(ClipboardContent& content, const QStringList& wanted,
                                  const QStringList& offered, std::int64_t maxBytes) {
    const auto type = ClipboardFormats::firstOffered(wanted, offered);
    if (!type)
        return std::nullopt;
    ClipboardRead read = readForm(content, *type, maxBytes);
    if (!read.ok())
        return std::nullopt;
    return toBytes(std::move(read.data));
}

// A file entry keeps its paths one per line, so a name holding a line feed cannot be kept: that
// file is left out and the others are recorded. The log says why, never which file: a name is
// what was copied, and the log holds no clipboard content.
void logLeftOut(const std::vector<std::string>& leftOut) {
    for (const std::string& path : leftOut) {
        const char* what = path.find('\n') != std::string::npos ? "a line feed" : "a NUL";
        qCInfo(lcApp, "capture: left out a file whose name holds %s", what);
    }
}

// Which form wins: files, then text (unless it is a lone link or path next to an image),
// then the image.
Raw readRaw(ClipboardContent& content, const QStringList& types,
            const ClipboardMonitor::Limits& limits) {
    using namespace ClipboardFormats;
    for (const QString& want : fileListTypes()) {
        const auto type = firstOffered({want}, types);
        if (!type)
            continue;
        ClipboardRead read = readForm(content, *type, limits.textBytes);
        if (!read.ok())
            continue;
        std::vector<std::string> leftOut;
        auto paths = parseFileList(*type, read.data, &leftOut);
        logLeftOut(leftOut);
        if (paths)
            return RawFiles{std::move(*paths)};
    }

    const auto imageType = firstOffered(imageTypes(), types);

    if (const auto textType = firstOffered(textTypes(), types)) {
        ClipboardRead read = readForm(content, *textType, limits.textBytes);
        if (read.status == ClipboardRead::Status::tooLarge)
            return {};
        if (read.ok()) {
            std::string text = decodeText(read.data);
            read.data = QByteArray();
            const bool imageWins = !isBlank(text) && imageType && looksLikeLinkOrPath(text);
            if (!isBlank(text) && !imageWins) {
                if (static_cast<std::int64_t>(text.size()) > limits.textBytes)
                    return {};
                RawText raw{std::move(text), std::nullopt, std::nullopt};
                raw.rtf = optionalForm(content, rtfTypes(), types, limits.formBytes);
                raw.html = optionalForm(content, htmlTypes(), types, limits.formBytes);
                return raw;
            }
        }
    }

    if (!imageType)
        return {};
    ClipboardRead read = readForm(content, *imageType, limits.imageBytes);
    if (!read.ok())
        return {};
    return RawImage{std::move(read.data), imageType->compare(pngType, Qt::CaseInsensitive) == 0};
}

} // namespace

ClipboardMonitor::ClipboardMonitor(HistoryWorker& history, Preferences& prefs, Clipboard& clipboard,
                                   ActiveWindow& activeWindow, Workspace& workspace, Limits limits,
                                   QObject* parent)
    : QObject(parent), history_(history), prefs_(prefs), clipboard_(clipboard),
      activeWindow_(activeWindow), workspace_(workspace), limits_(limits),
      lastChangeCount_(clipboard.changeCount()),
      converter_(std::make_unique<SerialQueue>("hm-convert")),
      reader_(std::make_unique<SerialQueue>("hm-clipread")) {
    timer_.setInterval(pollInterval);
    // Coarse timers may fire a little late, which lets the system bundle wake-ups.
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClipboardMonitor::poll);
}

ClipboardMonitor::~ClipboardMonitor() {
    // A conversion waiting for a stuck thumbnail ends at once.
    thumbnails_.cancel();
    // The readers may still post conversions, so they stop first.
    reader_.reset();
    converter_.reset();
}

void ClipboardMonitor::start() {
    if (timer_.isActive())
        return;
    timer_.start();
    // The desktop tells us of changes, so a copy is in the history within milliseconds; the
    // timer stays as the safety net.
    connect(&clipboard_, &Clipboard::changed, this, &ClipboardMonitor::poll, Qt::UniqueConnection);
}

void ClipboardMonitor::setLastChangeCount(std::int64_t count) {
    lastChangeCount_ = count;
    // The clipboard now holds our own content, not the one recorded last.
    lastRecorded_.reset();
}

void ClipboardMonitor::poll() {
    const std::int64_t count = clipboard_.changeCount();
    if (count == lastChangeCount_)
        return;
    lastChangeCount_ = count;
    if (onForeignChange)
        onForeignChange();

    Job job;
    job.sequence = ++noticed_;
    job.count = count;
    if (const auto window = activeWindow_.current())
        job.appId = window->appId;
    job.blacklisted = prefs_.isBlacklisted(job.appId);
    job.policy = prefs_.fileCopyPolicy();
    inFlight_.insert(job.sequence);
    reader_->async([this, job] { capture(job); });
}

// Reader thread.
void ClipboardMonitor::capture(const Job& job) {
    Result result;
    result.job = job;
    using Outcome = Result::Outcome;
    try {
        // A change already followed by another is skipped without asking its owner anything.
        std::unique_ptr<ClipboardContent> content;
        if (clipboard_.changeCount() == job.count)
            content = clipboard_.content();
        if (!content || clipboard_.changeCount() != job.count) {
            result.outcome = Outcome::superseded;
        } else if (content->isEmpty()) {
            result.outcome = content->ownerGone() ? Outcome::emptied : Outcome::nothing;
        } else {
            const QStringList types = content->types();
            if (ClipboardFormats::hasIgnoredType(types) || job.blacklisted) {
                result.outcome = Outcome::ignored;
            } else {
                Raw raw = readRaw(*content, types, limits_);
                if (auto* text = std::get_if<RawText>(&raw)) {
                    result.payload = ClipPayload::fromText(
                        std::move(text->text), std::move(text->rtf), std::move(text->html));
                } else if (auto* image = std::get_if<RawImage>(&raw)) {
                    ClipPayload payload;
                    payload.kind = ClipKind::image;
                    payload.png = toBytes(std::move(image->bytes));
                    result.payload = std::move(payload);
                    result.convertToPNG = !image->isPNG;
                } else if (auto* files = std::get_if<RawFiles>(&raw)) {
                    result.payload = ClipPayload::files(files->paths);
                }
                result.outcome = result.payload ? Outcome::payload : Outcome::nothing;
            }
        }
    } catch (const Superseded&) {
        result = Result{job, Outcome::superseded, std::nullopt, false, {}};
    } catch (const std::exception& error) {
        // Say, memory running out for a huge image: this capture is dropped, the next goes on.
        qCCritical(lcApp, "capture failed: %s", error.what());
        result = Result{job, Outcome::nothing, std::nullopt, false, {}};
    } catch (...) {
        qCCritical(lcApp, "capture failed: unknown error");
        result = Result{job, Outcome::nothing, std::nullopt, false, {}};
    }
    auto shared = std::make_shared<Result>(std::move(result));
    converter_->async([this, shared] { convert(std::move(*shared)); });
}

// Converter thread.
void ClipboardMonitor::convert(Result result) {
    if (result.payload) {
        ClipPayload& payload = *result.payload;
        try {
            if (result.convertToPNG) {
                payload.png = ImageCodec::pngData(*payload.png);
                if (!payload.png) {
                    result.payload.reset();
                    result.outcome = Result::Outcome::nothing;
                }
            } else if (payload.kind == ClipKind::file) {
                std::vector<fs::path> paths = payload.fileURLs();
                if (result.job.policy)
                    payload.copy = history_.makeCopy(paths, *result.job.policy);
                std::error_code error;
                // Only a regular file has a picture; a named pipe, socket or device is shown
                // by its icon.
                if (paths.size() == 1 && fs::is_regular_file(paths.front(), error)) {
                    payload.thumbnail =
                        thumbnails_
                            .run<std::optional<Bytes>>(
                                "the thumbnail of a copied file", limits_.thumbnailAbandon,
                                [&workspace = workspace_, file = paths.front(),
                                 timeout = limits_.thumbnailTimeout] {
                                    return workspace.thumbnail(file, timeout);
                                })
                            .value_or(std::nullopt);
                }
                if (!payload.thumbnail)
                    result.needsIcon = std::move(paths);
            }
        } catch (const std::exception& error) {
            qCCritical(lcApp, "capture failed: %s", error.what());
            result.payload.reset();
            result.outcome = Result::Outcome::nothing;
        } catch (...) {
            qCCritical(lcApp, "capture failed: unknown error");
            result.payload.reset();
            result.outcome = Result::Outcome::nothing;
        }
    }
    auto shared = std::make_shared<Result>(std::move(result));
    QMetaObject::invokeMethod(
        this, [this, shared] { finish(std::move(*shared)); }, Qt::QueuedConnection);
}

void ClipboardMonitor::afterCapturesInFlight(std::function<void()> then) {
    if (inFlight_.empty()) {
        then();
        return;
    }
    barriers_.emplace_back(noticed_, std::move(then));
}

// GUI thread.
void ClipboardMonitor::finish(Result result) {
    finished_.push_back(std::make_shared<Result>(std::move(result)));
    pump();
}

void ClipboardMonitor::pump() {
    using Outcome = Result::Outcome;
    while (!storing_ && !finished_.empty()) {
        const std::shared_ptr<Result> result = std::move(finished_.front());
        finished_.pop_front();
        const std::int64_t count = result->job.count;
        const char* outcome = "";
        switch (result->outcome) {
        case Outcome::payload: {
            // Icons come from the icon theme, which only the GUI thread may use.
            if (!result->needsIcon.empty())
                result->payload->thumbnail = workspace_.iconPNG(result->needsIcon);
            storing_ = true;
            // The content goes with the task and is freed on the history's thread.
            auto payload = std::make_shared<const ClipPayload>(std::move(*result->payload));
            result->payload.reset();
            history_.run(
                "capture failed", this,
                [&history = history_, payload, source = result->job.appId](HistoryStore& store) {
                    return history.insertCapture(store, *payload, source,
                                                 HistoryStore::nowMillis());
                },
                [this, result, count](std::optional<HistoryStore::InsertResult> inserted) {
                    storing_ = false;
                    if (inserted) {
                        lastRecorded_ = Recorded{inserted->item.id, count};
                        if (onCaptured)
                            onCaptured(*inserted);
                    } else {
                        lastRecorded_.reset();
                    }
                    settle(*result, inserted ? "stored" : "not stored");
                    pump();
                });
            continue;
        }
        case Outcome::emptied:
            outcome = "emptied";
            // Only the content its owner took along, and only while the clipboard still lacks
            // an owner: with a change missed in between, the recorded entry is not what went
            // away.
            if (lastRecorded_ && lastRecorded_->count + 1 == count &&
                clipboard_.changeCount() == count && onOwnerGone)
                onOwnerGone(lastRecorded_->entryId);
            lastRecorded_.reset();
            break;
        case Outcome::nothing:
            outcome = "nothing to record";
            lastRecorded_.reset();
            break;
        case Outcome::ignored:
            outcome = "ignored";
            lastRecorded_.reset();
            break;
        case Outcome::superseded:
            outcome = "superseded";
            lastRecorded_.reset();
            break;
        }
        settle(*result, outcome);
    }
}

void ClipboardMonitor::settle(const Result& result, const char* outcome) {
    // Off unless asked for (QT_LOGGING_RULES="app.debug=true"): how each noticed change ended,
    // also one that left no entry, for whoever wonders why a copy is missing. Never what it held.
    qCDebug(lcApp, "capture: change %lld dealt with: %s", static_cast<long long>(result.job.count),
            outcome);
    inFlight_.erase(result.job.sequence);
    // Barriers wait for every change noticed up to their sequence number.
    const std::uint64_t oldest = inFlight_.empty() ? noticed_ + 1 : *inFlight_.begin();
    while (!barriers_.empty() && barriers_.front().first < oldest) {
        auto then = std::move(barriers_.front().second);
        barriers_.pop_front();
        then();
    }
    emit handled(result.job.count);
}

} // namespace hollowmere
