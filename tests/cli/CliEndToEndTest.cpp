// hollowmere-cli run as a user runs it: the built program in a temporary directory.
#include "cli/CliRunner.hpp"
#include "core/analysis/ImageCodec.hpp"
#include "core/store/Database.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::CliResult;

// Splits the output at each newline and parses every piece as one JSON value. For
// "{\"id\":1}\n{\"next\":\"x\"}\n" it yields two objects: after the second newline, start equals
// the size and the loop stops, so a trailing newline adds nothing. A last line without a newline
// is taken whole, because find returns npos and substr runs to the end. An empty line between two
// others is passed to json::parse as an empty string, which nlohmann's parser rejects by throwing.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(json::parse(text.substr(start, end - start)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Same splitting as jsonLines, without parsing. Empty text gives an empty vector, "a\n\nb" gives
// "a", "" and "b", and a final newline adds no empty element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return result;
}

// A failure is one line on standard error that names the program.
void expectFailure(const CliResult& result, int status, const std::string& mentions) {
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_TRUE(result.err.starts_with("hollowmere-cli: ")) << result.err;
    // Exactly one newline means the message is a single line ending in a newline; a message with
    // no newline, or one spread over two lines, fails here.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(mentions), std::string::npos) << result.err;
}

// ASSERT_EQ inside a helper returns only from this helper, so the calling test carries on after a
// failed command.
void expectSuccess(const CliResult& result) {
    ASSERT_EQ(result.status, 0) << result.err;
}

Bytes encodeImage(int width, int height, const char* suffix) {
    const std::string data = test::blackImage(width, height, suffix);
    return Bytes(data.begin(), data.end());
}

void writeBytes(const fs::path& path, const Bytes& data) {
    test::writeFile(path, std::string(data.begin(), data.end()));
}

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// data is not created up front, so a command run before any add finds no history. The runner is
// rooted at the temporary directory, and relative names such as "page.html" or "--out text.out"
// are resolved there.
class CliTest : public ::testing::Test {
  protected:
    test::TempDir temp;
    fs::path data = temp / "data";
    test::CliRunner cli{temp.path()};

