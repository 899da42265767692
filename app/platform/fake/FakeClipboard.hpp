#pragma once

#include "app/platform/Clipboard.hpp"

#include <QMimeData>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hollowmere {

// An in-process clipboard that tests drive: they play other applications copying (setForeign),
// the owner exiting (ownerExits), and slow or broken owners; what this process writes is kept
// for inspection. Thread-safe like the real one.
class FakeClipboard : public Clipboard {
    Q_OBJECT

  public:
    using Forms = std::vector<std::pair<QString, QByteArray>>;

    FakeClipboard();
    ~FakeClipboard() override;

    std::int64_t changeCount() const override;
    std::unique_ptr<ClipboardContent> content() override;
    std::int64_t write(std::unique_ptr<QMimeData> data) override;
    bool reportsReads() const override;
    bool formsChangeInPlace() const override { return changesInPlace; }

    // Another application takes the clipboard offering `forms` in this order. Emits changed()
    // unless `notify` is false (a change only the poll will find).
    void setForeign(Forms forms, bool notify = true);
    // A copy made in one of this process's own windows, past the writer: counted as a change.
    void copyInOwnWindow(std::unique_ptr<QMimeData> data, bool notify = true);
    // The owner exits: the clipboard has no owner until someone takes it.
    void ownerExits(bool notify = true);
    // Someone clears the clipboard on purpose (sets it to no owner) while its owner runs on.
    void clear(bool notify = true);
    // Reads of `type` fail (the owner refuses or never answers) in the content set next.
    void setFailing(QString type);
    // Reads of `type` throw std::bad_alloc, as a huge form can, in the content set next.
    void setThrowing(QString type);
    // Whether readers see a changed form of our write; off: as on Wayland.
    bool changesInPlace = true;
    // Whether reads by other applications are reported (contentRead()); off at first.
    void setReportsReads(bool reports);
    // Another application reads a form of our write: emits contentRead() when reads are
    // reported and our write is still on the clipboard.
    void readByAnotherApplication();
    // Reads of `type` take `delay` before answering, in the content set next.
    void setDelay(QString type, std::chrono::milliseconds delay);

    // What this process wrote last, while it is still on the clipboard; null otherwise.
    const QMimeData* written() const;
    // How many writes this process made.
    int writeCount() const;
    // How many reads of contents were made, per type, since creation.
    int readCount(const QString& type) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace hollowmere
