#pragma once

#include "core/Bytes.hpp"
#include "core/store/Database.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// The previews of consecutive entries packed into one blob each, so that the fuzzy ranking
// reads every preview at the speed of a copy instead of row by row through a B-tree. Derived:
// a pack covers the ids from its first to its last and holds the preview of every entry in
// that range. Triggers drop the pack covering an entry inserted, deleted or changed in its
// range, so a pack never holds a removed preview and never misses an entry; a range without
// a pack is read from the table. Use times and copy counts change all the time and are not
// packed.
class PreviewPacks {
  public:
    // Entries per pack: small enough that a dropped pack costs little to read from the table.
    static constexpr std::size_t rowsPerPack = 4096;

    // The bytes a text holds, as a set of 32: a text can only hold a query's bytes in order
    // when its set holds the query's. Letters count without case.
    static std::uint32_t byteSet(std::string_view text);

    // One pack read back. Layout, little-endian: the entry count (32 bits), the ids (64 bits
    // each, ascending), the previews' byte sets (32 bits each), count + 1 offsets (32 bits)
    // into the preview bytes, the preview bytes.
    class View {
      public:
        // Absent when the body is not a well-formed pack of ids in [first, last].
        static std::optional<View> parse(std::span<const std::uint8_t> body, std::int64_t first,
                                         std::int64_t last);
        std::size_t size() const { return count_; }
        std::int64_t id(std::size_t k) const;
        std::string_view preview(std::size_t k) const;
        std::uint32_t byteSet(std::size_t k) const;

      private:
        const std::uint8_t* ids_ = nullptr;
        const std::uint8_t* sets_ = nullptr;
        const std::uint8_t* offsets_ = nullptr;
        const char* bytes_ = nullptr;
        std::size_t count_ = 0;
    };

    static Bytes encode(const std::vector<std::int64_t>& ids,
                        const std::vector<std::string>& previews);

    // Whether the table and its triggers are all there.
    static bool present(Database& db);
    // Makes the table and its triggers where missing.
    static void install(Database& db);
    // Packs the next entries above `done` (every id up to `done` is covered or empty): gives
    // the last id now covered, or absent when what is left is less than a pack at the end.
    // Runs in the caller's transaction. `rows`: entries per pack (tests make small packs).
    static std::optional<std::int64_t> packNext(Database& db, std::int64_t done,
                                                std::size_t rows = rowsPerPack);
    // Whether packNext from the start would make a pack.
    static bool pending(Database& db);
};

} // namespace hollowmere
