#pragma once

#include "core/store/ClipPayload.hpp"

#include <QMimeData>

#include <memory>

namespace hollowmere {

// A history entry as clipboard forms. Forms are made when a reader asks for them, so a PNG of
// a low-resolution JPEG is converted only if someone wants a PNG.
//   text:  text/plain;charset=utf-8 (and text/plain), text/rtf, text/html, as captured;
//   image: image/png, or image/jpeg plus image/png made on request;
//   files: text/uri-list, x-special/gnome-copied-files, and the paths as plain text.
class ClipMimeData final : public QMimeData {
    Q_OBJECT

  public:
    explicit ClipMimeData(std::shared_ptr<const ClipPayload> payload);

    // Offers another entry from now on, in its forms; the clipboard keeps its owner. GUI thread,
    // like every reader of these forms.
    void replace(std::shared_ptr<const ClipPayload> payload);

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

  protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;

  private:
    QByteArray make(const QString& type) const;

    std::shared_ptr<const ClipPayload> payload_;
    QStringList formats_;
    // The PNG made from a JPEG, once asked for.
    mutable std::optional<QByteArray> convertedPNG_;
};

} // namespace hollowmere
