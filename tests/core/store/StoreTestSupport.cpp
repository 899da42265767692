/*
 * Helpers shared by the store tests. StoreFixture keeps a temporary directory and a HistoryStore
 * opened on it, and offers ways to add entries and to read single values straight from the
 * database. Free functions build PNG images with libvips, list a directory tree, and read
 * permission bits.
 */
#include "core/store/StoreTestSupport.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

namespace hollowmere::test {

StoreFixture::StoreFixture() {
    reopen();
}

void StoreFixture::reopen() {
    // The old store is destroyed first, so two stores never hold the same directory at the same
    // time.
    store_.reset();
    store_ = std::make_unique<HistoryStore>(dir_.path());
}

HistoryStore::InsertResult StoreFixture::addText(const std::string& text, std::int64_t now) {
    return store_->insertOrTouch(ClipPayload::fromText(text), std::nullopt, now);
}

HistoryStore::InsertResult StoreFixture::addImage(const Bytes& png, std::int64_t now) {
    // An image payload carries only the PNG bytes; every other form is empty.
    ClipPayload payload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, png,
                        std::nullopt, std::nullopt, std::nullopt);
    return store_->insertOrTouch(payload, std::nullopt, now);
}

std::int64_t StoreFixture::scalar(const std::string& sql, const std::vector<SQLValue>& params) {
    // -1 stands for no row or NULL, which lets tests compare the result directly with counts.
    return db().scalarInt(sql, params).value_or(-1);
}

std::string StoreFixture::textOf(const std::string& sql, const std::vector<SQLValue>& params) {
    auto statement = db().prepare(sql);
    statement.bind(params);
    // "<no row>" and "<null>" are kept apart so a test can tell a missing row from a NULL value.
    if (!statement.step()) {
        return "<no row>";
    }
    return statement.text(0).value_or("<null>");
}

namespace {

Bytes encodePng(std::vector<std::uint8_t>& pixels, int width, int height, int bands) {
    if (VIPS_INIT("core_tests") != 0) {
        throw std::runtime_error("vips init failed");
    }
    // libvips wraps the pixel buffer without copying it, so the buffer must outlive the image, and
    // it does, because the image is released inside this function.
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height,
                                                  bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        throw std::runtime_error("vips image failed");
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    const int rc = vips_pngsave_buffer(image, &buffer, &length, "compression", 1, nullptr);
    // The image is released before the result is checked, so it is freed on failure too.
    g_object_unref(image);
    if (rc != 0) {
        throw std::runtime_error("png encoding failed");
    }
    // The encoded bytes are copied out and the buffer that libvips allocated is freed with g_free.
    Bytes png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return png;
}

} // namespace

Bytes makePng(int width, int height, bool alpha, unsigned seed) {
    const int bands = alpha ? 4 : 3;
    // Width times height times bands bytes; for example, 300 by 200 with alpha is 240,000 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands);
    std::mt19937 random(seed);
    for (auto& p : pixels) {
        // Only the low byte of each 32-bit draw is kept, and the same seed always gives the same
        // image.
        p = static_cast<std::uint8_t>(random());
    }
    return encodePng(pixels, width, height, bands);
}

Bytes makeSolidPng(int width, int height) {
    // A uniform mid-grey RGB image.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0x80);
    return encodePng(pixels, width, height, 3);
}

std::vector<std::string> listTree(const std::filesystem::path& root) {
    std::vector<std::string> entries;
    std::error_code ec;
    // The error_code form makes a missing root give an empty list instead of throwing, and the
    // walk stops at its first error.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Generic paths use forward slashes, and sorting makes the list independent of directory
        // order.
        entries.push_back(std::filesystem::relative(it->path(), root).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    // lstat reads a symlink's own mode, not its target's.
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return st.st_mode & 07777;
}

} // namespace hollowmere::test
