// The rules that decide what the panel's rows, preview and footer show.
#include "app/panel/PanelTexts.hpp"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// A fixed US English locale, so digit grouping such as 1,920 and 1,234 and the month name in keep
// dates come out the same on any machine that runs these tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The payload is moved into a shared const pointer, so later changes to the caller's payload never
// reach this preview. That is why the tests rebuild the preview after changing a payload.
PanelPreview previewOf(ClipItem item, ClipPayload payload) {
    PanelPreview preview;
    preview.item = std::move(item);
    preview.payload = std::make_shared<const ClipPayload>(std::move(payload));
    return preview;
}

// The cases follow the order of choice: thumbnail, app icon, colour, website, generic. Each case
// also sets facts that a later choice would accept, so a wrong order shows up as a different icon.
// The third case has a website icon but names a colour, so colour wins. The fifth shows a website
// icon only counts for text. Fields left out of a designated initialiser keep their default
// values.
TEST(PanelTextsTest, RowIconIsTheFirstChoiceThatApplies) {
    using Icon = PanelTexts::RowIcon;
    struct Case {
        PanelTexts::RowIconFacts facts;
        Icon icon;
    };
    const Case cases[] = {
        {{.isImageOrFile = true, .thumbnailDecodes = true, .hasAppIcon = true}, Icon::thumbnail},
        // An undecodable thumbnail moves on to the next choice.
        {{.isImageOrFile = true, .thumbnailDecodes = false, .hasAppIcon = true}, Icon::app},
        {{.namesColour = true, .isText = true, .hasWebsiteIcon = true}, Icon::colour},
        {{.isText = true, .hasWebsiteIcon = true, .hasAppIcon = true}, Icon::website},
        {{.isImageOrFile = true, .hasWebsiteIcon = true}, Icon::generic},
        {{.isText = true}, Icon::generic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelTexts::rowIcon(c.facts), c.icon);
}

// digitBadge takes a zero-based row: rows 0 to 8 get Ctrl+1 to Ctrl+9, and row 9 onward gets none.
// stepPositions gets one-based row numbers in paste order plus a zero-based row, and returns where
// that row falls in the order. Row 0 is number 1, found at steps 1 and 3 of {1, 3, 1}. Row 2 is
// number 3, at step 2.
TEST(PanelTextsTest, DigitBadgesAndStepCircles) {
    EXPECT_EQ(PanelTexts::digitBadge(0), "Ctrl+1");
    EXPECT_EQ(PanelTexts::digitBadge(8), "Ctrl+9");
    EXPECT_EQ(PanelTexts::digitBadge(9), std::nullopt);

    EXPECT_EQ(PanelTexts::stepPositions({1, 3, 1}, 0), (std::vector<int>{1, 3}));
    EXPECT_EQ(PanelTexts::stepPositions({1, 3, 1}, 2), (std::vector<int>{2}));
    EXPECT_EQ(PanelTexts::stepPositions({2, 2}, 1), (std::vector<int>{1, 2}));
    EXPECT_TRUE(PanelTexts::stepPositions({2, 2}, 0).empty());
    EXPECT_EQ(PanelTexts::stepPasteLine({1, 2, 4}), "Step paste: 1 \u2192 2 \u2192 4");
}

// The expected names read "[Pinned: ]Kind, description, position of count". The position is index
// + 1, and both numbers are grouped by the locale: index 2 of 60 gives "3 of 60", and a count of
// 1500 gives "1,500". Text is named Link, Colour or Text by its content alone.
TEST(PanelTextsTest, ARowsAccessibleNameSaysItsKindPreviewAndPlace) {
    auto item = [](ClipKind kind, std::string preview) {
        ClipItem result;
        result.kind = kind;
        result.preview = std::move(preview);
        return result;
    };
    // The preview string differs from the expected description. This shows the name is built from
    // width and height, with digit grouping, rather than copied from the preview.
    ClipItem image = item(ClipKind::image, "Image 1920\u00D71080");
    image.width = 1920;
    image.height = 1080;
    ClipItem files = item(ClipKind::file, "hosts + 1 more");
    files.lineCount = 2;
    files.fileNames = {"hosts", "old-report.pdf"};
    // A row carries only the first few names of a long list.
    ClipItem manyFiles = item(ClipKind::file, "a.txt + 6 more");
    manyFiles.lineCount = 7;
    manyFiles.fileNames = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
    // Without names (a row made elsewhere), the preview stands in.
    ClipItem unnamedFiles = item(ClipKind::file, "hosts + 1 more");
    unnamedFiles.lineCount = 2;
    ClipItem pinnedLink = item(ClipKind::text, "https://example.org/a");
    pinnedLink.pinned = true;
    struct Case {
        ClipItem item;
        std::int64_t index;
        std::int64_t count;
        const char* name;
    };
    const Case cases[] = {
        {item(ClipKind::text, "hello world"), 0, 1, "Text, hello world, 1 of 1"},
        {item(ClipKind::text, "https://example.org/a"), 2, 60, "Link, https://example.org/a, 3 of 60"},
        // Not a link: no scheme a browser opens.
        {item(ClipKind::text, "example.org is down"), 0, 2, "Text, example.org is down, 1 of 2"},
        {item(ClipKind::text, "#ff8800"), 1, 2, "Colour, #ff8800, 2 of 2"},
        {image, 0, 1500, "Image, 1,920 \u00D7 1,080, 1 of 1,500"},
        {files, 4, 5, "2 files: hosts, old-report.pdf, 5 of 5"},
        {manyFiles, 0, 1, "7 files: a.txt, b.txt, c.txt, d.txt, e.txt, \u2026, 1 of 1"},
        {unnamedFiles, 0, 1, "2 files: hosts + 1 more, 1 of 1"},
        {item(ClipKind::file, "report.pdf"), 0, 1, "File, report.pdf, 1 of 1"},
        {pinnedLink, 0, 1, "Pinned: Link, https://example.org/a, 1 of 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelTexts::rowAccessibleName(c.item, c.index, c.count, english), c.name);
}

// A query of only spaces counts as empty. The filter name is its own argument, so "image: cat" is
// just query text here. A filter is named only when one is passed.
TEST(PanelTextsTest, EmptyListSaysWhyItIsEmpty) {
    EXPECT_EQ(PanelTexts::emptyListText("", std::nullopt), "Nothing copied yet");
    EXPECT_EQ(PanelTexts::emptyListText("  ", std::nullopt), "Nothing copied yet");
    EXPECT_EQ(PanelTexts::emptyListText("image: cat", "Images"), "No matches in Images");
    EXPECT_EQ(PanelTexts::emptyListText("cat", std::nullopt), "No matches");
}

// A filter name goes before the mode with a middle dot between them. An invalid pattern replaces
// the whole label, filter included.
TEST(PanelTextsTest, ModeBadgeTexts) {
    EXPECT_EQ(PanelTexts::modeLabel(SearchMode::fuzzy, std::nullopt, false), "Fuzzy");
    EXPECT_EQ(PanelTexts::modeLabel(SearchMode::fuzzy, "Images", false), "Images \u00B7 Fuzzy");
    EXPECT_EQ(PanelTexts::modeLabel(SearchMode::regex, "Images", true), "Invalid pattern");
    EXPECT_EQ(PanelTexts::modeTooltip(SearchMode::words),
              "Search mode: Whole words. Press Tab to change.");
}

TEST(PanelTextsTest, DetailsOfTexts) {
    // The payload text is always "x", but characterCount is set directly, so details must read the
    // stored count rather than measure the payload. Passing any rich bytes adds "rich text". The
    // one-line cases show no line part.
    auto text = [](std::int64_t characters, std::int64_t lines, bool rich) {
        ClipItem item;
        item.lineCount = lines;
        auto preview =
            previewOf(item, ClipPayload::fromText("x", rich ? std::optional<Bytes>(Bytes{'r'})
                                                            : std::nullopt));
        preview.characterCount = characters;
        return PanelTexts::details(preview, english);
    };
    EXPECT_EQ(text(1, 1, false), "1 character");
    EXPECT_EQ(text(2, 1, false), "2 characters");
    EXPECT_EQ(text(1234, 12, true), "1,234 characters, 12 lines \u00B7 rich text");
}

// 2,345,678 bytes reads as 2.3 MB, so sizes are in millions of bytes with one decimal place.
// Unlike the accessible name, the dimensions here have no digit grouping.
TEST(PanelTextsTest, DetailsOfImages) {
    ClipItem item;
    item.kind = ClipKind::image;
    item.width = 4000;
    item.height = 3000;
    item.byteSize = 2'345'678;
    ClipPayload payload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, Bytes{1},
                        std::nullopt, std::nullopt, std::nullopt);
    auto preview = previewOf(item, payload);
    EXPECT_EQ(PanelTexts::details(preview, english), "4000\u00D73000 \u00B7 2.3 MB");
    // A new preview is needed because the payload was copied in. With isLowRes set, the stored
    // 640×480 leads and the item's 4000×3000 goes in parentheses. The byte size still comes from
    // the item.
    payload.isLowRes = true;
    preview = previewOf(item, payload);
    preview.storedImageSize = ImageCodec::Info{640, 480};
    EXPECT_EQ(PanelTexts::details(preview, english),
              "Low-res 640\u00D7480 (was 4000\u00D73000) \u00B7 2.3 MB");
}

// The payload always holds the single path "/a", yet details reads only files, usableFiles and
// firstUsable. `usable` copies the paths of the first N files into usableFiles. A second field of
// true marks a path that exists.
TEST(PanelTextsTest, DetailsOfFiles) {
    ClipItem item;
    item.kind = ClipKind::file;
    auto files = [&](std::vector<PanelPreview::FileState> states, std::size_t usable,
                     std::optional<PanelPreview::FileFacts> first = std::nullopt) {
        auto preview = previewOf(item, ClipPayload::files({"/a"}));
        preview.files = std::move(states);
        for (std::size_t i = 0; i < usable; ++i)
            preview.usableFiles.push_back(preview.files[i].path);
        preview.firstUsable = std::move(first);
        return PanelTexts::details(preview, english);
    };
    // With no usable file, the text says "File" or "Files" missing, going by how many entries are
    // in files.
    EXPECT_EQ(files({{"/gone"}}, 0), "File missing");
    EXPECT_EQ(files({{"/a"}, {"/b"}}, 0), "Files missing");
    // One usable file shows its FileFacts description and size: 1,200,000 bytes gives 1.2 MB and
    // 12 gives "12 bytes". A "folder" description becomes "Folder" with no size. An "unknown" one
    // becomes plain "File".
    EXPECT_EQ(files({{"/a.pdf", true}}, 1,
                    PanelPreview::FileFacts{"/a.pdf", false, 1'200'000, "application/pdf",
                                            "PDF document"}),
              "PDF document \u00B7 1.2 MB");
    EXPECT_EQ(
        files({{"/dir", true, true}}, 1,
              PanelPreview::FileFacts{"/dir", true, std::nullopt, "inode/directory", "folder"}),
        "Folder");
    EXPECT_EQ(
        files({{"/x", true}}, 1,
              PanelPreview::FileFacts{"/x", false, 12, "application/octet-stream", "unknown"}),
        "File \u00B7 12 bytes");
    // Several files show the total from files. The missing count is files minus usable, so 4 − 3 =
    // 1. With nothing missing, that part is left out.
    EXPECT_EQ(files({{"/a", true}, {"/b", true}, {"/c", true}, {"/d"}}, 3),
              "4 files \u00B7 1 missing");
    EXPECT_EQ(files({{"/a", true}, {"/b", true}}, 2), "2 files");
}

// A copy is claimed only when the payload has copiedFileURLs and keptCopiesExist is true. The
// second argument is an optional keep time in seconds. 604,800 seconds added to lastUsedAt gives
// Jan 12, 2025.
TEST(PanelTextsTest, KeepStatusSaysWhatIsKeptAndUntilWhen) {
    ClipItem item;
    item.kind = ClipKind::file;
    // 2025-01-05 12:00 UTC.
    item.lastUsedAt = 1'736'078'400'000;
    ClipPayload payload = ClipPayload::files({"/docs/a.txt"});
    auto preview = previewOf(item, payload);
    preview.files = {{"/docs/a.txt", true}};
    EXPECT_EQ(PanelTexts::keepStatus(preview, std::nullopt, english),
              "Only the path is kept, no copy.");

    // A fresh preview is needed because the payload was copied. Copied URLs alone are not enough:
    // with keptCopiesExist false, the status still says only the path is kept.
    payload.copiedFileURLs = {"/data/blobs/files/u/a.txt"};
    preview = previewOf(item, payload);
    preview.files = {{"/docs/a.txt", true}};
    preview.keptCopiesExist = false;
    EXPECT_EQ(PanelTexts::keepStatus(preview, std::nullopt, english),
              "Only the path is kept, no copy.");

    preview.keptCopiesExist = true;
    EXPECT_EQ(PanelTexts::keepStatus(preview, std::nullopt, english),
              "Hollowmere keeps a copy, in case the original moves.");
    // A week later.
    EXPECT_EQ(PanelTexts::keepStatus(preview, 604'800, english),
              "Hollowmere keeps a copy until Jan 12, 2025 unless you use it again, in case the "
              "original moves.");
    // Once the original path no longer exists, the status says pasting uses the kept copy.
    preview.files = {{"/docs/a.txt", false}};
    EXPECT_EQ(PanelTexts::keepStatus(preview, std::nullopt, english),
              "Original moved or deleted: pasting uses Hollowmere's copy, kept.");
}

// Times are in milliseconds. Any age under 60 seconds reads "just now", and so does a time in the
// future, as with −30. Each unit is rounded down: 3 h 59 s reads "3 hr. ago", and 400 days reads
// "1 yr. ago". usage gives nothing for a single use.
TEST(PanelTextsTest, RelativeTimesAndUsage) {
    const std::int64_t now = 1'736'078'400'000;
    struct Case {
        std::int64_t secondsAgo;
        QString text;
    };
    const Case cases[] = {
        {0, "just now"},
        {59, "just now"},
        {-30, "just now"},
        {60, "1 min. ago"},
        {5 * 60, "5 min. ago"},
        {3 * 3600 + 59, "3 hr. ago"},
        {2 * 86'400, "2 days ago"},
        {400 * 86'400, "1 yr. ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelTexts::relativeTime(now - c.secondsAgo * 1000, now, english), c.text)
            << c.secondsAgo;
    EXPECT_EQ(PanelTexts::usage(1), std::nullopt);
    EXPECT_EQ(PanelTexts::usage(2), "used 2\u00D7");
}

// A count of zero gives no hint. Otherwise the KeyHint pairs a grouped count phrase with a reason
// whose pronoun, "it" or "them", follows the count.
TEST(PanelTextsTest, EntriesLeftUndecidedAreNamed) {
    EXPECT_EQ(PanelTexts::undecidedNote(0, english), std::nullopt);
    EXPECT_EQ(PanelTexts::undecidedNote(1, english),
              (PanelTexts::KeyHint{"1 entry not searched", "the pattern took too long on it"}));
    EXPECT_EQ(
        PanelTexts::undecidedNote(1200, english),
        (PanelTexts::KeyHint{"1,200 entries not searched", "the pattern took too long on them"}));
}

TEST(PanelTextsTest, FooterOffersOpenAndFileManagerOnlyWhenTheyApply) {
    // The helper joins each hint as "key label", keeping the order footerHints gives. With their
    // flags set, the open and file manager hints appear just before pin, and pinned turns "pin"
    // into "unpin".
    auto keys = [](bool open, bool file, bool pinned = false) {
        QStringList result;
        for (const auto& hint : PanelTexts::footerHints(open, file, pinned))
            result << hint.key + " " + hint.label;
        return result.join(", ");
    };
    EXPECT_EQ(keys(false, false), "Enter paste, Ctrl+C copy, Ctrl+1\u20139 paste #, Alt + digits "
                                  "step paste, Shift+Del delete, Tab search mode, Ctrl+Shift+P "
                                  "pin, Esc close");
    EXPECT_EQ(keys(true, true, true), "Enter paste, Ctrl+C copy, Ctrl+1\u20139 paste #, Alt + "
                                      "digits step paste, Shift+Del delete, Tab search mode, "
                                      "Ctrl+O open, Ctrl+Shift+F file manager, Ctrl+Shift+P "
                                      "unpin, Esc close");
}

} // namespace
} // namespace hollowmere