    // Takes args by value so that inserting "--data <dir>" in front leaves the caller's vector
    // untouched. Every command therefore works on the fixture's data directory, and input is fed
    // to the program's standard input, as the text added from it shows.
    CliResult run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data", data.string()});
        return cli.run(args, input);
    }

    // Uses EXPECT rather than ASSERT so that it still returns a listing, which is empty when the
    // output is empty, after a failed command.
    std::vector<json> listed() {
        const auto result = run({"list", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        return jsonLines(result.out);
    }
};

TEST_F(CliTest, TextEntriesRoundTripThroughAddListAndGet) {
    test::writeFile(temp / "page.html", "<b>line</b> one");
    test::writeFile(temp / "page.rtf", "{\\rtf1 line one}");

    auto first = run({"add", "hello world", "--source", "org.example.Editor"});
    expectSuccess(first);
    // A first add prints the new id followed by "new".
    EXPECT_EQ(first.out, "1 new\n");
    expectSuccess(run({"add", "--html", "page.html", "--rtf", "page.rtf"}, "line one\nline two\n"));
    auto again = run({"add", "hello world", "--json"});
    expectSuccess(again);
    // Adding the same text again reuses id 1 and reports it as not new.
    EXPECT_EQ(jsonLines(again.out).at(0), (json{{"id", 1}, {"isNew", false}}));

    const auto items = listed();
    ASSERT_EQ(items.size(), 2u);
    // Adding the same text again moved it to the top and counted the use.
    EXPECT_EQ(items[0]["id"], 1);
    EXPECT_EQ(items[0]["kind"], "text");
    EXPECT_EQ(items[0]["preview"], "hello world");
    EXPECT_EQ(items[0]["copyCount"], 2);
    EXPECT_EQ(items[0]["source"], "org.example.Editor");
    EXPECT_EQ(items[0]["width"], nullptr);
    EXPECT_EQ(items[1]["id"], 2);
    // The standard-input text "line one\nline two\n" is reported with a lineCount of 3.
    EXPECT_EQ(items[1]["lineCount"], 3);
    EXPECT_EQ(items[1]["source"], nullptr);
    EXPECT_GT(items[0]["lastUsedAt"].get<std::int64_t>(),
              items[1]["lastUsedAt"].get<std::int64_t>());
    std::vector<std::string> keys;
    const auto listing = run({"list", "--json"}).out;
    // ordered_json keeps keys in the order they were read, so the check below fixes the field
    // order of each listed line; plain json stores keys sorted and would lose that order.
    const auto ordered = nlohmann::ordered_json::parse(listing.substr(0, listing.find('\n')));
    for (const auto& [key, value] : ordered.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "preview", "lineCount", "width",
                                              "height", "byteSize", "source", "createdAt",
                                              "lastUsedAt", "copyCount", "pinned"}));

    // The text comes back byte for byte, with its other forms on request.
    EXPECT_EQ(run({"get", "2"}).out, "line one\nline two\n");
    EXPECT_EQ(run({"get", "2", "--html"}).out, "<b>line</b> one");
    EXPECT_EQ(run({"get", "2", "--rtf"}).out, "{\\rtf1 line one}");
    expectFailure(run({"get", "1", "--html"}), 1, "no HTML form");
    expectFailure(run({"get", "7"}), 1, "no entry with id 7");

    const auto toFile = run({"get", "2", "--out", "text.out"});
    expectSuccess(toFile);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(test::readFile(temp / "text.out"), "line one\nline two\n");
    // A file written with --out has mode 0600, readable and writable by its owner only.
    struct stat st {};
    ASSERT_EQ(::stat((temp / "text.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliTest, ListPagesByKeysetAndPrintsTheContinuation) {
    for (const char* text : {"one", "two", "three"}) {
        expectSuccess(run({"add", text}));
    }
    auto page = jsonLines(run({"list", "--limit", "2", "--json"}).out);
    // Three lines: two entries and a last line holding only "next".
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0]["preview"], "three");
    EXPECT_EQ(page[1]["preview"], "two");
    const std::string next = page[2].at("next");
    // The continuation is "<lastUsedAt of the last row shown>:<its id>". Here the last row is
    // "two", id 2, so the token ends in ":2".
    EXPECT_EQ(next, std::to_string(page[1]["lastUsedAt"].get<std::int64_t>()) + ":2");

    page = jsonLines(run({"list", "--limit", "2", "--after", next, "--json"}).out);
    ASSERT_EQ(page.size(), 1u) << "the last page has no continuation";
    EXPECT_EQ(page[0]["preview"], "one");

    const auto table = run({"list", "--limit", "2"});
    expectSuccess(table);
    // The table form prints the same token after "more: --after ".
    EXPECT_NE(table.out.find("more: --after " + next), std::string::npos) << table.out;
    expectFailure(run({"list", "--after", "yesterday"}), 2, "--after");
}

TEST_F(CliTest, TheTableNeverPassesControlSequencesToTheTerminal) {
    // The text holds a terminal title sequence (ESC ] … BEL) and colour sequences (ESC [ … m). The
    // table must drop ESC and BEL yet still show the visible words.
    expectSuccess(run({"add", "\x1b]0;owned\x07red \x1b[31malert\x1b[0m"}));
    const auto table = run({"list"});
    expectSuccess(table);
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x07'), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("alert"), std::string::npos) << table.out;
}

// Skips the continuation line, which has "next" but no "preview".
std::vector<std::string> previews(const std::vector<json>& lines) {
    std::vector<std::string> result;
    for (const auto& line : lines) {
        if (line.contains("preview")) {
            result.push_back(line["preview"]);
        }
    }
    return result;
}

