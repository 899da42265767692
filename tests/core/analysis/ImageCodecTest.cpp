#include "core/analysis/ImageCodec.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace hollowmere;

namespace {

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Test images are drawn here and encoded with the same library, so no binary fixtures.
class ImageCodecTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("hollowmere-tests"), 0); }

    template <typename Sample = std::uint8_t>
    static Image draw(int width, int height, int bands,
                      const std::function<double(int x, int y, int band)>& value) {
        std::vector<Sample> pixels(static_cast<std::size_t>(width) * height * bands);
        std::size_t i = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int b = 0; b < bands; ++b) {
                    pixels[i++] = static_cast<Sample>(value(x, y, b));
                }
            }
        }
        const VipsBandFormat format = sizeof(Sample) == 1 ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT;
        Image image(vips_image_new_from_memory_copy(pixels.data(), pixels.size() * sizeof(Sample),
                                                    width, height, bands, format));
        EXPECT_TRUE(image);
        return image;
    }

    static Image solid(int width, int height, std::vector<double> colour) {
        return draw(width, height, static_cast<int>(colour.size()),
                    [&](int, int, int b) { return colour[b]; });
    }

    // A picture with detail everywhere, so that encoders cannot make it tiny.
    static Image photo(int width, int height, int bands = 3) {
        std::uint32_t seed = 12345;
        return draw(width, height, bands, [&](int x, int y, int b) {
            if (b == 3) {
                return 40.0 + (x + y) % 200; // varying transparency
            }
            seed = seed * 1664525u + 1013904223u;
            return std::fmod(x * 0.7 + y * 0.3 + b * 50, 200.0) + (seed >> 27);
        });
    }

    static Bytes encode(VipsImage* image, const std::string& format) {
        void* buffer = nullptr;
        std::size_t length = 0;
        const int rc =
            format == ".bmp"
                ? vips_magicksave_buffer(image, &buffer, &length, "format", "bmp", nullptr)
                : vips_image_write_to_buffer(image, format.c_str(), &buffer, &length, nullptr);
        EXPECT_EQ(rc, 0) << format << ": " << vips_error_buffer();
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        Bytes out(p, p + length);
        g_free(buffer);
        return out;
    }

    static Image decode(const Bytes& data) {
        Image image(vips_image_new_from_buffer(data.data(), data.size(), "", nullptr));
        EXPECT_TRUE(image) << vips_error_buffer();
        return image;
    }

    static std::vector<double> pixel(VipsImage* image, int x, int y) {
        double* values = nullptr;
        int n = 0;
        EXPECT_EQ(vips_getpoint(image, &values, &n, x, y, nullptr), 0);
        std::vector<double> out(values, values + n);
        g_free(values);
        return out;
    }

    static bool isPNG(const Bytes& data) {
        static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        return data.size() > 8 && std::equal(signature.begin(), signature.end(), data.begin());
    }
};

} // namespace

TEST(ImageCodecSignatureTest, IsJPEGNeedsAllThreeBytes) {
    const std::vector<std::pair<Bytes, bool>> cases{
        {{}, false},
        {{0xFF, 0xD8}, false},
        {{0xFF, 0xD8, 0xFF}, true},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, true},
        {{0xFF, 0xD8, 0xFE}, false},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, false},
    };
    for (const auto& [data, expected] : cases) {
        EXPECT_EQ(ImageCodec::isJPEG(data), expected) << data.size();
    }
}

TEST_F(ImageCodecTest, EveryClipboardFormatReadsAndConvertsToPNG) {
    const Image image = solid(64, 48, {200, 40, 30});
    for (const std::string format : {".png", ".jpg", ".tif", ".webp", ".heic", ".gif", ".bmp"}) {
        SCOPED_TRACE(format);
        const Bytes data = encode(image.get(), format);
        EXPECT_EQ(ImageCodec::info(data), (ImageCodec::Info{64, 48}));
        const auto png = ImageCodec::pngData(data);
        ASSERT_TRUE(png);
        EXPECT_TRUE(isPNG(*png));
        const Image back = decode(*png);
        EXPECT_EQ(vips_image_get_width(back.get()), 64);
        EXPECT_EQ(vips_image_get_height(back.get()), 48);
        const auto centre = pixel(back.get(), 32, 24);
        EXPECT_NEAR(centre.at(0), 200, 12);
        EXPECT_NEAR(centre.at(1), 40, 12);
        EXPECT_NEAR(centre.at(2), 30, 12);
    }
}

