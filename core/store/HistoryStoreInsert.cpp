/*
 * Adds a copied clip to the history or, when a row with the same content hash already exists,
 * refreshes that row instead. insertOrTouch hashes the payload and takes a use stamp. It then
 * either hands off to touchExisting or builds the kind-specific values with textRow, imageRow or
 * fileRow and inserts the row and its full-text body in one transaction. Image blobs reach the
 * blob store before their row exists, and a row that names a blob is reported through
 * noteRowWithBlob after commit. useStamp gives each use a last_used_at above every stored one, so
 * the newest use sorts first.
 */
#include "core/store/HistoryStore.hpp"

#include "core/analysis/ContentHasher.hpp"
#include "core/analysis/ImageCodec.hpp"
#include "core/analysis/Keywords.hpp"
#include "core/analysis/PreviewText.hpp"
#include "core/store/HistoryStoreSQL.hpp"
#include "core/store/StoreText.hpp"

#include <limits>
#include <string>

namespace hollowmere {

namespace {

// The values of a new row that depend on the kind of content.
struct NewRow {
    std::optional<std::string> blobPath;
    std::optional<Bytes> thumbnail;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::int64_t byteSize = 0;
    std::string preview;
    // Stays 1 for image rows; text and file rows overwrite it.
    std::int64_t lineCount = 1;
    std::optional<std::string> keywords;
    std::optional<std::int64_t> copiedAt;
};

// An absent representation counts as zero bytes, so byte_size sums only what is present.
std::int64_t sizeOf(const std::optional<Bytes>& bytes) {
    return bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
}

std::int64_t sizeOf(const std::optional<std::string>& text) {
    return text ? static_cast<std::int64_t>(text->size()) : 0;
}

NewRow textRow(const ClipPayload& payload) {
    // A text clip with no text is handled as an empty string rather than rejected.
    const std::string_view text = payload.text ? std::string_view(*payload.text) : "";
    NewRow row;
    row.preview = PreviewText::make(text, HistoryStore::previewLimit);
    row.lineCount = PreviewText::lineCount(text);
    // byte_size counts every text representation kept, e.g. 10 bytes of text, 200 of RTF and no
    // HTML give 210.
    row.byteSize = sizeOf(payload.text) + sizeOf(payload.rtf) + sizeOf(payload.html);
    row.keywords = Keywords::forText(text);
    return row;
}

NewRow imageRow(const ClipPayload& payload, const Bytes& hash, BlobStore& blobs) {
    if (!payload.png) {
        throw SQLiteError(-1, "image payload without data");
    }
    const Bytes& png = *payload.png;
    NewRow row;
    // Written before the row: a row never names a blob that is not there.
    row.blobPath = BlobStore::relativePath(hash);
    blobs.write(png, *row.blobPath);
    row.thumbnail = ImageCodec::thumbnail(png, HistoryStore::thumbnailPixels);
    const auto info = ImageCodec::info(png);
    // Sizes supplied with the payload win over those decoded from the PNG; if both are absent the
    // column stays null.
    row.width = payload.width ? payload.width
                              : (info ? std::optional<std::int64_t>(info->width) : std::nullopt);
    row.height = payload.height ? payload.height
                                : (info ? std::optional<std::int64_t>(info->height) : std::nullopt);
    // The preview shows the size, e.g. "Image 640×480", or 0 for an unknown side.
    row.preview = "Image " + std::to_string(row.width.value_or(0)) + "\u00D7" +
                  std::to_string(row.height.value_or(0));
    // Counts the PNG and its thumbnail, e.g. a 50,000-byte PNG with a 4,000-byte thumbnail gives
    // 54,000.
    row.byteSize = static_cast<std::int64_t>(png.size()) + sizeOf(row.thumbnail);
    row.keywords = std::string(Keywords::image);
    return row;
}

NewRow fileRow(const ClipPayload& payload, std::int64_t now) {
    const auto urls = payload.fileURLs();
    if (urls.empty()) {
        throw SQLiteError(-1, "file payload without paths");
    }
    // Every path of a file entry is absolute. A relative piece means the line-feed-joined list
    // split a file name that holds a line feed: stored, it would name files that do not exist.
    for (const auto& url : urls) {
        if (!url.native().starts_with('/')) {
            throw SQLiteError(-1, "file payload with a path that is not absolute: " +
                                      url.native().substr(0, 200));
        }
    }
    NewRow row;
    // The preview names the first file, e.g. three paths whose first ends in a.txt give "a.txt + 2
    // more".
    row.preview = StoreText::lastPathComponent(urls.front().native());
    if (urls.size() > 1) {
        row.preview += " + " + std::to_string(urls.size() - 1) + " more";
    }
    row.lineCount = static_cast<std::int64_t>(urls.size());
    row.thumbnail = payload.thumbnail;
    // A kept copy of the files gives the row its blob path, stamped with now rather than the use
    // stamp.
    if (payload.copy) {
        row.blobPath = payload.copy->relativePath;
        row.copiedAt = now;
    }
    // Counts the path text, the thumbnail and the kept copy's size.
    row.byteSize =
        sizeOf(payload.text) + sizeOf(row.thumbnail) + (payload.copy ? payload.copy->bytes : 0);
    row.keywords = Keywords::forFiles(urls);
    return row;
}

} // namespace

// Returns now unless a stored last_used_at is at or after it, then one past the largest; e.g. now
// 100 with a stored 105 gives 106, and an empty table reads as 0. At the int64 maximum it returns
// that maximum rather than overflow.
std::int64_t HistoryStore::useStamp(std::int64_t now) const {
    const std::int64_t latest =
        db_->scalarInt("SELECT COALESCE(MAX(last_used_at), 0) FROM items").value_or(0);
    if (latest == std::numeric_limits<std::int64_t>::max()) {
        return latest;
    }
    return std::max(now, latest + 1);
}

HistoryStore::InsertResult HistoryStore::insertOrTouch(const ClipPayload& payload,
                                                       const std::optional<std::string>& source,
                                                       std::int64_t now) {
    const Bytes hash = ContentHasher::hash(payload);
    // Taken before the branch: both touchExisting and the new row use it as last_used_at.
    const std::int64_t stamp = useStamp(now);
    const auto existing =
        db_->scalarInt("SELECT id FROM items WHERE content_hash = ?", {SQLValue::blob(hash)});
    // The same content never gets a second row: content_hash identifies an entry.
    if (existing) {
        return touchExisting(*existing, hash, payload, stamp, now);
    }

    NewRow row;
    // Each kind fills its own fields; imageRow and fileRow throw on a payload missing its data
    // before any row is written.
    switch (payload.kind) {
    case ClipKind::text:
        row = textRow(payload);
        break;
    case ClipKind::image:
        row = imageRow(payload, hash, *blobs_);
        break;
    case ClipKind::file:
        row = fileRow(payload, now);
        break;
    }

    const bool isImage = payload.kind == ClipKind::image;
    // The row, its full-text body and the unindexed change share one transaction, so a failure
    // leaves none of them.
    const std::int64_t id = db_->transaction([&] {
        db_->prepare("INSERT INTO items (kind, content_hash, text, rtf, html, blob_path, "
                     "thumbnail, width, height, byte_size, preview, line_count, "
                     "source_bundle_id, created_at, last_used_at, keywords, copied_at) "
                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
            .run({SQLValue::integer(rawValue(payload.kind)), SQLValue::blob(hash),
                  isImage ? SQLValue::null() : SQLValue::optText(payload.text),
                  SQLValue::optBlob(payload.rtf), SQLValue::optBlob(payload.html),
                  SQLValue::optText(row.blobPath), SQLValue::optBlob(row.thumbnail),
                  SQLValue::optInt(row.width), SQLValue::optInt(row.height),
                  SQLValue::integer(row.byteSize), SQLValue::text(row.preview),
                  SQLValue::integer(row.lineCount), SQLValue::optText(source),
                  SQLValue::integer(now), SQLValue::integer(stamp), SQLValue::optText(row.keywords),
                  SQLValue::optInt(row.copiedAt)});
        const std::int64_t newId = db_->scalarInt("SELECT last_insert_rowid()").value_or(0);
        if (!isImage && payload.text) {
            // Only the first fullTextLimit bytes, cut on a character boundary, go into the index.
            const auto body = StoreText::prefixOnCharacterBoundary(*payload.text, fullTextLimit);
            db_->prepare("INSERT INTO items_fts(rowid, body) VALUES (?, ?)")
                .run({SQLValue::integer(newId), SQLValue::text(std::string(body))});
            // The trigram index ends a text at its first NUL byte.
            if (fullTextCoverage_ && body.size() == payload.text->size() &&
                body.find('\0') == std::string_view::npos) {
                // The row is removed from items_unindexed only when the whole text reached the
                // index; a text cut by the limit or holding a NUL is left in that table.
                db_->prepare("DELETE FROM items_unindexed WHERE id = ?")
                    .run({SQLValue::integer(newId)});
            }
        }
        return newId;
    });

    // Reported after commit, and only for rows that name a blob or kept copy.
    if (row.blobPath) {
        noteRowWithBlob(id);
    }
    // Re-reads the stored row so the caller gets it as list queries return it, with inserted set
    // to true.
    auto stored = item(id);
    if (!stored) {
        throw SQLiteError(-1, "inserted entry not found");
    }
    return InsertResult{std::move(*stored), true};
}

// Bumps last_used_at and copy_count, then, for an image, writes the full-size blob back when the
// row is marked low_res, and for files with a kept copy, swaps in the new copy. The result has
// inserted set to false.
HistoryStore::InsertResult HistoryStore::touchExisting(std::int64_t id, const Bytes& hash,
                                                       const ClipPayload& payload,
                                                       std::int64_t stamp, std::int64_t now) {
    db_->prepare("UPDATE items SET last_used_at = ?, copy_count = copy_count + 1 WHERE id = ?")
        .run({SQLValue::integer(stamp), SQLValue::integer(id)});

    if (payload.kind == ClipKind::image && payload.png) {
        // The same image copied again brings back its full size if the cache had reduced it.
        bool isLowRes = false;
        std::optional<std::string> old;
        {
            // A path is read only for a low_res row; a full-size row needs nothing more.
            auto lowRes = db_->prepare("SELECT blob_path FROM items WHERE id = ? AND low_res = 1");
            lowRes.bind({SQLValue::integer(id)});
            if (lowRes.step()) {
                isLowRes = true;
                old = lowRes.text(0);
            }
        }
        if (isLowRes) {
            const std::string path = BlobStore::relativePath(hash);
            blobs_->write(*payload.png, path);
            // byte_size becomes the PNG's length plus the stored thumbnail's, e.g. 80,000 + 3,000
            // = 83,000.
            db_->prepare("UPDATE items SET blob_path = ?, low_res = 0, "
                         "byte_size = ? + coalesce(length(thumbnail), 0) WHERE id = ?")
                .run({SQLValue::text(path),
                      SQLValue::integer(static_cast<std::int64_t>(payload.png->size())),
                      SQLValue::integer(id)});
            noteRowWithBlob(id);
            // An equal path was just overwritten by the write above, so removing it would delete
            // the new blob.
            if (old && *old != path) {
                blobs_->remove({*old});
            }
        }
    } else if (payload.kind == ClipKind::file && payload.copy) {
        // A newer kept copy of the same files replaces the previous one.
        std::optional<std::string> old;
        {
            auto current = db_->prepare("SELECT blob_path FROM items WHERE id = ?");
            current.bind({SQLValue::integer(id)});
            if (current.step()) {
                old = current.text(0);
            }
        }
        // byte_size keeps the text and thumbnail part and adds the new copy's size.
        db_->prepare(std::string("UPDATE items SET blob_path = ?, copied_at = ?, byte_size = ") +
                     sql::textAndThumbnailBytes + " + ? WHERE id = ?")
            .run({SQLValue::text(payload.copy->relativePath), SQLValue::integer(now),
                  SQLValue::integer(payload.copy->bytes), SQLValue::integer(id)});
        noteRowWithBlob(id);
        if (old && *old != payload.copy->relativePath) {
            blobs_->remove({*old});
        }
    }

    auto stored = item(id);
    if (!stored) {
        throw SQLiteError(-1, "touched entry not found");
    }
    return InsertResult{std::move(*stored), false};
}

// Records one more use of an entry chosen by id; an unknown id changes nothing.
void HistoryStore::touch(std::int64_t id, std::int64_t now) {
    const std::int64_t stamp = useStamp(now);
    db_->prepare("UPDATE items SET last_used_at = ?, copy_count = copy_count + 1 WHERE id = ?")
        .run({SQLValue::integer(stamp), SQLValue::integer(id)});
}

} // namespace hollowmere