TEST_F(CliTest, SearchRunsThePanelsModesFiltersAndPaging) {
    writeBytes(temp / "tiny.png", encodeImage(8, 6, ".png"));
    for (const char* text : {"the cat sat", "concatenate strings", "Cat! meow", "dog days"}) {
        expectSuccess(run({"add", text}));
    }
    expectSuccess(run({"add", "--image", "tiny.png"}));

    // Prepends "search", appends "--json" and checks the status, so each call below gives only its
    // query and options.
    const auto search = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "search");
        args.push_back("--json");
        const auto result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return jsonLines(result.out);
    };
    using Previews = std::vector<std::string>;
    // Words mode matches "cat" as a whole word in any case, so "concatenate strings" is left out;
    // the newer entry, "Cat! meow", comes first.
    EXPECT_EQ(previews(search({"cat", "--mode", "words"})), (Previews{"Cat! meow", "the cat sat"}));
    // Regex mode matched "^cat" against "Cat! meow", so letter case was ignored here.
    EXPECT_EQ(previews(search({"^cat", "--mode", "regex"})), (Previews{"Cat! meow"}));
    EXPECT_EQ(previews(search({"Cat", "--mode", "case"})), (Previews{"Cat! meow"}));
    // "image:" keeps only images; their preview gives the size, 8×6.
    EXPECT_EQ(previews(search({"image:"})), (Previews{"Image 8\u00d76"}));
    expectFailure(run({"search", "a(", "--mode", "regex"}), 2, "invalid regular expression");

    // Fuzzy pages are slices of one ranking; every entry holding the word comes once.
    auto page = search({"cat", "--limit", "2"});
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[2]["next"], "ranked:2");
    auto found = previews(page);
    page = search({"cat", "--limit", "2", "--after", "ranked:2"});
    ASSERT_EQ(page.size(), 1u) << "no continuation after the last slice";
    found.push_back(page[0]["preview"]);
    // Sorted, because only the set of entries is checked, not the ranking order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Previews{"Cat! meow", "concatenate strings", "the cat sat"}));

    // A full last page in recency order does not promise more.
    page = search({"cat", "--mode", "words", "--limit", "1"});
    ASSERT_EQ(page.size(), 2u);
    page = search({"cat", "--mode", "words", "--limit", "1", "--after", page[1]["next"]});
    EXPECT_EQ(previews(page), (Previews{"the cat sat"}));
    EXPECT_EQ(page.size(), 1u);
    expectFailure(run({"search", "cat", "--after", "soon"}), 2, "--after");
}

TEST_F(CliTest, SearchWarnsOfEntriesAPatternCouldNotDecide) {
    // Forty "a" letters followed by "!". With "(a|aa)+$" the matcher decides neither this entry
    // nor the one ending in "?", so search reports two entries left out, while "xyz aaa" still
    // matches.
    const std::string runs = std::string(40, 'a') + "!";
    for (const std::string& text : {runs, std::string("xyz aaa"), runs + "?", std::string("b")}) {
        expectSuccess(run({"add", text}));
    }
    const auto found = run({"search", "(a|aa)+$", "--mode", "regex"});
    expectSuccess(found);
    EXPECT_NE(found.out.find("xyz aaa"), std::string::npos) << found.out;
    EXPECT_NE(found.err.find("warning: 2 entries were left out"), std::string::npos) << found.err;

    // Also when they lie after a full page that nothing else follows.
    const auto paged = run({"search", "(a|aa)+$|^b$", "--mode", "regex", "--limit", "2"});
    expectSuccess(paged);
    EXPECT_EQ(paged.out.find("more:"), std::string::npos) << paged.out;
    EXPECT_NE(paged.err.find("warning: 2 entries were left out"), std::string::npos) << paged.err;

    // A pattern that decides every entry writes nothing to standard error.
    const auto clean = run({"search", "xyz", "--mode", "regex"});
    expectSuccess(clean);
    EXPECT_EQ(clean.err, "");
}

