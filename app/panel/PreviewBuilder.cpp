#include "app/panel/PreviewBuilder.hpp"

#include "app/panel/TextPreview.hpp"
#include "core/analysis/ColorParser.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

#include <system_error>

namespace hollowmere::PreviewBuilder {

namespace fs = std::filesystem;

namespace {

QImage decode(const Bytes& data) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxImageSide || size.height() > maxImageSide))
        reader.setScaledSize(size.scaled(maxImageSide, maxImageSide, Qt::KeepAspectRatio));
    return reader.read();
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

PanelPreview::FileFacts factsOf(const fs::path& path) {
    PanelPreview::FileFacts facts;
    facts.path = path;
    facts.isDirectory = isDirectory(path);
    std::error_code error;
    if (!facts.isDirectory) {
        const auto size = fs::file_size(path, error);
        if (!error)
            facts.size = static_cast<std::int64_t>(size);
    }
    // QMimeDatabase may be used from any thread.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string()));
    facts.mimeType = type.name();
    facts.kind = type.comment();
    return facts;
}

} // namespace

PanelPreview build(const ClipItem& item, ClipPayload payload) {
    PanelPreview preview;
    preview.item = item;
    switch (payload.kind) {
    case ClipKind::text:
        if (payload.text) {
            const std::string& text = *payload.text;
            preview.color = ColorParser::parse(text);
            const auto measured = TextPreview::measure(text, TextPreview::shownCharacters);
            preview.characterCount = measured.characters;
            preview.shownText = TextPreview::shownText(text, measured);
            preview.looksLikeCode = TextPreview::looksLikeCode(text);
        }
        break;
    case ClipKind::image:
        if (payload.png) {
            preview.storedImageSize = ImageCodec::info(*payload.png);
            preview.image = decode(*payload.png);
        }
        break;
    case ClipKind::file: {
        for (const auto& path : payload.fileURLs())
            preview.files.push_back({path, pathExists(path), isDirectory(path)});
        preview.usableFiles = payload.usableFileURLs();
        if (!preview.usableFiles.empty())
            preview.firstUsable = factsOf(preview.usableFiles.front());
        preview.keptCopiesExist = !payload.copiedFileURLs.empty();
        for (const auto& copy : payload.copiedFileURLs)
            preview.keptCopiesExist = preview.keptCopiesExist && pathExists(copy);
        break;
    }
    }
    preview.payload = std::make_shared<const ClipPayload>(std::move(payload));
    return preview;
}

} // namespace hollowmere::PreviewBuilder
