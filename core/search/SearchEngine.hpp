#pragma once

#include "core/search/ExactFirstPage.hpp"
#include "core/search/FullTextCandidates.hpp"
#include "core/search/FuzzyRanking.hpp"
#include "core/search/SearchContinuation.hpp"
#include "core/search/SearchError.hpp"
#include "core/search/SearchMode.hpp"
#include "core/search/SearchPage.hpp"
#include "core/store/Database.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

class RegexPattern;

// Answers the panel's search box, one page at a time, from the history database (read only).
//
// A query may begin with a type filter ("image:", "links:", "png:"), which narrows every mode;
// an empty query (after the filter) lists entries by recency. Otherwise:
// - fuzzy: every entry is a candidate; entries containing all query words (ASCII case folded,
//   in the first 100,000 characters of the text or in the preview) come first, by copy count
//   and recency; the rest by fuzzy score of their preview. A first page ranks only its own
//   entries (an entry whose best possible score cannot reach them is not scored); scrolling
//   past what was ranked ranks four times as far, and further pages are slices of that list.
// - words, regex, caseSensitive: text and file entries are scanned from the most recently used
//   down (at most 1,000,000 characters of each text) and matches come back in that order,
//   continuing from a keyset cursor. Past the newest rows, only the rows the full-text trigram
//   index finds with every literal a match needs (and the rows it does not wholly hold) are
//   read; a query without such a literal reads the rest in storage order and returns a page
//   once every row ranking above its last entry was read. On a large history kept in a file,
//   that read is split by id over the cores, each part on a connection of its own that reads
//   the same state as the search's own. Rows on which a pattern reached its work limit are left
//   out and counted in SearchPage::undecided.
//
// Not internally synchronised: call it from one thread at a time; `isCancelled` is only ever
// asked on that thread. Its state: the ranked-list cache and the split read's connections.
class SearchEngine {
  public:
    static constexpr std::int64_t maxScanCharacters = 1'000'000;
    static constexpr std::int64_t exactScanCharacters = 100'000;
    // isCancelled is asked before every this many rows...
    static constexpr std::int64_t fuzzyPollRows = 1024;
    static constexpr std::int64_t scanPollRows = 256;
    // ...and, so that long texts cannot delay a stop, whenever this much text has been looked at
    // since it was last asked (regular expressions are slower per byte than literal tests).
    static constexpr std::size_t literalPollBytes = 1 << 20;
    static constexpr std::size_t regexPollBytes = 64 * 1024;
    // The scanning modes read the newest rows directly, up to this many rows or bytes of text,
    // before they narrow the rest with the full-text index (when the query has literals).
    static constexpr std::int64_t directScanRows = 2048;
    static constexpr std::size_t directScanBytes = 4 << 20;
    // Candidates are put in recency order by a lookup each when they are at most this share
    // (one in so many) of the rows, else by walking the recency index.
    static constexpr std::int64_t candidateLookupShare = 8;
    // A fuzzy query that extends the previous one ranks only the entries that one kept when
    // they are at most this share (one in so many) of the rows. Each is looked up with its
    // text, several times the cost of a row of the index read: beyond this share reading every
    // preview (on all cores) is the cheaper way.
    static constexpr std::int64_t narrowingShare = 8;
    // A first fuzzy page is first looked for among the entries holding every query word, read
    // in rank order, in histories of at least this many rows, reading at most one row in so
    // many and never more than the most: past that the full ranking is the cheaper way.
    static constexpr std::int64_t exactWalkFromRows = 20'000;
    static constexpr std::int64_t exactWalkShare = 16;
    static constexpr std::int64_t exactWalkMostRows = 8192;
    static constexpr std::int64_t exactWalkFirstRows = 256;
    // Where the history has packs of previews, a fuzzy query whose every word the trigram
    // index narrows ranks from them, in histories of at least this many rows, when the rows
    // whose text may hold a word are at most this share (one in so many) of the rows: each of
    // those is looked up with its text. A query typed on from the previous one narrows from
    // that one's matches instead only when they are at most this many.
    static constexpr std::int64_t packedFromRows = 20'000;
    static constexpr std::int64_t packedTextShare = 64;
    static constexpr std::size_t packedNarrowingIds = 16'384;
    // How much of the database file the engine's connection maps into memory.
    static constexpr std::int64_t mappedBytes = std::int64_t{1} << 30;
    // The storage-order read is split over this many threads at most (one per core), when the
    // ids span at least this many rows: below that the read takes well under 100 ms anyway,
    // and on a machine whose cores are busy the split costs more than it saves.
    static constexpr unsigned maxScanThreads = 4;
    static constexpr std::int64_t splitScanRows = 200'000;
    // Chunks of ids per thread of a split read, taken by whichever thread is free.
    static constexpr std::size_t chunksPerThread = 8;

