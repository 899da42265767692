#pragma once

#include "app/platform/Clipboard.hpp"

#include <QTimer>

#include <memory>
#include <thread>

namespace hollowmere {

// The CLIPBOARD selection of the X server.
//
// A watcher thread on a connection of its own counts every change of owner that XFixes reports,
// except the ones our writes make: those are counted when they are made. Contents are read on a
// second connection of their own, so reading never touches the GUI thread: each form is
// converted into a fresh window, read whole or by the INCR protocol, and abandoned after two
// seconds without progress, as soon as it outgrows its limit, or as soon as the owner changes
// (the content then reads as stale). Writing goes through Qt's clipboard; a filter on Qt's
// events tells when another client reads what we wrote.
class X11Clipboard : public Clipboard {
    Q_OBJECT

  public:
    // Absent when the display cannot be reached or lacks XFixes.
    static std::unique_ptr<X11Clipboard> create();
    ~X11Clipboard() override;

    std::int64_t changeCount() const override;
    std::unique_ptr<ClipboardContent> content() override;
    std::int64_t write(std::unique_ptr<QMimeData> data) override;
    bool reportsReads() const override;

    struct Shared;

  private:
    class ReadFilter;

    explicit X11Clipboard(std::shared_ptr<Shared> shared);
    void watch();
    // GUI thread: hands `forms` to Qt; true when the server took the claim.
    bool claim(const std::shared_ptr<QMimeData>& forms);
    // GUI thread: claims the refused write again, now that Qt's time is fresh.
    void claimAgain();
    // Qt's connection holds the clipboard.
    bool ownsClipboard() const;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<ReadFilter> readFilter_;
    std::thread watcher_;
    // The write the server refused, to claim again; GUI thread.
    std::shared_ptr<QMimeData> refused_;
    // Times asked for on its behalf, and seen by Qt; GUI thread.
    std::uint64_t stampsAsked_ = 0;
    std::uint64_t stampsSeen_ = 0;
    // In case the time never comes: the claim is made again with Qt's time as it is.
    QTimer fallback_;
};

} // namespace hollowmere