TEST_F(CliTest, ImagesAreStoredAsPNGAndNeverWrittenToATerminal) {
    writeBytes(temp / "photo.jpg", encodeImage(40, 30, ".jpg"));
    const Bytes png = encodeImage(8, 6, ".png");
    writeBytes(temp / "small.png", png);
    test::writeFile(temp / "notes.txt", "plain words");

    expectSuccess(run({"add", "--image", "photo.jpg"}));
    expectSuccess(run({"add", "--image", "small.png", "--source", "org.example.Paint"}));
    const auto items = listed();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]["kind"], "image");
    // Listings are newest first, so items[1] is the 40×30 JPEG.
    EXPECT_EQ(items[1]["width"], 40);
    EXPECT_EQ(items[1]["height"], 30);

    // A JPEG is converted to PNG; a PNG is kept as it is, as when it is copied.
    expectSuccess(run({"get", "1", "--out", "photo.png"}));
    const Bytes converted = toBytes(test::readFile(temp / "photo.png"));
    EXPECT_EQ(ImageCodec::info(converted), (ImageCodec::Info{40, 30}));
    // Bytes 1 and 2 are 'P' and 'N' from the PNG signature, showing that the JPEG was stored as
    // PNG.
    EXPECT_TRUE(converted.size() > 8 && converted[1] == 'P' && converted[2] == 'N');
    const auto piped = run({"get", "2"});
    expectSuccess(piped);
    // A PNG comes back byte for byte when standard output is not a terminal.
    EXPECT_EQ(toBytes(piped.out), png);

    // With standard output on a terminal, getting an image fails with status 2 pointing to --out,
    // and no PNG bytes are written.
    const auto onTerminal = cli.runOnTerminal({"--data", data.string(), "get", "1"});
    expectFailure(onTerminal, 2, "--out");
    EXPECT_EQ(onTerminal.out.find("PNG"), std::string::npos);

    expectFailure(run({"add", "--image", "notes.txt"}), 2, "not an image");
    expectFailure(run({"add", "--image", "absent.png"}), 2, "absent.png");
    // Neither failed add created an entry.
    EXPECT_EQ(listed().size(), 2u);
}

TEST_F(CliTest, FileEntriesKeepCopiesAndGiveBackUsablePaths) {
    test::writeFile(temp / "files" / "a.txt", "alpha");
    test::writeFile(temp / "files" / "folder" / "b.txt", "beta");
    const fs::path a = temp / "files" / "a.txt";
    const fs::path folder = temp / "files" / "folder";

    expectSuccess(run({"add", "--files", "files/a.txt", "files/folder/", "--keep-copy"}));
    const auto items = listed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["kind"], "file");
    // Two paths give a lineCount of 2, one per path, and a preview naming the first path plus a
    // count of the rest.
    EXPECT_EQ(items[0]["preview"], "a.txt + 1 more");
    EXPECT_EQ(items[0]["lineCount"], 2);
    // get prints the originals' absolute paths, one per line, while they exist.
    EXPECT_EQ(run({"get", "1"}).out, a.string() + "\n" + folder.string() + "\n");

    // Once the original is gone, the kept copy stands in for it.
    fs::remove(a);
    auto paths = lines(run({"get", "1"}).out);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(paths[0].starts_with((data / "blobs" / "files").string())) << paths[0];
    EXPECT_EQ(test::readFile(paths[0]), "alpha");
    // The folder still exists, so its original path is given rather than a copy.
    EXPECT_EQ(paths[1], folder.string());

    auto usage = jsonLines(run({"cache", "usage", "--json"}).out).at(0);
    EXPECT_EQ(usage["fileCount"], 1);
    // 9 bytes is "alpha" (5) plus "beta" (4), the kept copy of both paths.
    EXPECT_EQ(usage["fileBytes"], 9);
    const auto cleared = run({"cache", "clear"});
    expectSuccess(cleared);
    EXPECT_NE(cleared.out.find("copies of 1 file entry"), std::string::npos) << cleared.out;
    usage = jsonLines(run({"cache", "usage", "--json"}).out).at(0);
    EXPECT_EQ(usage["fileCount"], 0);
    // With the copy cleared and a.txt gone, only the folder's path is left to print.
    EXPECT_EQ(run({"get", "1"}).out, folder.string() + "\n");

    // A limit of 2 bytes is below the 4-byte "beta", so the entry is added but no copy is kept,
    // with a warning on standard error.
    const auto tooLarge =
        run({"add", "--files", "files/folder", "--keep-copy", "--max-copy-bytes", "2"});
    expectSuccess(tooLarge);
    EXPECT_NE(tooLarge.err.find("no copy was kept"), std::string::npos) << tooLarge.err;
    expectFailure(run({"add", "--files", "files/missing.txt"}), 2, "missing.txt");
}