    // The cached fuzzy ranking: the full query text (filter included) and entry ids in rank
    // order. A first page ranks only as many entries as it shows (`complete` false when more
    // matched); a further page beyond them ranks four times as far.
    struct RankedList {
        std::string query;
        std::vector<std::int64_t> ids;
        bool complete = true;
        bool operator==(const RankedList&) const = default;
    };

    explicit SearchEngine(std::shared_ptr<Database> database);
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // One page of at most `limit` (>= 1, else std::invalid_argument) entries. `after` is absent
    // for the first page, else the `next` of the previous page of the same query and mode.
    // Returns absent only when `isCancelled` answered true. Throws SearchError::invalidPattern
    // when the regex mode's pattern does not compile; database errors pass through as
    // SQLiteError, without a partial page.
    std::optional<SearchPage> search(std::string_view query, SearchMode mode, std::int64_t limit,
                                     const std::optional<SearchContinuation>& after = std::nullopt,
                                     const std::function<bool()>& isCancelled = {});

    // Readies what the first fuzzy searches on a large history would otherwise wait for: the
    // split read's connections, and the rows that the walk for a first page reads first, read
    // once so that their pages are in memory. For a caller with time to spare (a panel that has
    // just opened); `isCancelled` is asked every few rows. False when it stopped the work,
    // which may be started again.
    bool warmUp(const std::function<bool()>& isCancelled = {});
    static constexpr std::int64_t warmUpPollRows = 64;

    // How many of the newest rows the scanning modes read directly before narrowing the rest
    // with the full-text index (tests lower it to reach the narrowing on small histories).
    void setDirectScanRows(std::int64_t rows) { directScanRows_ = rows; }
    // How many threads the storage-order read may use (1 keeps it on the calling thread), and
    // from how many rows on it splits (tests split small histories).
    void setScanSplit(unsigned threads, std::int64_t fromRows);
    // From how many rows on a first fuzzy page is first looked for among the entries holding
    // every word (tests use it on small histories).
    void setExactWalkFrom(std::int64_t rows) { exactWalkFrom_ = rows; }
    // From how many rows on, and up to which share of rows whose text must be read, a fuzzy
    // query ranks from the packs of previews (tests use them on small histories).
    void setPackedFrom(std::int64_t rows, std::int64_t textShare = packedTextShare) {
        packedFrom_ = rows;
        packedTextShare_ = textShare;
    }
    // Whether the last fuzzy ranking was made from the packs of previews.
    bool lastRankedFromPacks() const { return lastRankedFromPacks_; }

    // How the last split read went (a scanning search's storage-order read, or a fuzzy
    // ranking's read of every preview): on how many threads (0 when it read none), and how
    // many of the other threads read in the search's state (one whose connection saw a later
    // state leaves its share to the calling thread). A fuzzy search that ranks nothing anew
    // leaves it as it was.
    struct ScanSplit {
        std::size_t threads = 0;
        std::size_t readByHelpers = 0;
        bool operator==(const ScanSplit&) const = default;
    };
    const ScanSplit& lastScanSplit() const { return lastScanSplit_; }

    const std::optional<RankedList>& rankedList() const { return ranked_; }
    const std::shared_ptr<Database>& database() const { return db_; }

  private:
    struct Filter;