TEST_F(ImageCodecTest, MultiImageFilesGiveTheirFirstImage) {
    // Two 40 x 30 frames stacked: red above blue.
    const Image frames = draw(40, 60, 3, [](int, int y, int b) {
        return y < 30 ? (b == 0 ? 255 : 0) : (b == 2 ? 255 : 0);
    });
    vips_image_set_int(frames.get(), "page-height", 30);
    for (const std::string format : {".gif", ".tif"}) {
        SCOPED_TRACE(format);
        const Bytes data = encode(frames.get(), format);
        EXPECT_EQ(ImageCodec::info(data), (ImageCodec::Info{40, 30}));
        const auto png = ImageCodec::pngData(data);
        ASSERT_TRUE(png);
        const Image first = decode(*png);
        EXPECT_EQ(vips_image_get_height(first.get()), 30);
        const auto colour = pixel(first.get(), 20, 15);
        EXPECT_GT(colour.at(0), 200);
        EXPECT_LT(colour.at(2), 50);
    }
}

TEST_F(ImageCodecTest, BadBytesGiveAbsentFromEveryOperation) {
    const Bytes png = encode(photo(120, 90).get(), ".png");
    const Bytes jpeg = encode(photo(120, 90).get(), ".jpg");
    const std::string ppm = "P6\n2 2\n255\n" + std::string(12, '\x7f');
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"truncated png", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        // Formats a clipboard image never is, with decoders not meant for untrusted bytes.
        {"ppm", Bytes(ppm.begin(), ppm.end())},
        {"svg", Bytes(svg.begin(), svg.end())},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ImageCodec::pngData(data));
        EXPECT_FALSE(ImageCodec::thumbnail(data, 192));
        EXPECT_FALSE(ImageCodec::lowRes(data, 64));
        if (name.rfind("truncated", 0) != 0) { // a truncated file still has its header
            EXPECT_FALSE(ImageCodec::info(data));
        }
    }
    EXPECT_EQ(vips_error_buffer(), std::string());
}

