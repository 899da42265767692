#include "core/analysis/Keywords.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace hollowmere;
namespace fs = std::filesystem;

TEST(KeywordsTest, LinkRecognisesWebAddresses) {
    struct Case {
        std::string text;
        std::string host;
    };
    const Case cases[] = {
        {"https://example.com/path?q=1#top", "example.com"},
        {"http://example.com", "example.com"},
        {" \n\thttps://example.com/a \r\n", "example.com"},
        {"http://user:secret@Example.COM:8080/a", "Example.COM"},
        {"http://[::1]:8080/", "::1"},
        {"http://192.168.0.1/x", "192.168.0.1"},
        {"https://de.wikipedia.org/wiki/Äpfel", "de.wikipedia.org"},
        {"https://bücher.de/", "bücher.de"},
        {"https://b%C3%BCcher.de/", "bücher.de"},
    };
    for (const auto& c : cases) {
        const auto web = Keywords::link(c.text);
        ASSERT_TRUE(web.has_value()) << c.text;
        EXPECT_EQ(web->host, c.host) << c.text;
    }
    const auto web = Keywords::link("  https://example.com/a\n");
    ASSERT_TRUE(web);
    EXPECT_EQ(*web, (WebLink{"https://example.com/a", "example.com", "https"}));
}

