#include "core/store/HistoryStore.hpp"

#include "core/analysis/ImageCodec.hpp"
#include "core/store/HistoryStoreSQL.hpp"

#include <string>
#include <utility>

namespace hollowmere {

namespace {

// hh/h.png -> hh/h-low.jpg (or .png): the extension of the last component gives way.
std::string lowResPath(const std::string& path, bool jpeg) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts only after the last slash: "ab/cd.png" becomes "ab/cd-low.jpg", while "a.b/c"
    // keeps its name and becomes "a.b/c-low.png".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "-low." + (jpeg ? "jpg" : "png");
}

} // namespace

std::string HistoryStore::rowsWithBlobs() const {
    const auto version = db_->scalarInt("PRAGMA data_version");
    if (!blobRowsVersion_ || blobRowsVersion_ != version) {
        blobRows_.clear();
        auto statement = db_->prepare("SELECT id FROM items WHERE blob_path IS NOT NULL");
        statement.bind({});
        while (statement.step()) {
            blobRows_.insert(statement.int64(0));
        }
        blobRowsVersion_ = version;
    }
    // The ids in ascending order, e.g. {3, 7} gives "[3,7]"; an empty set gives "[]", so json_each
    // yields no rows and every query on it matches nothing.
    std::string json = "[";
    for (const std::int64_t id : blobRows_) {
        if (json.size() > 1) {
            json += ',';
        }
        json += std::to_string(id);
    }
    return json + "]";
}

void HistoryStore::noteRowWithBlob(std::int64_t id) {
    // Until the first scan there is nothing to keep up to date: that scan will see the row.
    if (blobRowsVersion_) {
        blobRows_.insert(id);
    }
}

void HistoryStore::forgetRows(const std::vector<std::int64_t>& ids) {
    for (const std::int64_t id : ids) {
        blobRows_.erase(id);
    }
}

HistoryStore::CacheClearResult HistoryStore::clearCache(const CacheClear& request,
                                                        std::int64_t now) {
    std::string ageClause;
    std::vector<SQLValue> filterValues;
    if (request.unusedForSeconds) {
        ageClause = " AND last_used_at < ?";
        // Values are pushed in the order their clauses appear in the SQL (age, then size), after
        // the JSON array bound first; reordering either breaks the placeholder binding.
        filterValues.push_back(SQLValue::integer(unusedSince(now, *request.unusedForSeconds)));
    }
    std::string fileSizeClause;
    std::string imageSizeClause;
    if (request.largerThanBytes) {
        // byte_size minus the text and thumbnail share leaves the kept file's own bytes, which is
        // what the limit is compared with.
        fileSizeClause = std::string(" AND byte_size - (") + sql::textAndThumbnailBytes + ") > ?";
        imageSizeClause = " AND byte_size - coalesce(length(thumbnail), 0) > ?";
        filterValues.push_back(SQLValue::integer(*request.largerThanBytes));
    }

    CacheClearResult result;

    // Both selects use this same list, since their placeholders come in the same order.
    std::vector<SQLValue> values = {SQLValue::text(rowsWithBlobs())};
    values.insert(values.end(), filterValues.begin(), filterValues.end());

    std::vector<std::pair<std::int64_t, std::string>> copies;
    {
        auto select = db_->prepare("SELECT id, blob_path FROM items WHERE id IN (SELECT value "
                                   "FROM json_each(?)) AND kind = 2 AND blob_path IS NOT NULL" +
                                   unpinnedClause() + ageClause + fileSizeClause);
        select.bind(values);
        while (select.step()) {
            copies.emplace_back(select.int64(0), select.text(1).value_or(std::string()));
        }
    }
    if (!copies.empty()) {
        // Rows stop naming their paths in one commit before any file is deleted; if the
        // transaction throws, the files are left in place.
        db_->transaction([&] {
            auto update = db_->prepare(
                std::string("UPDATE items SET blob_path = NULL, copied_at = NULL, byte_size = ") +
                sql::textAndThumbnailBytes + " WHERE id = ?");
            for (const auto& copy : copies) {
                update.run({SQLValue::integer(copy.first)});
            }
        });
        std::vector<std::string> paths;
        std::vector<std::int64_t> ids;
        for (auto& copy : copies) {
            ids.push_back(copy.first);
            paths.push_back(std::move(copy.second));
        }
        // These rows no longer have a blob_path, and this connection's own commit leaves
        // data_version unchanged, so the cached set must drop them here.
        forgetRows(ids);
        blobs_->remove(paths);
    }
    result.files = static_cast<std::int64_t>(copies.size());

    if (request.includeImages) {
        std::vector<std::pair<std::int64_t, std::string>> images;
        {
            auto select = db_->prepare(
                "SELECT id, blob_path FROM items WHERE id IN (SELECT value FROM json_each(?)) AND "
                "kind = 1 AND low_res = 0 AND blob_path IS NOT NULL" +
                unpinnedClause() + ageClause + imageSizeClause);
            select.bind(values);
            while (select.step()) {
                images.emplace_back(select.int64(0), select.text(1).value_or(std::string()));
            }
        }
        // Images are replaced one at a time, each with its own statement; one that cannot be read
        // or shrunk is skipped and not counted.
        for (const auto& [id, path] : images) {
            if (replaceWithLowRes(id, path)) {
                ++result.images;
            }
        }
    }
    return result;
}

bool HistoryStore::replaceWithLowRes(std::int64_t id, const std::string& path) {
    const auto data = blobs_->read(path);
    if (!data) {
        return false;
    }
    const auto low = ImageCodec::lowRes(*data, lowResPixels);
    if (!low) {
        return false;
    }
    const std::string newPath = lowResPath(path, ImageCodec::isJPEG(*low));
    // The new file is written before the row points to it, and the old one is removed only
    // afterwards, so the row always names an existing file. low_res = 1 keeps the row out of later
    // passes, which select low_res = 0.
    blobs_->write(*low, newPath);
    db_->prepare("UPDATE items SET blob_path = ?, low_res = 1, "
                 "byte_size = ? + coalesce(length(thumbnail), 0) WHERE id = ?")
        .run({SQLValue::text(newPath), SQLValue::integer(static_cast<std::int64_t>(low->size())),
              SQLValue::integer(id)});
    blobs_->remove({path});
    return true;
}

CacheUsage HistoryStore::cacheUsage() const {
    // A CASE without ELSE gives NULL for the other kind, which sum and count skip; coalesce turns
    // a sum over no rows into 0.
    auto statement = db_->prepare(
        std::string("SELECT\n  coalesce(sum(CASE WHEN kind = 2 THEN byte_size - (") +
        sql::textAndThumbnailBytes +
        ") END), 0),\n"
        "  count(CASE WHEN kind = 2 THEN 1 END),\n"
        "  coalesce(sum(CASE WHEN kind = 1 THEN byte_size - coalesce(length(thumbnail), 0) END), "
        "0),\n"
        "  count(CASE WHEN kind = 1 THEN 1 END)\n"
        "FROM items WHERE blob_path IS NOT NULL AND id IN (SELECT value FROM json_each(?))");
    statement.bind({SQLValue::text(rowsWithBlobs())});
    CacheUsage usage;
    if (statement.step()) {
        usage.fileBytes = statement.int64(0);
        usage.fileCount = statement.int64(1);
        usage.imageBytes = statement.int64(2);
        usage.imageCount = statement.int64(3);
    }
    return usage;
}

} // namespace hollowmere
