#pragma once

#include "core/analysis/ImageCodec.hpp"
#include "core/analysis/RGBA.hpp"
#include "core/store/ClipItem.hpp"
#include "core/store/ClipPayload.hpp"

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace hollowmere {

// The selected entry with its full content, read and made ready to draw off the GUI thread, so
// that the preview pane only lays out what is here.
struct PanelPreview {
    ClipItem item;
    // Never null.
    std::shared_ptr<const ClipPayload> payload;
    // False for the first look at a long text: only its beginning was read, `payload` holds
    // nothing of it, and its length is not counted yet. The complete preview follows.
    bool complete = true;

    // A text entry whose text names a colour.
    std::optional<RGBA> color;

    // Text entries: what the pane shows (the text, cut after a fixed number of characters with a
    // note on the rest), whether it looks like code, and the text's length in characters.
    QString shownText;
    bool looksLikeCode = false;
    std::int64_t characterCount = 0;

    // Image entries: the stored image, decoded (scaled down when it is very large; null when
    // absent or undecodable), and the pixel size of the stored data.
    QImage image;
    std::optional<ImageCodec::Info> storedImageSize;

    // File entries, looked up on disk when the preview was made.
    struct FileState {
        std::filesystem::path path;
        bool exists = false;
        bool isDirectory = false;
        bool operator==(const FileState&) const = default;
    };
    // The recorded paths, in order.
    std::vector<FileState> files;
    // Each recorded path that exists, else its kept copy when that exists.
    std::vector<std::filesystem::path> usableFiles;
    // The entry keeps copies of its files and every one of them is still there.
    bool keptCopiesExist = false;

    // The first usable file, as the details line describes it.
    struct FileFacts {
        std::filesystem::path path;
        bool isDirectory = false;
        // Bytes, for a regular file whose size could be read.
        std::optional<std::int64_t> size;
        // The MIME type by name and content ("application/pdf"), and its description in the
        // user's language ("PDF document").
        QString mimeType;
        QString kind;
    };
    std::optional<FileFacts> firstUsable;
};

} // namespace hollowmere