TEST(KeywordsTest, LinksAsBrowsersTakeThemAreEscapedLikeBrowsersDo) {
    struct Case {
        std::string text;
        std::string url;
    };
    const Case cases[] = {
        {"https://example.com/a|b", "https://example.com/a%7Cb"},
        {"https://example.com/search?q={x}", "https://example.com/search?q=%7Bx%7D"},
        {"https://example.com?q={x}", "https://example.com?q=%7Bx%7D"},
        {"https://example.com/a^b", "https://example.com/a%5Eb"},
        {"https://example.com/a[1]", "https://example.com/a%5B1%5D"},
        {"https://example.com/\"quoted\"<x>`", "https://example.com/%22quoted%22%3Cx%3E%60"},
        {"https://example.com/p#one#two|", "https://example.com/p#one%23two%7C"},
        {"https://example.com/?off=50%", "https://example.com/?off=50%25"},
        {"https://example.com/%7C%zz", "https://example.com/%7C%25zz"},
        {"http://[::1]:8080/a[1]", "http://[::1]:8080/a%5B1%5D"},
        {"https://de.wikipedia.org/wiki/Äpfel|x", "https://de.wikipedia.org/wiki/Äpfel%7Cx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto web = Keywords::link(c.text);
        ASSERT_TRUE(web.has_value());
        EXPECT_EQ(web->url, c.url);
        // Such links are links everywhere: the keywords the link: filter finds them by.
        const auto keywords = Keywords::forText(c.text);
        ASSERT_TRUE(keywords.has_value());
        EXPECT_TRUE(keywords->starts_with("link url ")) << *keywords;
    }
    // Only the path, query and fragment are escaped: a host cannot hold these characters, and
    // browsers read a backslash as a slash rather than as itself.
    for (const std::string text :
         {"https://exa|mple.com/", "https://exa{mple}.com/", "https://example.com/a\\b"}) {
        EXPECT_EQ(Keywords::link(text), std::nullopt) << text;
    }
}

TEST(KeywordsTest, LinkRejectsWhatIsNoWebAddress) {
    const std::string rejected[] = {
        "",
        "example.com",
        "ftp://example.com/",
        "HTTPS://example.com",
        "Http://example.com",
        "http://",
        "https://",
        "http:///path",
        "http://:80/",
        "https://example.com/a b",
        "https://example.com/a\u00A0b",
        "https://example.com/a\nb",
        "see https://example.com",
        "https://exa<mple.com/",
        "https://example.com/\xFF",
        "http://exa%20mple.com/", // a host cannot hold a space
        "http://exa%00mple.com/",
        "https://e.com/" + std::string(4096 - 13, 'a'),
    };
    for (const auto& text : rejected) {
        EXPECT_EQ(Keywords::link(text), std::nullopt) << text;
    }
    // 4096 characters is the longest link.
    const std::string longest = "https://e.com/" + std::string(4096 - 14, 'a');
    EXPECT_TRUE(Keywords::link(longest));
    EXPECT_TRUE(Keywords::link("\n\n" + longest + "  "));
}

TEST(KeywordsTest, ForText) {
    const std::string colourAt64 = "#fff" + std::string(60, ' ');
    struct Case {
        std::string text;
        std::optional<std::string> keywords;
    };
    const Case cases[] = {
        {"https://Example.COM/x", "link url Example.COM"},
        {"#a1b2c3", "color colour"},
        {" rgb(1, 2, 3)\n", "color colour"},
        {colourAt64, "color colour"},
        {colourAt64 + " ", std::nullopt}, // 65 characters: too long, though it parses
        {"hello", std::nullopt},
        {"", std::nullopt},
        {"red", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Keywords::forText(c.text), c.keywords) << c.text;
    }
}

TEST(KeywordsTest, ForFilesNamesExtensionsAndCategories) {
    struct Case {
        std::vector<fs::path> urls;
        std::string keywords;
    };
    const Case cases[] = {
        {{"/x/photo.PNG"}, "file png image img picture"},
        {{"/x/Tool.app"}, "file app application"},
        {{"/x/a.zip", "/y/b.zip"}, "file zip archive"},
        {{"/x/README"}, "file"},
        {{"/x/Reports/"}, "file folder"},
        {{"/x/archive.tar.gz"}, "file gz archive zip"},
        {{"/x/clip.mp4", "/x/song.MP3"}, "file mp4 video movie mp3 audio sound"},
        {{"/x/paper.pdf"}, "file pdf document"},
        {{"/x/main.c", "/x/util.hpp", "/x/run.py", "/x/app.ts"}, "file c code hpp py ts"},
        {{"/x/a.go", "/x/b.rs", "/x/c.java", "/x/d.sh", "/x/e.js"}, "file go code rs java sh js"},
        {{"/x/letter.docx", "/x/sheet.xlsx", "/x/talk.odp"}, "file docx document xlsx odp"},
        {{"/x/notes.txt", "/x/data.json", "/x/page.html"}, "file txt document json html"},
        {{"/x/firefox.desktop"}, "file desktop app application"},
        {{"/x/book.epub"}, "file epub"}, // a zip underneath, but no archive to the user
        {{"/x/a.png", "/x/b.PNG", "/x/c.jpg"}, "file png image img picture jpg"},
        {{"/x/.bashrc", "/x/trailing."}, "file"},
        {{"/x/blob.qqqzz"}, "file qqqzz"},
        {{"/x/a.\xFF\xFE"}, "file"},
        {{"/x/b.ÄÖ"}, "file äö"},
        {{}, "file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Keywords::forFiles(c.urls), c.keywords) << c.keywords;
    }
}

TEST(KeywordsTest, ForFilesAsksTheFileSystemAboutDirectories) {
    test::TempDir dir;
    fs::create_directory(dir / "Reports");
    fs::create_directory(dir / "Pictures.png");
    test::writeFile(dir / "notes", "plain");
    fs::create_symlink(dir / "Reports", dir / "link");
    EXPECT_EQ(Keywords::forFiles({dir / "Reports"}), "file folder");
    EXPECT_EQ(Keywords::forFiles({dir / "link"}), "file folder");
    EXPECT_EQ(Keywords::forFiles({dir / "notes"}), "file");
    EXPECT_EQ(Keywords::forFiles({dir / "gone"}), "file");
    // A directory with an extension is described by its extension.
    EXPECT_EQ(Keywords::forFiles({dir / "Pictures.png"}), "file png image img picture");
}
