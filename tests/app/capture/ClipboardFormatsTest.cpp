/*
 * Checks the clipboard format helpers as pure functions. They turn file-list payloads into paths,
 * tell links, paths and blank text apart, decode text bytes, and pick MIME types from what an
 * owner offers. Each table-driven test puts the input in the failure message, so a failing row can
 * be found without a debugger.
 */
#include "app/capture/ClipboardFormats.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using namespace ClipboardFormats;

// The rows pin down the parsing rules. Percent escapes are decoded, a trailing slash is dropped,
// "." and ".." are resolved, and an empty or localhost host is accepted. Comment and empty lines
// are skipped. Any non-file URL or foreign host rejects the whole list. A list with nothing left
// in it is no list at all. The GNOME form needs its leading copy or cut line.
TEST(ClipboardFormats, FileLists) {
    struct Case {
        const char* type;
        const char* data;
        // nullopt means the payload is not treated as a file list at all, which is different from
        // a list that names no files.
        std::optional<std::vector<fs::path>> expected;
    };
    using Paths = std::vector<fs::path>;
    const Case cases[] = {
        {"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///home/u/dir/\r\n",
         Paths{"/tmp/a b.txt", "/home/u/dir"}},
        {"text/uri-list", "# comment\nfile://localhost/etc/./hosts\n\n", Paths{"/etc/hosts"}},
        {"text/uri-list", "file:///tmp/x/../y", Paths{"/tmp/y"}},
        {"text/uri-list", "https://example.com/\n", std::nullopt},
        {"text/uri-list", "file:///tmp/a\nhttps://example.com/\n", std::nullopt},
        {"text/uri-list", "file://otherhost/share/f\n", std::nullopt},
        {"text/uri-list", "\n# only a comment\n", std::nullopt},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/a\nfile:///tmp/b",
         Paths{"/tmp/a", "/tmp/b"}},
        {"x-special/gnome-copied-files", "cut\nfile:///tmp/a", Paths{"/tmp/a"}},
        {"x-special/gnome-copied-files", "file:///tmp/a", std::nullopt},
        // A name with a line break would be stored as two other paths; a NUL names no file.
        // Either is left out, the other files stay.
        {"text/uri-list", "file:///tmp/a%0A/etc/passwd\n", std::nullopt},
        {"text/uri-list", "file:///tmp/a%0A/etc/passwd\nfile:///tmp/ok\n", Paths{"/tmp/ok"}},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/ok\nfile:///tmp/a%00.txt",
         Paths{"/tmp/ok"}},
        {"text/uri-list", "file:///tmp/a%0Db\n", Paths{"/tmp/a\rb"}},
    };
    // Streaming the type and data into the message identifies the row when the comparison fails.
    for (const Case& c : cases)
        EXPECT_EQ(parseFileList(c.type, QByteArray(c.data)), c.expected) << c.type << " " << c.data;
}

// Leading and trailing whitespace is trimmed, Unicode spaces and the paragraph separator included,
// but an inner no-break space stops text being a path. Schemes match case-sensitively and only
// http(s) and file count. A relative path is no path. A lone invalid UTF-8 byte is neither a link
// nor blank.
TEST(ClipboardFormats, LinksPathsAndBlankText) {
    struct Case {
        const char* text;
        bool linkOrPath;
        bool blank;
    };
    const Case cases[] = {
        {"  https://example.com/a  \n", true, false},
        {"see https://example.com", false, false},
        {"https://example.com/a b", false, false},
        {"/usr/bin/env", true, false},
        {"usr/bin/env", false, false},
        {"file:///tmp/x", true, false},
        {"HTTP://EXAMPLE.COM", false, false},
        {"ftp://example.com", false, false},
        {"/path\u00a0with-nbsp", false, false},
        {"\u3000/ideographic-space-trimmed\u2029", true, false},
        {" \t\r\n\u00a0\u3000", false, true},
        {"", false, true},
        {"\xff", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeLinkOrPath(c.text), c.linkOrPath) << c.text;
        EXPECT_EQ(isBlank(c.text), c.blank) << c.text;
    }
}

TEST(ClipboardFormats, TextDecoding) {
    // The 7 bytes end in two NULs, which are stripped. An invalid byte becomes U+FFFD, encoded as
    // EF BF BD. A NUL inside the text is kept.
    EXPECT_EQ(decodeText(QByteArray("caf\xc3\xa9\0\0", 7)), "caf\xc3\xa9");
    // The literal is split so that "b" is not read as part of the \xff hex escape, which would
    // otherwise run on into it.
    EXPECT_EQ(decodeText(QByteArray("a\xff"
                                    "b")),
              "a\xef\xbf\xbd"
              "b")
        << "invalid bytes replaced";
    EXPECT_EQ(decodeText(QByteArray("a\0b", 3)), std::string("a\0b", 3))
        << "inner NULs are content";
}

// The result follows the preference list, not the offered order. UTF8_STRING wins although the
// charset form is offered first, and PNG wins over the earlier JPEG. The ignore marker must match
// exactly, case included.
TEST(ClipboardFormats, TypeMatching) {
    const QStringList offered{"TARGETS", "text/plain;charset=UTF-8", "UTF8_STRING", "image/jpeg",
                              "image/png"};
    EXPECT_EQ(firstOffered(textTypes(), offered), QString("UTF8_STRING"));
    EXPECT_EQ(firstOffered(textTypes(), {"text/plain", "text/plain;charset=UTF-8"}),
              QString("text/plain;charset=UTF-8"));
    EXPECT_EQ(firstOffered(imageTypes(), offered), QString("image/png"));
    EXPECT_EQ(firstOffered(htmlTypes(), offered), std::nullopt);
    EXPECT_FALSE(hasIgnoredType(offered));
    EXPECT_TRUE(hasIgnoredType({"text/plain", "x-kde-passwordManagerHint"}));
    EXPECT_FALSE(hasIgnoredType({"X-KDE-PASSWORDMANAGERHINT"})) << "markers compare exactly";
}

} // namespace
} // namespace hollowmere
