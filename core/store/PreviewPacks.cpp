/*
 * Packs the previews of consecutive item ids into blobs in preview_packs and reads them back in
 * place. packNext and pending both walk upward through the uncovered stretches that nextGap finds;
 * packNext writes at most one pack per call, inside the caller's transaction. encode writes the
 * layout that View::parse checks and that the View accessors read without copying, so a View
 * points into its body and is valid only while that body lives.
 */
#include "core/store/PreviewPacks.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace hollowmere {

namespace {

// On a little-endian host a memcpy reads the value without needing an aligned address; elsewhere
// the value is assembled from its bytes, lowest first.
template <typename T> T readLittle(const std::uint8_t* at) {
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, at, sizeof value);
    } else {
        for (std::size_t k = 0; k < sizeof value; ++k) {
            value |= static_cast<T>(static_cast<T>(at[k]) << (8 * k));
        }
    }
    return value;
}

// Converts to the unsigned type so that shifting a negative id is well defined; bytes are emitted
// lowest first.
template <typename T> void appendLittle(Bytes& out, T value) {
    using Unsigned = std::make_unsigned_t<T>;
    const auto bits = static_cast<Unsigned>(value);
    for (std::size_t k = 0; k < sizeof value; ++k) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
}

// The pack covering `id`, in SQL: the one with the greatest first id not above it, when its
// last id reaches it.
#define HM_DROP_PACK_OF(ID)                                                                        \
    "DELETE FROM preview_packs WHERE first_id = (SELECT max(first_id) FROM preview_packs "         \
    "WHERE first_id <= " ID ") AND last_id >= " ID ";"

constexpr const char* installScript =
    "CREATE TABLE IF NOT EXISTS preview_packs (first_id INTEGER PRIMARY KEY, "
    "last_id INTEGER NOT NULL, body BLOB NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS preview_packs_ai AFTER INSERT ON items BEGIN " HM_DROP_PACK_OF(
        "NEW.id") " END;\n"
                  "CREATE TRIGGER IF NOT EXISTS preview_packs_ad AFTER DELETE ON items "
                  "BEGIN " HM_DROP_PACK_OF(
                      "OLD.id") " END;\n"
                                "CREATE TRIGGER IF NOT EXISTS preview_packs_au AFTER UPDATE OF id, "
                                "preview ON items "
                                "BEGIN " HM_DROP_PACK_OF("OLD.id") " " HM_DROP_PACK_OF(
                                    "NEW.id") " END;";

#undef HM_DROP_PACK_OF

// The first stretch of ids above `done` that no pack covers: its last covered id and the
// first id of the next pack (absent: none follows).
struct Gap {
    std::int64_t done;
    std::optional<std::int64_t> bound;
};

// Example: with packs [1,4096] and [4097,8192] and done 0, the loop jumps to 4096 and then to
// 8192. The pack found at or below 8193 ends at 8192, so the loop stops. No pack starts above
// 8192, so bound is absent.
Gap nextGap(Database& db, std::int64_t done) {
    auto covering = db.prepare("SELECT last_id FROM preview_packs WHERE first_id <= ? "
                               "ORDER BY first_id DESC LIMIT 1");
    for (;;) {
        // Binding resets the statement, so one prepared query serves every hop.
        covering.bind({SQLValue::integer(done + 1)});
        if (!covering.step() || covering.int64(0) <= done) {
            break;
        }
        done = covering.int64(0);
    }
    auto next = db.prepare("SELECT min(first_id) FROM preview_packs WHERE first_id > ?");
    next.bind({SQLValue::integer(done)});
    // min() always returns one row, which is NULL when no pack lies above; optInt turns that into
    // absent.
    return Gap{done, next.step() ? next.optInt(0) : std::nullopt};
}

} // namespace

std::optional<PreviewPacks::View> PreviewPacks::View::parse(std::span<const std::uint8_t> body,
                                                            std::int64_t first, std::int64_t last) {
    if (body.size() < 4) {
        return std::nullopt;
    }
    const std::size_t count = readLittle<std::uint32_t>(body.data());
    // Example: two entries give 4 + 16 + 8 + 12 = 40 header bytes before the preview text.
    const std::size_t head = 4 + 8 * count + 4 * count + 4 * (count + 1);
    // No well-formed body can hold a count larger than its own size, so such a count is refused
    // before the header is used.
    if (count > body.size() || head > body.size()) {
        return std::nullopt;
    }
    View view;
    view.count_ = count;
    view.ids_ = body.data() + 4;
    view.sets_ = view.ids_ + 8 * count;
    view.offsets_ = view.sets_ + 4 * count;
    view.bytes_ = reinterpret_cast<const char*>(body.data() + head);
    const std::size_t textBytes = body.size() - head;
    // Ids must rise strictly and stay within [first, last]; starting one below first lets first
    // itself pass.
    std::int64_t before = first - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const auto id = view.id(k);
        if (id <= before || id > last) {
            return std::nullopt;
        }
        before = id;
        const auto from = readLittle<std::uint32_t>(view.offsets_ + 4 * k);
        const auto to = readLittle<std::uint32_t>(view.offsets_ + 4 * (k + 1));
        if (from > to || to > textBytes) {
            return std::nullopt;
        }
    }
    // The closing offset must end exactly at the body's end, so no stray bytes follow the
    // previews.
    if (readLittle<std::uint32_t>(view.offsets_ + 4 * count) != textBytes) {
        return std::nullopt;
    }
    return view;
}

std::int64_t PreviewPacks::View::id(std::size_t k) const {
    return readLittle<std::int64_t>(ids_ + 8 * k);
}

