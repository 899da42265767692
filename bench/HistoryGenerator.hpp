#pragma once

#include "core/store/ClipPayload.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Deterministic, realistic clipboard histories for benchmarks.
namespace hollowmere::bench {

// Clipboard contents as people copy them: 60 % short texts and links, 30 % sentences, 10 % texts
// of 1 to 5 KB, with a few images and file lists. The same seed gives the same sequence.
class ContentGenerator {
  public:
    explicit ContentGenerator(std::uint64_t seed);

    ClipPayload next();
    std::string shortText();
    std::string sentence();
    std::string longText();
    // A word of the generator's vocabulary.
    std::string word();

    std::uint64_t random();
    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high);

  private:
    ClipPayload image();
    ClipPayload fileList();
    std::string link();

    std::uint64_t state_;
};

// What a generated history holds besides its entries.
struct GeneratedHistory {
    std::filesystem::path directory;
    std::int64_t entries = 0;
    // The `now` of the last capture; later operations should use a time after it.
    std::int64_t lastNow = 0;
};

// Fills `directory` (a new or empty history directory) with `entries` distinct entries captured
// one after another from `seed`, some contents copied more than once.
GeneratedHistory generateHistory(const std::filesystem::path& directory, std::int64_t entries,
                                 std::uint64_t seed);

// A history of `entries` entries from `seed`, generated once and kept on disk below
// $HOLLOWMERE_BENCH_CACHE (default: the temporary directory) so that reruns start at once.
// Treat it as read-only; use scratchCopy for benchmarks that write.
GeneratedHistory cachedHistory(std::int64_t entries, std::uint64_t seed = 1);

// A private copy of a generated history in a new temporary directory, removed with it.
class ScratchHistory {
  public:
    explicit ScratchHistory(const GeneratedHistory& source);
    ~ScratchHistory();
    ScratchHistory(const ScratchHistory&) = delete;
    ScratchHistory& operator=(const ScratchHistory&) = delete;

    const GeneratedHistory& history() const { return history_; }

  private:
    std::filesystem::path temporary_;
    GeneratedHistory history_;
};

} // namespace hollowmere::bench
