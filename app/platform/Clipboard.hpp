#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

class QMimeData;

namespace hollowmere {

// The outcome of reading one form of a clipboard content.
struct ClipboardRead {
    enum class Status {
        ok,       // data holds the whole form
        failed,   // the owner refused, answered nothing in time, or the form is not offered
        tooLarge, // the form grew past the limit; the transfer was abandoned
        stale,    // the clipboard changed owner before this form was answered
    };
    Status status = Status::failed;
    QByteArray data;

    bool ok() const { return status == Status::ok; }
    static ClipboardRead success(QByteArray bytes) { return {Status::ok, std::move(bytes)}; }
    static ClipboardRead failure(Status why) { return {why, {}}; }
};

// One clipboard content: what a single owner offered when it was taken. Reading may block, so
// it is used off the GUI thread, by one thread at a time. Once the clipboard changes owner,
// reads answer `stale`: a later owner's data must never be mixed into an earlier content.
class ClipboardContent {
  public:
    virtual ~ClipboardContent() = default;

    // Nobody owns the clipboard.
    virtual bool isEmpty() const = 0;
    // Nobody owns it because its owner went away (exited, or closed the window that held the
    // clipboard), not because someone cleared it on purpose.
    virtual bool ownerGone() const = 0;
    // The forms on offer, in the owner's order: MIME types, and X target names such as
    // UTF8_STRING. Protocol names (TARGETS, TIMESTAMP, MULTIPLE...) and toolkit-internal ones
    // are left out. Empty when the owner offers nothing or does not answer.
    virtual QStringList types() = 0;
    // Reads one form. Waits at most `readTimeout` for the owner to make progress and gives up
    // as soon as more than `maxBytes` have arrived (tooLarge), so a huge or hung owner costs a
    // bounded time and memory.
    virtual ClipboardRead read(const QString& type, qint64 maxBytes) = 0;
};

// The system clipboard: a change counter, the current content, and writing.
class Clipboard : public QObject {
    Q_OBJECT

  public:
    // How long a read may wait for its owner without progress.
    static constexpr std::chrono::milliseconds readTimeout{2000};

    ~Clipboard() override = default;

    // Rises by one on every change of content; any thread. A write of this process counts
    // exactly once, when it is made (the value `write` returns).
    virtual std::int64_t changeCount() const = 0;

    // The content on the clipboard now; any thread.
    virtual std::unique_ptr<ClipboardContent> content() = 0;

    // Replaces the clipboard with `data` and answers the change count that includes this
    // write, so a watcher that adopts it never sees the write as a change. GUI thread. Forms
    // a QMimeData subclass makes in retrieveData() are made when a reader asks for them.
    // Only these writes are left out of the count: a copy made in one of this process's own
    // windows (a text field, say) is a change like any other.
    virtual std::int64_t write(std::unique_ptr<QMimeData> data) = 0;

    // Whether contentRead() is emitted at all on this desktop.
    virtual bool reportsReads() const = 0;

    // Whether a reader asking again for a form of our write gets the form as it is now (forms
    // made in retrieveData() when asked). Where toolkits keep what each offer once gave them
    // (Wayland), a changed entry needs a write of its own to be seen.
    virtual bool formsChangeInPlace() const { return true; }

  signals:
    // The count has probably moved: poll now instead of waiting for the next tick.
    // Emitted on the GUI thread; a hint only, the counter is the truth.
    void changed();
    // Another application read a form of what this process put on the clipboard (asking only
    // which forms there are does not count). Emitted on the GUI thread once the read has been
    // answered, so writing the clipboard now cannot change what that reader gets.
    void contentRead();

  protected:
    Clipboard() = default;
};

} // namespace hollowmere