std::uint32_t PreviewPacks::View::byteSet(std::size_t k) const {
    return readLittle<std::uint32_t>(sets_ + 4 * k);
}

std::uint32_t PreviewPacks::byteSet(std::string_view text) {
    std::uint32_t set = 0;
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        // Letters a to z (either case), then digits, then the rest in five groups.
        const unsigned bit = (b >= 'a' && b <= 'z')   ? b - 'a'
                             : (b >= 'A' && b <= 'Z') ? b - 'A'
                             : (b >= '0' && b <= '9') ? 26
                                                      : 27 + b % 5;
        // Example: "a7-" sets bit 0 for 'a', bit 26 for '7' and bit 27 + 45 % 5 = 27 for '-'. The
        // groups end at bit 31, so every shift stays within 32 bits.
        set |= std::uint32_t{1} << bit;
    }
    return set;
}

std::string_view PreviewPacks::View::preview(std::size_t k) const {
    const auto from = readLittle<std::uint32_t>(offsets_ + 4 * k);
    const auto to = readLittle<std::uint32_t>(offsets_ + 4 * (k + 1));
    // Entry k spans from offset k to offset k + 1, bounds that parse has already checked.
    return {bytes_ + from, to - from};
}

Bytes PreviewPacks::encode(const std::vector<std::int64_t>& ids,
                           const std::vector<std::string>& previews) {
    Bytes out;
    std::size_t text = 0;
    for (const auto& preview : previews) {
        text += preview.size();
    }
    // Each entry takes 8 id bytes, 4 set bytes and 4 offset bytes, plus the count and one closing
    // offset.
    out.reserve(4 + 16 * ids.size() + 4 + text);
    appendLittle(out, static_cast<std::uint32_t>(ids.size()));
    for (const auto id : ids) {
        appendLittle(out, id);
    }
    for (const auto& preview : previews) {
        appendLittle(out, byteSet(preview));
    }
    // Offsets are running totals: previews "ab" and "c" give 0, 2, 3. Ids and previews pair up by
    // position.
    std::uint32_t at = 0;
    appendLittle(out, at);
    for (const auto& preview : previews) {
        at += static_cast<std::uint32_t>(preview.size());
        appendLittle(out, at);
    }
    for (const auto& preview : previews) {
        out.insert(out.end(), preview.begin(), preview.end());
    }
    return out;
}

bool PreviewPacks::present(Database& db) {
    // All four names, the table and its three triggers, must exist; a partial set counts as not
    // present.
    return db.scalarInt("SELECT count(*) FROM sqlite_master WHERE name IN ('preview_packs', "
                        "'preview_packs_ai', 'preview_packs_ad', 'preview_packs_au')")
               .value_or(0) == 4;
}

void PreviewPacks::install(Database& db) {
    db.exec(installScript);
}

std::optional<std::int64_t> PreviewPacks::packNext(Database& db, std::int64_t done,
                                                   std::size_t perPack) {
    auto rows = db.prepare("SELECT id, preview FROM items WHERE id > ? AND id < ? ORDER BY id "
                           "LIMIT ?");
    for (;;) {
        const auto gap = nextGap(db, done);
        rows.bind({SQLValue::integer(gap.done),
                   SQLValue::integer(gap.bound.value_or(std::numeric_limits<std::int64_t>::max())),
                   SQLValue::integer(static_cast<std::int64_t>(perPack))});
        std::vector<std::int64_t> ids;
        std::vector<std::string> previews;
        while (rows.step()) {
            ids.push_back(rows.int64(0));
            previews.emplace_back(rows.textView(1));
        }
        if (!gap.bound && ids.size() < perPack) {
            return std::nullopt; // the newest entries wait until they fill a pack
        }
        if (ids.empty()) {
            // The stretch up to the next pack holds no entries, so done moves to just below that
            // pack, and nextGap then skips past it.
            done = *gap.bound - 1; // an empty stretch before the next pack
            continue;
        }
        // A short pack before the next one covers the whole stretch.
        const std::int64_t last = ids.size() < perPack ? *gap.bound - 1 : ids.back();
        // Example: with perPack 4096, gap.done 8192, bound 20001 and ten rows, the pack covers
        // 8193 to 20000. A full pack instead ends at its last row, so the next gap starts right
        // after it.
        db.prepare("INSERT INTO preview_packs(first_id, last_id, body) VALUES (?, ?, ?)")
            .run({SQLValue::integer(gap.done + 1), SQLValue::integer(last),
                  SQLValue::blob(encode(ids, previews))});
        return last;
    }
}

bool PreviewPacks::pending(Database& db) {
    std::int64_t done = 0; // where packing starts: ids are positive
    auto any = db.prepare("SELECT count(*) FROM (SELECT 1 FROM items WHERE id > ? AND id < ? "
                          "LIMIT ?)");
    // Follows the same walk as packNext but counts at most rowsPerPack rows per stretch instead of
    // reading them.
    for (;;) {
        const auto gap = nextGap(db, done);
        any.bind({SQLValue::integer(gap.done),
                  SQLValue::integer(gap.bound.value_or(std::numeric_limits<std::int64_t>::max())),
                  SQLValue::integer(static_cast<std::int64_t>(rowsPerPack))});
        const auto count = any.step() ? any.int64(0) : 0;
        if (!gap.bound) {
            // At the tail only a full pack's worth of rows counts, as in packNext; in an inner
            // stretch any row does.
            return count >= static_cast<std::int64_t>(rowsPerPack);
        }
        if (count > 0) {
            return true;
        }
        done = *gap.bound - 1;
    }
}

} // namespace hollowmere