    std::optional<SearchPage> recency(const Filter& filter, std::int64_t limit,
                                      const std::optional<SearchContinuation>& after);
    ExactFirstPage::Result exactFirstPage(std::string_view rest, std::int64_t limit,
                                          const std::function<bool()>& isCancelled);
    std::optional<SearchPage> fuzzy(std::string_view query, std::string_view rest,
                                    const Filter& filter, std::int64_t limit,
                                    const std::optional<SearchContinuation>& after,
                                    std::size_t helpers,
                                    const std::function<bool()>& isCancelled);
    // The best `keep` entries (every entry when 0) in rank order; complete when no other
    // entry matched. With `helpers`, reading every entry's preview is shared with them.
    struct Ranking {
        std::vector<std::int64_t> ids;
        bool complete = true;
    };
    std::optional<Ranking> rank(std::string_view rest, const Filter& filter, std::size_t keep,
                                std::size_t helpers, const std::function<bool()>& isCancelled);
    // The rows whose text may hold `word` (ASCII-lowercased), from the trigram index; kept
    // for the rest of the search.
    FullTextCandidates::Result wordSet(const std::string& word,
                                       const std::function<bool()>& isCancelled);
    std::vector<std::pair<std::string, FullTextCandidates::Result>> wordSets_;
    // Adds one row to a ranking, reading its text with the statement given when the query's
    // words may be in it; gives the bytes looked at.
    using AddWithText = std::function<std::size_t(Statement&, FuzzyRanking&, std::int64_t id,
                                                  std::int64_t lastUsed, std::int64_t uses,
                                                  std::string_view preview)>;
    // The ranking from the packs of previews, for a query whose every word the trigram index
    // narrows to `textRows` (ascending). Absent when cancelled.
    std::optional<FuzzyRanking::Outcome> rankPacked(const std::vector<std::string>& words,
                                                    std::string_view rest, std::size_t keep,
                                                    std::vector<std::int64_t> textRows,
                                                    std::size_t helpers,
                                                    const AddWithText& addWithText,
                                                    const std::function<bool()>& isCancelled);
    // The rows the last ranking can stand for, when the new query only extends it: its ids
    // (ascending) and the last id it saw; absent when every row must be read.
    struct Narrowing;
    std::optional<Narrowing> narrowingFor(std::string_view rest, const Filter& filter);
    // A connection for one more part of a split read, and the data version it saw just before
    // the search's own read transaction began.
    struct ScanHelper {
        std::unique_ptr<Database> db;
        std::int64_t version = 0;
    };
    // Readies the helpers for a read that may be split (opening them the first time) and says
    // how many there are; none when it will not be split.
    std::size_t readyHelpers();
    std::optional<SearchPage> scan(std::string_view rest, SearchMode mode,
                                   std::vector<std::unique_ptr<RegexPattern>> patterns,
                                   const std::vector<std::string>& literals,
                                   std::size_t helpers, const Filter& filter,
                                   std::int64_t limit,
                                   const std::optional<SearchContinuation>& after,
                                   const std::function<bool()>& isCancelled);
    // The entries with these ids, in the order given; ids without a row are skipped.
    std::vector<ClipItem> itemsInOrder(const std::vector<std::int64_t>& ids);

    std::shared_ptr<Database> db_;
    std::optional<RankedList> ranked_;
    // What the cached ranking was made from, so that a query typed on from it ranks only the
    // entries it kept and the ones added since.
    struct RankedBasis {
        std::string condition;
        std::vector<SQLValue> arguments;
        std::string rest;
        std::int64_t lastId = 0;
        std::optional<Bytes> lastHash;
        // Every entry that matched (ascending), when few enough to be worth narrowing from.
        std::optional<std::vector<std::int64_t>> matches;
    };
    std::optional<RankedBasis> basis_;
    std::int64_t directScanRows_ = directScanRows;
    unsigned scanThreads_;
    std::int64_t splitScanRows_ = splitScanRows;
    std::int64_t exactWalkFrom_ = exactWalkFromRows;
    std::int64_t packedFrom_ = packedFromRows;
    std::int64_t packedTextShare_ = packedTextShare;
    bool lastRankedFromPacks_ = false;
    ScanSplit lastScanSplit_;
    // Kept open between searches, which spares opening them and reading the schema each time.
    std::vector<ScanHelper> helpers_;
};

} // namespace hollowmere