TEST_F(ImageCodecTest, HugeImagesAreMeasuredButNeverDecoded) {
    // 108 megapixels in a few kilobytes.
    Image black;
    VipsImage* out = nullptr;
    ASSERT_EQ(vips_black(&out, 12000, 9000, nullptr), 0);
    black.reset(out);
    const Bytes bomb = encode(black.get(), ".png[bitdepth=1]");
    ASSERT_LT(bomb.size(), 100'000u);
    EXPECT_EQ(ImageCodec::info(bomb), (ImageCodec::Info{12000, 9000}));
    EXPECT_FALSE(ImageCodec::pngData(bomb));
    EXPECT_FALSE(ImageCodec::thumbnail(bomb, 192));
    EXPECT_FALSE(ImageCodec::lowRes(bomb, 640));
}

TEST_F(ImageCodecTest, ThumbnailIsUprightAndInfoIsAsStored) {
    // Stored 400 x 300 with a white block in its top-left corner, to be shown turned a quarter
    // clockwise: upright, the block is top-right and the picture 300 wide, 400 high.
    const Image stored =
        draw(400, 300, 3, [](int x, int y, int) { return x < 100 && y < 75 ? 255 : 0; });
    vips_image_set_int(stored.get(), "orientation", 6);
    const Bytes jpeg = encode(stored.get(), ".jpg");
    EXPECT_EQ(ImageCodec::info(jpeg), (ImageCodec::Info{400, 300}));

    const auto thumb = ImageCodec::thumbnail(jpeg, 192);
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(isPNG(*thumb));
    const Image upright = decode(*thumb);
    EXPECT_EQ(vips_image_get_width(upright.get()), 144);
    EXPECT_EQ(vips_image_get_height(upright.get()), 192);
    EXPECT_GT(pixel(upright.get(), 140, 4).at(0), 200);
    EXPECT_LT(pixel(upright.get(), 4, 4).at(0), 50);
    EXPECT_LT(pixel(upright.get(), 140, 187).at(0), 50);
}

TEST_F(ImageCodecTest, ThumbnailNeverEnlargesAndNeedsAPositiveSize) {
    const Bytes png = encode(photo(100, 50).get(), ".png");
    const auto thumb = ImageCodec::thumbnail(png, 192);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(ImageCodec::info(*thumb), (ImageCodec::Info{100, 50}));
    EXPECT_EQ(ImageCodec::info(*ImageCodec::thumbnail(png, 40)), (ImageCodec::Info{40, 20}));
    EXPECT_FALSE(ImageCodec::thumbnail(png, 0));
}

TEST_F(ImageCodecTest, SixteenBitImagesAreScaledToEightBits) {
    // Left half flat at 0x8000 and 0x2000 of 0xFFFF: 128 and 32 after scaling, 255 if merely
    // clipped. The right half is noise, so that the low-resolution version is smaller.
    std::uint32_t seed = 7;
    const Image deep = draw<std::uint16_t>(200, 100, 3, [&](int x, int, int b) {
        seed = seed * 1664525u + 1013904223u;
        return x < 100 ? (b == 0 ? 0x8000 : 0x2000) : seed >> 16;
    });
    deep->Type = VIPS_INTERPRETATION_RGB16;
    const Bytes png16 = encode(deep.get(), ".png");
    ASSERT_EQ(png16.at(24), 16); // bit depth in the header

    for (const auto& result : {ImageCodec::thumbnail(png16, 192), ImageCodec::lowRes(png16, 100)}) {
        ASSERT_TRUE(result);
        const Image eight = decode(*result);
        EXPECT_EQ(vips_image_get_format(eight.get()), VIPS_FORMAT_UCHAR);
        const auto colour = pixel(eight.get(), 10, 10);
        EXPECT_NEAR(colour.at(0), 128, 3);
        EXPECT_NEAR(colour.at(1), 32, 3);
    }
}

TEST_F(ImageCodecTest, LowResIsJPEGForOpaqueAndPNGForTransparentImages) {
    const Bytes opaque = encode(photo(1600, 1200).get(), ".jpg[Q=90]");
    const auto low = ImageCodec::lowRes(opaque, 640);
    ASSERT_TRUE(low);
    EXPECT_TRUE(ImageCodec::isJPEG(*low));
    EXPECT_LT(low->size(), opaque.size());
    EXPECT_EQ(ImageCodec::info(*low), (ImageCodec::Info{640, 480}));

    const Bytes transparent = encode(photo(1600, 1200, 4).get(), ".png");
    const auto lowAlpha = ImageCodec::lowRes(transparent, 640);
    ASSERT_TRUE(lowAlpha);
    EXPECT_TRUE(isPNG(*lowAlpha));
    EXPECT_EQ(ImageCodec::info(*lowAlpha), (ImageCodec::Info{640, 480}));
    EXPECT_EQ(vips_image_get_bands(decode(*lowAlpha).get()), 4);
}

TEST_F(ImageCodecTest, LowResIsAbsentWhenItWouldNotBeSmaller) {
    // Already small and coarsely compressed: re-encoding at a higher quality only grows it.
    const Bytes small = encode(photo(300, 200).get(), ".jpg[Q=20]");
    EXPECT_FALSE(ImageCodec::lowRes(small, 640));
}

TEST_F(ImageCodecTest, WorksFromManyThreadsAtOnce) {
    std::vector<Bytes> inputs;
    for (int i = 1; i <= 4; ++i) {
        inputs.push_back(encode(photo(100 * i, 80).get(), ".png"));
    }
    std::vector<std::optional<ImageCodec::Info>> sizes(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                const auto thumb = ImageCodec::thumbnail(inputs[i], 50);
                sizes[i] = thumb ? ImageCodec::info(*thumb) : std::nullopt;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sizes[0], (ImageCodec::Info{50, 40}));
    EXPECT_EQ(sizes[1], (ImageCodec::Info{50, 20}));
    EXPECT_EQ(sizes[2], (ImageCodec::Info{50, 13}));
    EXPECT_EQ(sizes[3], (ImageCodec::Info{50, 10}));
}

// Only regular files are read: a named pipe with no writer, or one whose writer stalls, would
// hold the reader for good, and a device may never end.
TEST_F(ImageCodecTest, FileThumbnailsOfSpecialFilesAreNoneAndNeverWait) {
    const test::TempDir dir;
    const std::filesystem::path lonely = dir / "lonely.png";
    const std::filesystem::path stalled = dir / "stalled.png";
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
    // A writer that sends the start of a PNG and then nothing more.
    const int writer = ::open(stalled.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const unsigned char start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_EQ(::write(writer, start, sizeof start), static_cast<ssize_t>(sizeof start));
    const std::filesystem::path socketFile = dir / "socket.png";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::filesystem::path cases[] = {lonely, stalled, socketFile, "/dev/zero", dir.path()};
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (const auto& file : cases) {
        SCOPED_TRACE(file.string());
        auto made = std::async(std::launch::async,
                               [&] { return ImageCodec::fileThumbnail(file, 128, later); });
        if (made.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the stuck reader go before failing: a writer appears, and the one there ends.
            const int unblock = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ::close(writer);
            ::close(unblock);
            made.wait();
            FAIL() << "the thumbnail waited on a special file";
        }
        EXPECT_EQ(made.get(), std::nullopt);
    }
    ::close(writer);
    ::close(listener);
}

TEST_F(ImageCodecTest, FileThumbnailsOfImagesAndDocuments) {
    const test::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& contents) {
        test::writeFile(dir / name, contents);
        return dir / name;
    };
    const auto bytes = [](const Bytes& data) { return std::string(data.begin(), data.end()); };
    const std::string pdf = "%PDF-1.4\n"
                            "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] "
                            "/Contents 4 0 R >> endobj\n"
                            "4 0 obj << /Length 27 >> stream\n1 0 0 rg 0 0 200 100 re f\n"
                            "endstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    struct Case {
        std::filesystem::path file;
        std::optional<ImageCodec::Info> size; // absent: no thumbnail
    };
    const Case cases[] = {
        {write("photo.jpg", bytes(encode(photo(400, 200).get(), ".jpg"))), {{128, 64}}},
        {write("large.jpg", bytes(encode(photo(1200, 500).get(), ".jpg"))), {{128, 53}}},
        {write("shot [1].png", bytes(encode(photo(100, 300).get(), ".png"))), {{43, 128}}},
        {write("small.webp", bytes(encode(photo(40, 20).get(), ".webp"))), {{40, 20}}},
        {write("page.pdf", pdf), {{128, 64}}},
        {write("logo.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='100'>"
                           "<rect width='400' height='100' fill='red'/></svg>"),
         {{128, 32}}},
        {write("notes.txt", "plain words"), std::nullopt},
        {write("picture.bmp", bytes(encode(photo(40, 20).get(), ".bmp"))), std::nullopt},
        {dir / "missing.png", std::nullopt},
    };
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const auto png = ImageCodec::fileThumbnail(c.file, 128, later);
        ASSERT_EQ(png.has_value(), c.size.has_value());
        if (png) {
            EXPECT_TRUE(isPNG(*png));
            EXPECT_EQ(ImageCodec::info(*png), c.size);
        }
    }
    EXPECT_EQ(ImageCodec::fileThumbnail(cases[0].file, 128, std::chrono::steady_clock::now()),
              std::nullopt)
        << "no time left";
}

// The image library's first start, on a thread of the caller's, must not change the
// environment: another thread (the GUI's) may be reading it. Run alone (as ctest runs each
// test) this is the process's first start of the library.
TEST(ImageCodecStart, LeavesTheEnvironmentAlone) {
    char** const before = environ;
    std::size_t variables = 0;
    for (char** e = environ; *e != nullptr; ++e) {
        ++variables;
    }
    const Bytes notAnImage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    std::thread([&] { EXPECT_FALSE(ImageCodec::info(notAnImage)); }).join();
    EXPECT_EQ(environ, before);
    std::size_t after = 0;
    for (char** e = environ; *e != nullptr; ++e) {
        ++after;
    }
    EXPECT_EQ(after, variables);
    EXPECT_NE(std::getenv("VIPSHOME"), nullptr);
}
