#include "app/capture/ClipMimeData.hpp"

#include "core/analysis/ImageCodec.hpp"

#include <QFile>
#include <QUrl>

namespace hollowmere {

namespace {

const QString mimePlainUTF8 = QStringLiteral("text/plain;charset=utf-8");
const QString mimePlain = QStringLiteral("text/plain");
const QString mimeRTF = QStringLiteral("text/rtf");
const QString mimeHTML = QStringLiteral("text/html");
const QString mimePNG = QStringLiteral("image/png");
const QString mimeJPEG = QStringLiteral("image/jpeg");
const QString mimeURIList = QStringLiteral("text/uri-list");
const QString mimeGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

QByteArray bytes(const Bytes& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

// The files to offer: those that still exist, else their kept copies; when none is left, the
// recorded ones, so the reader at least learns where they were.
std::vector<std::filesystem::path> filesToOffer(const ClipPayload& payload) {
    auto files = payload.usableFileURLs();
    return files.empty() ? payload.fileURLs() : files;
}

QByteArray fileURL(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.native())))
        .toEncoded();
}

} // namespace

ClipMimeData::ClipMimeData(std::shared_ptr<const ClipPayload> payload) {
    replace(std::move(payload));
}

void ClipMimeData::replace(std::shared_ptr<const ClipPayload> payload) {
    payload_ = std::move(payload);
    formats_.clear();
    convertedPNG_.reset();
    switch (payload_->kind) {
    case ClipKind::text:
        if (payload_->text) {
            formats_ << mimePlainUTF8 << mimePlain;
        }
        if (payload_->rtf) {
            formats_ << mimeRTF;
        }
        if (payload_->html) {
            formats_ << mimeHTML;
        }
        break;
    case ClipKind::image:
        if (payload_->png) {
            if (ImageCodec::isJPEG(*payload_->png)) {
                formats_ << mimeJPEG << mimePNG;
            } else {
                formats_ << mimePNG;
            }
        }
        break;
    case ClipKind::file:
        if (!filesToOffer(*payload_).empty()) {
            formats_ << mimeURIList << mimeGnomeCopiedFiles << mimePlainUTF8 << mimePlain;
        }
        break;
    }
}

QStringList ClipMimeData::formats() const {
    return formats_;
}

bool ClipMimeData::hasFormat(const QString& type) const {
    return formats_.contains(type);
}

QVariant ClipMimeData::retrieveData(const QString& type, QMetaType) const {
    if (!formats_.contains(type)) {
        return {};
    }
    const QByteArray data = make(type);
    return data.isNull() ? QVariant() : QVariant(data);
}

QByteArray ClipMimeData::make(const QString& type) const {
    const ClipPayload& p = *payload_;
    switch (p.kind) {
    case ClipKind::text:
        if (type == mimePlainUTF8 || type == mimePlain) {
            return QByteArray::fromStdString(*p.text);
        }
        if (type == mimeRTF) {
            return bytes(*p.rtf);
        }
        if (type == mimeHTML) {
            return bytes(*p.html);
        }
        return {};
    case ClipKind::image:
        if (type == mimeJPEG) {
            return bytes(*p.png);
        }
        if (type == mimePNG && !formats_.contains(mimeJPEG)) {
            return bytes(*p.png);
        }
        if (type == mimePNG) {
            if (!convertedPNG_) {
                const auto converted = ImageCodec::pngData(*p.png);
                convertedPNG_ = converted ? bytes(*converted) : QByteArray();
            }
            return convertedPNG_->isEmpty() ? QByteArray() : *convertedPNG_;
        }
        return {};
    case ClipKind::file: {
        const auto files = filesToOffer(p);
        QByteArray out;
        if (type == mimeURIList) {
            // RFC 2483: one URL per line, CRLF after each.
            for (const auto& file : files) {
                out += fileURL(file) + "\r\n";
            }
        } else if (type == mimeGnomeCopiedFiles) {
            out = "copy";
            for (const auto& file : files) {
                out += '\n' + fileURL(file);
            }
        } else if (type == mimePlainUTF8 || type == mimePlain) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                out += (i ? "\n" : "") + QByteArray::fromStdString(files[i].native());
            }
        }
        return out;
    }
    }
    return {};
}

} // namespace hollowmere