TEST_F(CliTest, EntriesAreTouchedDeletedTrimmedAndCleared) {
    for (const char* text : {"alpha", "beta", "gamma"}) {
        expectSuccess(run({"add", text}));
    }
    expectSuccess(run({"touch", "1"}));
    EXPECT_EQ(listed().at(0)["id"], 1);
    expectFailure(run({"touch", "99"}), 1, "no entry with id 99");

    // Present entries are deleted even when another id is unknown.
    expectFailure(run({"delete", "2", "99"}), 1, "99");
    auto items = listed();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], 1);
    EXPECT_EQ(items[1]["id"], 3);

    expectFailure(run({"trim"}), 2, "--max-bytes");
    // An age too large for the clock keeps everything.
    const auto kept = run({"trim", "--max-age", "9223372036854775807"});
    expectSuccess(kept);
    EXPECT_EQ(kept.out, "removed 0 entries\n");
    EXPECT_EQ(listed().size(), 2u);
    // A byte limit of 0 removes all but the most recent entry: of ids 1 and 3, id 1 was touched
    // last and stays.
    const auto trimmed = run({"trim", "--max-bytes", "0"});
    expectSuccess(trimmed);
    EXPECT_EQ(trimmed.out, "removed 1 entry\n");
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(listed().at(0)["id"], 1) << "the most recent entry stays";

    // A file in the blob folder that no row names is removed by sweep.
    test::writeFile(data / "blobs" / "ab" / "stray.png", "left over");
    expectSuccess(run({"sweep"}));
    EXPECT_FALSE(fs::exists(data / "blobs" / "ab" / "stray.png"));

    auto stats = jsonLines(run({"stats", "--json"}).out).at(0);
    EXPECT_EQ(stats["entries"], 1);
    // 5 bytes is "alpha", the only entry left.
    EXPECT_EQ(stats["totalBytes"], 5);
    EXPECT_EQ(stats["schemaVersion"], 2);
    EXPECT_EQ(stats["directory"], data.string());
    EXPECT_GT(stats["databaseBytes"].get<std::int64_t>(), 0);

    // clear refuses without --yes and deletes nothing.
    expectFailure(run({"clear"}), 2, "--yes");
    EXPECT_EQ(listed().size(), 1u);
    expectSuccess(run({"clear", "--yes"}));
    EXPECT_TRUE(listed().empty());
}

