#include "core/analysis/ContentHasher.hpp"

#include <gtest/gtest.h>

using namespace hollowmere;
using namespace std::string_literals;

namespace {

ClipPayload image(std::optional<Bytes> png) {
    return ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, std::move(png),
                       std::nullopt, std::nullopt, std::nullopt);
}

ClipPayload textWithout() {
    auto payload = ClipPayload::fromText("");
    payload.text.reset();
    return payload;
}

} // namespace

TEST(ContentHasherTest, DigestsTagThenContent) {
    // Expected digests computed independently with sha256sum over the tag and content bytes.
    struct Case {
        const char* name;
        ClipPayload payload;
        const char* digest;
    };
    const Case cases[] = {
        {"absent text", textWithout(),
         "a63a022d4134777044c46551f18351bc25de340a2fbcf479897c0235b0552c75"},
        {"empty text", ClipPayload::fromText(""),
         "a63a022d4134777044c46551f18351bc25de340a2fbcf479897c0235b0552c75"},
        {"text", ClipPayload::fromText("hello"),
         "1bec6ebade142b8ea787b2744bbb12d1915e0d0d5e8e31f7f5452911840de3a9"},
        {"text holding a NUL byte", ClipPayload::fromText("a\0b"s),
         "0e763280ae34932b8b5046d046f7d17dd0086b2e245b6783c73f905460f0cbd8"},
        {"text like a path list", ClipPayload::fromText("/a/x.txt\n/b/y"),
         "71ac75d6173e5560cd136464124d96db08e0666d15f473b90b77fb9077338ece"},
        {"files", ClipPayload::files({"/a/x.txt", "/b/y"}),
         "49d80f46388ba280c805e9907a06d7fcd073626d1a2aee4ca1d17ad682c0a351"},
        {"image without png", image(std::nullopt),
         "70b011eefbea3c2a79f75de80e09637386fac44f2dcb4c71af9da65abe26af51"},
        {"image", image(Bytes{0x89, 'P', 'N', 'G'}),
         "1cceb4f57f4c725d51d1cec58bd4b4c2a5d145673441e39c3c8a00bb6745b466"},
    };
    for (const auto& c : cases) {
        const Bytes digest = ContentHasher::hash(c.payload);
        EXPECT_EQ(digest.size(), 32u) << c.name;
        EXPECT_EQ(ContentHasher::hex(digest), c.digest) << c.name;
    }
}

TEST(ContentHasherTest, IgnoresEverythingButKindAndContent) {
    const auto plain = ContentHasher::hash(ClipPayload::fromText("same"));
    EXPECT_EQ(ContentHasher::hash(ClipPayload::fromText("same", Bytes{'{', 'r'}, Bytes{'<', 'b'})),
              plain);

    auto big = image(Bytes{1, 2, 3});
    const auto bare = ContentHasher::hash(big);
    big.text = "ignored";
    big.width = 10;
    big.height = 20;
    big.thumbnail = Bytes{9};
    big.isLowRes = true;
    EXPECT_EQ(ContentHasher::hash(big), bare);

    auto files = ClipPayload::files({"/a"});
    const auto withoutCopies = ContentHasher::hash(files);
    files.copiedFileURLs = {"/kept/a"};
    files.thumbnail = Bytes{1};
    EXPECT_EQ(ContentHasher::hash(files), withoutCopies);
}

TEST(ContentHasherTest, HexFormsEveryByte) {
    EXPECT_EQ(ContentHasher::hex(Bytes{0x00, 0x0F, 0xA0}), "000fa0");
    EXPECT_EQ(ContentHasher::hex(Bytes{0xFF, 0x10}), "ff10");
    EXPECT_EQ(ContentHasher::hex(Bytes{}), "");
}
