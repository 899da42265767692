/*
 * Turns a clip entry's stored payload into the PanelPreview the preview pane draws, doing the slow
 * work here. That work is parsing a colour and cutting text, decoding and downscaling images, and
 * checking on disk which listed files and kept copies still exist. build handles each kind in a
 * switch and finally moves the payload into a shared const pointer inside the preview.
 * buildFromPrefix is a quicker first pass for long text. It reads only the first prefixBytes of
 * the entry's text column straight from the database and returns an incomplete preview, or nothing
 * when that beginning is not enough.
 */
#include "app/panel/PreviewBuilder.hpp"

#include "app/panel/TextPreview.hpp"
#include "core/analysis/ColorParser.hpp"
#include "core/store/Database.hpp"

#include <sqlite3.h>

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>

#include <system_error>

namespace hollowmere::PreviewBuilder {

namespace fs = std::filesystem;

namespace {

QImage decode(const Bytes& data) {
    // fromRawData wraps the bytes without copying, so data must outlive the buffer and reader;
    // both live only inside this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the image, such as an EXIF rotation.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the header before decoding, so a large image is decoded straight at the
    // smaller size; e.g. 4096×3072 becomes 2048×1536. An unknown size is decoded as it is.
    if (size.isValid() && (size.width() > maxImageSide || size.height() > maxImageSide))
        reader.setScaledSize(size.scaled(maxImageSide, maxImageSide, Qt::KeepAspectRatio));
    return reader.read();
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as existing; any error
    // counts as missing.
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
    // Directories get no size, and a failed file_size leaves the default.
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
        // Every listed path is recorded with whether it exists and is a directory; the usable list
        // comes from the payload itself, and only its first entry gets full facts.
        for (const auto& path : payload.fileURLs())
            preview.files.push_back({path, pathExists(path), isDirectory(path)});
        preview.usableFiles = payload.usableFileURLs();
        if (!preview.usableFiles.empty())
            preview.firstUsable = factsOf(preview.usableFiles.front());
        // True only when there is at least one kept copy and every one of them exists.
        preview.keptCopiesExist = !payload.copiedFileURLs.empty();
        for (const auto& copy : payload.copiedFileURLs)
            preview.keptCopiesExist = preview.keptCopiesExist && pathExists(copy);
        break;
    }
    }
    // Moved last, after every branch above has read from it.
    preview.payload = std::make_shared<const ClipPayload>(std::move(payload));
    return preview;
}

std::optional<PanelPreview> buildFromPrefix(const ClipItem& item, Database& database) {
    // Incremental blob I/O reads the first bytes of a value without loading the rest.
    sqlite3_blob* blob = nullptr;
    // Opens the entry's text column read-only (flag 0) in the row whose rowid is item.id.
    if (sqlite3_blob_open(database.handle(), "main", "items", "text", item.id, 0, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    // Reads at most prefixBytes; an empty value gives a size of 0, which makes read false and
    // returns nullopt.
    const int size = std::min<int>(sqlite3_blob_bytes(blob), static_cast<int>(prefixBytes));
    std::string prefix(static_cast<std::size_t>(std::max(size, 0)), '\0');
    const bool read = size > 0 && sqlite3_blob_read(blob, prefix.data(), size, 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    if (!read)
        return std::nullopt;
    const auto measured = TextPreview::measure(prefix, TextPreview::shownCharacters);
    // The cut must lie well inside what was read: the last character may be cut short.
    if (measured.characters <= TextPreview::shownCharacters + 1)
        return std::nullopt;
    PanelPreview preview;
    preview.item = item;
    // Marked incomplete, with a text payload that carries no text; only the cut beginning is
    // filled in.
    preview.complete = false;
    preview.payload = std::make_shared<const ClipPayload>(
        ClipPayload(ClipKind::text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt));
    // Only the bytes that measure counted up to the cut are converted, not the whole prefix that
    // was read.
    preview.shownText =
        QString::fromUtf8(prefix.data(), static_cast<qsizetype>(measured.prefixBytes));
    preview.looksLikeCode = TextPreview::looksLikeCode(prefix);
    return preview;
}

} // namespace hollowmere::PreviewBuilder
