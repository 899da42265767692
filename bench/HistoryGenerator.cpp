#include "bench/HistoryGenerator.hpp"

#include "core/store/HistoryStore.hpp"

#include <vips/vips.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace hollowmere::bench {

namespace fs = std::filesystem;

namespace {

// Bump when the generated content changes, so that stale cached histories are not reused.
constexpr int generatorVersion = 1;

constexpr std::array<std::string_view, 160> vocabulary = {
    "the",       "of",       "and",       "to",        "in",        "is",        "you",
    "that",      "it",       "he",        "was",       "for",       "on",        "are",
    "as",        "with",     "his",       "they",      "at",        "be",        "this",
    "have",      "from",     "or",        "one",       "had",       "by",        "word",
    "but",       "not",      "what",      "all",       "were",      "we",        "when",
    "your",      "can",      "said",      "there",     "use",       "an",        "each",
    "which",     "she",      "do",        "how",       "their",     "if",        "will",
    "up",        "other",    "about",     "out",       "many",      "then",      "them",
    "these",     "so",       "some",      "her",       "would",     "make",      "like",
    "him",       "into",     "time",      "has",       "look",      "two",       "more",
    "write",     "go",       "see",       "number",    "no",        "way",       "could",
    "people",    "my",       "than",      "first",     "water",     "been",      "call",
    "who",       "oil",      "its",       "now",       "find",      "long",      "down",
    "day",       "did",      "get",       "come",      "made",      "may",       "part",
    "meeting",   "invoice",  "password",  "release",   "server",    "deploy",    "branch",
    "request",   "response", "database",  "config",    "version",   "update",    "install",
    "error",     "warning",  "function",  "return",    "address",   "schedule",  "project",
    "customer",  "payment",  "account",   "document",  "report",    "summary",   "review",
    "tomorrow",  "morning",  "afternoon", "thanks",    "please",    "question",  "answer",
    "kitchen",   "garden",   "window",    "mountain",  "river",     "station",   "ticket",
    "flight",    "hotel",    "booking",   "reference", "tracking",  "parcel",    "delivery",
    "quarterly", "budget",   "forecast",  "analysis",  "migration", "interface", "keyboard",
    "clipboard", "history",  "search",    "preview",   "thumbnail", "shortcut",
};

constexpr std::array<std::string_view, 12> hosts = {
    "example.com",      "docs.example.org",  "news.example.net", "shop.example.com",
    "mail.example.com", "wiki.example.org",  "git.example.dev",  "maps.example.com",
    "video.example.tv", "forum.example.net", "cdn.example.io",   "status.example.app",
};

constexpr std::array<std::string_view, 10> extensions = {
    "pdf", "txt", "png", "jpg", "docx", "xlsx", "zip", "cpp", "md", "csv",
};

} // namespace

ContentGenerator::ContentGenerator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

// splitmix64: small, fast and the same on every platform.
std::uint64_t ContentGenerator::random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int64_t ContentGenerator::between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high - low + 1));
}

std::string ContentGenerator::word() {
    return std::string(vocabulary[random() % vocabulary.size()]);
}