TEST_F(CliTest, PinnedEntriesAreListedAndOutlastTrimAndClear) {
    for (const char* text : {"alpha", "beta", "gamma", "delta"}) {
        expectSuccess(run({"add", text}));
    }
    const auto pinned = run({"pin", "1", "3"});
    expectSuccess(pinned);
    EXPECT_EQ(pinned.out, "pinned 2 entries\n");
    // Known ids are pinned even when another is unknown.
    const auto partly = run({"pin", "2", "99"});
    expectFailure(partly, 1, "no entry with id 99");
    EXPECT_EQ(partly.out, "pinned 1 entry\n");
    expectSuccess(run({"unpin", "2"}));
    expectFailure(run({"unpin", "98"}), 1, "no entry with id 98");

    auto items = listed();
    ASSERT_EQ(items.size(), 4u);
    std::vector<std::pair<int, bool>> pins;
    for (const auto& item : items) {
        pins.emplace_back(item["id"].get<int>(), item["pinned"].get<bool>());
    }
    // Pinning does not lift entries out of recency order; it only sets the flag.
    EXPECT_EQ(pins, (std::vector<std::pair<int, bool>>{{4, false}, {3, true}, {2, false},
                                                       {1, true}}));
    // With limit 1, only pinned entries are paged: id 3, then a continuation that leads to id 1
    // with none after it.
    auto onlyPinned = jsonLines(run({"list", "--pinned", "--json", "--limit", "1"}).out);
    ASSERT_EQ(onlyPinned.size(), 2u);
    EXPECT_EQ(onlyPinned[0]["id"], 3);
    const std::string next = onlyPinned[1]["next"];
    onlyPinned = jsonLines(run({"list", "--pinned", "--json", "--after", next}).out);
    ASSERT_EQ(onlyPinned.size(), 1u);
    EXPECT_EQ(onlyPinned[0]["id"], 1);
    auto searched = jsonLines(run({"search", "pin:", "--json"}).out);
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[0]["id"], 3);
    EXPECT_EQ(searched[1]["pinned"], true);

    // alpha and gamma are pinned and delta is the most recent entry, so only beta can be removed.
    const auto trimmed = run({"trim", "--max-bytes", "0", "--max-age", "0"});
    expectSuccess(trimmed);
    EXPECT_EQ(trimmed.out, "removed 1 entry\n"); // beta; delta is the most recent
    EXPECT_EQ(listed().size(), 3u);

    expectSuccess(run({"add", "epsilon"}));
    // delta and epsilon are deleted; the two pinned entries stay unless --include-pinned is given.
    const auto cleared = run({"clear", "--yes"});
    expectSuccess(cleared);
    EXPECT_EQ(cleared.out, "deleted 2 entries; kept 2 pinned entries (--include-pinned deletes "
                           "them too)\n");
    items = listed();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], 3);
    EXPECT_EQ(items[1]["id"], 1);
    const auto all = run({"clear", "--yes", "--include-pinned"});
    expectSuccess(all);
    EXPECT_EQ(all.out, "deleted all 2 entries\n");
    EXPECT_TRUE(listed().empty());
}

