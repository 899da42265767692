#pragma once

#include "app/platform/Clipboard.hpp"

#include <QMimeData>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace hollowmere {

// The clipboard (the seat's selection) of a Wayland compositor, through its data-control
// protocol: ext_data_control_manager_v1 where offered, else zwlr_data_control_manager_v1.
//
// A connection of its own, on a thread of its own, follows the selection: every new offer is a
// change, except the echo of our own writes, which count when they are made. Forms are read
// through pipes on the reader's thread, abandoned after two seconds without progress, as soon as
// they outgrow their limit, or as soon as a newer selection supersedes them (stale). The primary
// selection is ignored. Writes set the selection to a data-control source whose forms are made
// on the GUI thread when a reader asks for them and written to the reader without blocking, so a
// reader that never reads cannot hold anything up.
class WaylandClipboard : public Clipboard {
    Q_OBJECT

  public:
    // Absent when the compositor cannot be reached or lets no client see its selection.
    // `display` names the compositor's socket; null: $WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandClipboard> create(const char* display = nullptr);
    ~WaylandClipboard() override;
    // Before anything else: a one-line reason when `display` (null: $WAYLAND_DISPLAY) cannot be
    // reached or offers no data-control manager and seat.
    static std::optional<std::string> unavailableReason(const char* display = nullptr);

    std::int64_t changeCount() const override;
    std::unique_ptr<ClipboardContent> content() override;
    std::int64_t write(std::unique_ptr<QMimeData> data) override;
    bool reportsReads() const override;
    // Toolkits keep the forms each offer gave them.
    bool formsChangeInPlace() const override { return false; }

    // The data-control manager in use ("ext_data_control_manager_v1", ...).
    const char* protocolName() const;

    // The forms a write offers for `forms`: its own ones (toolkit-internal ones left out), PNG
    // for an image, and the X11 names of plain text for programs behind XWayland.
    static QStringList offeredTypes(const QMimeData& forms);
    // The bytes of the form `type` of `forms`, as a reader of the offered types gets them.
    static QByteArray formBytes(const QMimeData& forms, const QString& type);

    struct Shared;

  private:
    explicit WaylandClipboard(std::shared_ptr<Shared> shared);
    // GUI thread: a reader asked for a form of write `writeId` on `fd`.
    void serve(std::uint64_t writeId, const QString& type, int fd);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    // The latest write and its forms; GUI thread.
    std::uint64_t writeId_ = 0;
    std::shared_ptr<QMimeData> forms_;
};

} // namespace hollowmere