std::string ContentGenerator::link() {
    std::string url = std::string(random() % 4 == 0 ? "http://" : "https://") +
                      std::string(hosts[random() % hosts.size()]);
    const auto segments = between(0, 3);
    for (std::int64_t i = 0; i < segments; ++i) {
        url += '/';
        url += word();
    }
    if (random() % 3 == 0) {
        url += "?id=" + std::to_string(between(1, 999'999));
    }
    return url;
}

std::string ContentGenerator::shortText() {
    switch (random() % 10) {
    case 0:
    case 1:
    case 2:
        return link();
    case 3:
        return word() + "_" + word() + std::to_string(between(0, 99));
    case 4:
        return std::to_string(between(10'000, 99'999'999));
    case 5:
        return word() + "." + word() + "@example.com";
    case 6: {
        static const char* digits = "0123456789abcdef";
        std::string colour = "#";
        for (int i = 0; i < 6; ++i) {
            colour += digits[random() % 16];
        }
        return colour;
    }
    default: {
        std::string text = word();
        const auto words = between(0, 3);
        for (std::int64_t i = 0; i < words; ++i) {
            text += ' ';
            text += word();
        }
        return text;
    }
    }
}

std::string ContentGenerator::sentence() {
    std::string text = word();
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    const auto words = between(7, 24);
    for (std::int64_t i = 0; i < words; ++i) {
        text += random() % 9 == 0 ? ", " : " ";
        text += word();
    }
    return text + ".";
}

std::string ContentGenerator::longText() {
    const auto target = static_cast<std::size_t>(between(1024, 5120));
    std::string text;
    const bool code = random() % 3 == 0;
    while (text.size() < target) {
        if (code) {
            text += "    " + word() + "_" + word() + "(" + word() + ", " +
                    std::to_string(between(0, 999)) + ");\n";
        } else {
            text += sentence() + (random() % 4 == 0 ? "\n\n" : " ");
        }
    }
    text.resize(target);
    return text;
}

ClipPayload ContentGenerator::image() {
    if (VIPS_INIT("hollowmere-bench") != 0) {
        throw std::runtime_error("libvips cannot start");
    }
    const int width = static_cast<int>(between(80, 480));
    const int height = static_cast<int>(between(60, 360));
    // A gradient with some texture: compresses like a screenshot, not like noise.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    const auto tint = static_cast<std::uint8_t>(random());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(tint ^ (random() & 0x0F));
        }
    }
    VipsImage* picture = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3,
                                                    VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    std::size_t length = 0;
    const int rc = picture ? vips_pngsave_buffer(picture, &buffer, &length, nullptr) : -1;
    if (picture) {
        g_object_unref(picture);
    }
    if (rc != 0) {
        throw std::runtime_error("cannot encode a generated image");
    }
    Bytes png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, std::move(png),
                       width, height, std::nullopt);
}

ClipPayload ContentGenerator::fileList() {
    std::vector<fs::path> paths;
    const auto count = between(1, 3);
    const std::string folder = "/home/user/" + word();
    for (std::int64_t i = 0; i < count; ++i) {
        paths.emplace_back(folder + "/" + word() + "-" + std::to_string(between(1, 9999)) + "." +
                           std::string(extensions[random() % extensions.size()]));
    }
    return ClipPayload::files(paths);
}

ClipPayload ContentGenerator::next() {
    const auto roll = random() % 1000;
    if (roll < 2) {
        return image();
    }
    if (roll < 12) {
        return fileList();
    }
    const auto kind = random() % 10;
    if (kind < 6) {
        return ClipPayload::fromText(shortText());
    }
    if (kind < 9) {
        return ClipPayload::fromText(sentence());
    }
    return ClipPayload::fromText(longText());
}

GeneratedHistory generateHistory(const fs::path& directory, std::int64_t entries,
                                 std::uint64_t seed) {
    HistoryStore store(directory);
    auto& db = *store.db();
    // A history that a crash would leave half-made is never used (see cachedHistory), so the
    // commits need not reach the disk one by one; a million entries then take minutes.
    db.exec("PRAGMA synchronous=OFF");
    // The content-hash index takes keys in random order: keep it in memory while loading.
    db.exec("PRAGMA cache_size=-262144");
    db.allowBatching(true);
    // The full-text index flushes what it holds at every savepoint, and each capture in a batch
    // is one: it would write a segment per entry and keep merging them. The texts go to a
    // temporary table of the same name instead (it hides the index from unqualified names), and
    // the index is made from it in one pass at the end.
    db.exec("PRAGMA temp_store=MEMORY");
    db.exec("CREATE TEMP TABLE items_fts(body TEXT)");
    ContentGenerator generator(seed);
    std::deque<ClipPayload> recent;
    std::int64_t now = 1'700'000'000'000;
    std::int64_t stored = store.count();
    // Captures are committed a thousand at a time: the full-text index then writes one segment
    // per thousand entries instead of one per entry, which is most of the time saved.
    constexpr std::int64_t batch = 1'000;
    std::int64_t inBatch = 0;
    while (stored < entries) {
        if (inBatch == 0) {
            db.exec("BEGIN IMMEDIATE");
        }
        now += generator.between(1'000, 300'000);
        // Now and then something copied a while ago is copied again.
        const bool recopy = recent.size() > 20 && generator.random() % 100 < 8;
        const ClipPayload payload =
            recopy ? recent[generator.random() % recent.size()] : generator.next();
        if (store.insertOrTouch(payload, "org.example.editor", now).isNew) {
            ++stored;
        }
        if (!recopy && payload.kind == ClipKind::text) {
            recent.push_back(payload);
            if (recent.size() > 200) {
                recent.pop_front();
            }
        }
        if (++inBatch == batch || stored >= entries) {
            db.exec("COMMIT");
            inBatch = 0;
        }
    }
    // The index is most of the file: written through the log it would be written twice, so it
    // is written in place (a rollback journal of the few pages it changes) and the log is taken
    // up again afterwards.
    store.stopBackgroundCheckpoints();
    db.exec("PRAGMA journal_mode=DELETE");
    db.transaction([&] {
        db.exec("INSERT INTO main.items_fts(rowid, body) SELECT rowid, body FROM temp.items_fts;"
                "DROP TABLE temp.items_fts;");
    });
    db.exec("PRAGMA journal_mode=WAL");
    return GeneratedHistory{directory, entries, now};
}

namespace {

fs::path cacheRoot() {
    if (const char* configured = std::getenv("HOLLOWMERE_BENCH_CACHE")) {
        return configured;
    }
    return fs::temp_directory_path() / "hollowmere-bench-cache";
}

std::int64_t readLastNow(const fs::path& directory) {
    HistoryStore store(directory);
    return store.db()->scalarInt("SELECT MAX(last_used_at) FROM items").value_or(0);
}

} // namespace

GeneratedHistory cachedHistory(std::int64_t entries, std::uint64_t seed) {
    const fs::path root = cacheRoot();
    const fs::path finished = root / ("history-v" + std::to_string(generatorVersion) + "-n" +
                                      std::to_string(entries) + "-s" + std::to_string(seed));
    if (fs::exists(finished / "history.sqlite")) {
        return GeneratedHistory{finished, entries, readLastNow(finished)};
    }
    fs::create_directories(root);
    // Generated beside the final name and renamed when complete: an interrupted run leaves
    // nothing that a later run would take for a finished history.
    const fs::path partial = finished.string() + ".partial-" + std::to_string(::getpid());
    fs::remove_all(partial);
    GeneratedHistory history = generateHistory(partial, entries, seed);
    fs::remove_all(finished);
    fs::rename(partial, finished);
    history.directory = finished;
    return history;
}

ScratchHistory::ScratchHistory(const GeneratedHistory& source) : history_(source) {
    std::string pattern = (fs::temp_directory_path() / "hollowmere-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    temporary_ = pattern;
    history_.directory = temporary_ / "data";
    fs::copy(source.directory, history_.directory, fs::copy_options::recursive);
    // Written out before anything is measured: otherwise the first fsync of the copy (a
    // checkpoint's) waits for gigabytes of it.
    ::sync();
}

ScratchHistory::~ScratchHistory() {
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
}

} // namespace hollowmere::bench