TEST_F(CliTest, DeletedTextIsGoneFromEveryFileWhileTheAppKeepsTheHistoryOpen) {
    const std::string marker = "MARKER-cli-5e61b0d2";
    expectSuccess(run({"add", "first"}));
    expectSuccess(run({"add", marker}));
    expectSuccess(run({"add", "last"}));
    // The running application's connection: SQLite then leaves the log in place when the
    // command line program closes its own.
    Database app((data / "history.sqlite").string(), /*readOnly=*/true);
    EXPECT_EQ(app.scalarInt("SELECT COUNT(*) FROM items"), 3);

    expectSuccess(run({"delete", "2"}));
    // The open connection sees the deletion.
    EXPECT_EQ(app.scalarInt("SELECT COUNT(*) FROM items"), 2);
    // Reads every regular file under the data directory, which includes the database, any log kept
    // beside it because of the open connection, and the blobs. The deleted text must appear in
    // none of them.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(test::readFile(entry.path()).find(marker), std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(CliTest, AMissingHistoryIsReportedAndNothingIsCreated) {
    const std::vector<std::vector<std::string>> commands = {
        {"list"},       {"search", "x"}, {"get", "1"}, {"stats"},
        {"touch", "1"}, {"delete", "1"}, {"sweep"},    {"cache", "usage"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        // Each command fails with status 3, names the directory and does not create it.
        expectFailure(run(command), 3, data.string());
        EXPECT_FALSE(fs::exists(data));
    }
    // An existing directory without a history is no history either.
    fs::create_directories(data);
    expectFailure(run({"list"}), 3, "history.sqlite");
    // The directory is still empty: the directory iterator equals the end iterator.
    EXPECT_EQ(fs::directory_iterator(data), fs::directory_iterator());
}

TEST_F(CliTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
    const std::string contents = "these are my notes, not a database\n";
    test::writeFile(data / "history.sqlite", contents);
    // The permissions are set to a known value so that any change the program makes to the
    // directory would show.
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const auto before = fs::status(data).permissions();

    for (const auto& command : std::vector<std::vector<std::string>>{
             {"add", "x"}, {"list"}, {"clear", "--yes"}, {"sweep"}, {"stats"}}) {
        SCOPED_TRACE(command.front());
        // Even add and clear, which would write, fail with status 3 without touching the file.
        expectFailure(run(command), 3, "not an SQLite database");
    }
    EXPECT_EQ(test::readFile(data / "history.sqlite"), contents);
    EXPECT_EQ(fs::status(data).permissions(), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
        names.push_back(entry.path().filename().string());
    }
    // Only the original file is there, so no log, journal or blob folder was created beside it.
    EXPECT_EQ(names, std::vector<std::string>{"history.sqlite"});
}

TEST_F(CliTest, TheDefaultDirectoryFollowsTheXDGRules) {
    cli.environment["XDG_DATA_HOME"] = (temp / "xdg").string();
    // Without --data, the program picks its directory from XDG_DATA_HOME.
    expectSuccess(cli.run({"add", "one"}));
    EXPECT_TRUE(fs::exists(temp / "xdg" / "Hollowmere" / "history.sqlite"));

    // A relative XDG_DATA_HOME is ignored in favour of the home directory.
    cli.environment["XDG_DATA_HOME"] = "relative/data";
    expectSuccess(cli.run({"add", "two"}));
    // The expected path shows the fallback under the home directory the runner gives the program,
    // temp/home.
    EXPECT_TRUE(fs::exists(temp / "home" / ".local" / "share" / "Hollowmere" / "history.sqlite"));
    // The relative value was not used even as a path under the working directory.
    EXPECT_FALSE(fs::exists(temp / "relative"));
}

TEST_F(CliTest, ABusyHistoryFailsPromptlyInsteadOfHanging) {
    expectSuccess(run({"add", "first"}));
    Database holder((data / "history.sqlite").string());
    // BEGIN IMMEDIATE takes the write lock, and the update stays uncommitted while this connection
    // holds it.
    holder.exec("BEGIN IMMEDIATE");
    holder.exec("UPDATE items SET copy_count = copy_count + 1");

    // A second writer fails with status 3 and "busy" instead of waiting for the lock.
    expectFailure(run({"add", "second"}), 3, "busy");
    // Readers are not blocked by a writer.
    const auto items = listed();
    ASSERT_EQ(items.size(), 1u);
    // The reader sees the committed count of 1, not the uncommitted increment.
    EXPECT_EQ(items[0]["copyCount"], 1);
    // Rolling back releases the lock, and the same add then succeeds.
    holder.exec("ROLLBACK");
    expectSuccess(run({"add", "second"}));
}

TEST_F(CliTest, InvalidArgumentsAndInputAreUsageErrors) {
    expectSuccess(run({"add", "seed"}));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {{}, "", "a command is required"},
        {{"frobnicate"}, "", "frobnicate"},
        {{"add", "text", "--image", "x.png"}, "", "--image"},
        {{"add", "--keep-copy"}, "", "--keep-copy"},
        {{"add", "   \n\t"}, "", "white space"},
        {{"add"}, "\xff\xfe broken", "UTF-8"},
        {{"add", "text", "--html", "absent.html"}, "", "absent.html"},
        {{"list", "--limit", "0"}, "", "--limit"},
        {{"search", "x", "--mode", "sideways"}, "", "sideways"},
        {{"trim", "--max-age", "-5"}, "", "--max-age"},
        {{"get", "one"}, "", "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front() + " " + c.mentions);
        expectFailure(run(c.args, c.input), 2, c.mentions);
    }
    // None of the refused commands added an entry; only "seed" is listed.
    EXPECT_EQ(listed().size(), 1u);

    // Without text and with a terminal on standard input, add does not wait for typing.
    const auto onTerminal = cli.runOnTerminal({"--data", data.string(), "add"});
    expectFailure(onTerminal, 2, "standard input");
}

} // namespace
} // namespace hollowmere
