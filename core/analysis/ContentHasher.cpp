/*
 * Computes a SHA-256 identity for a clip through OpenSSL's EVP interface and renders digests as
 * lowercase hex. hash feeds the kind tag first and then that kind's payload bytes, so identical
 * bytes held as text and as an image get different digests; the context is owned by a unique_ptr,
 * so it is freed on every return and every throw.
 */
#include "core/analysis/ContentHasher.hpp"

#include <openssl/evp.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace hollowmere::ContentHasher {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string_view tag(ClipKind kind) {
    switch (kind) {
    case ClipKind::text:
        return "t:";
    case ClipKind::image:
        return "i:";
    case ClipKind::file:
        return "f:";
    }
    // Reached only for a value outside the enumerators, which then hashes like text.
    return "t:";
}

} // namespace

Bytes hash(const ClipPayload& payload) {
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) {
        throw std::bad_alloc();
    }
    const auto update = [&](const void* data, std::size_t size) {
        if (size > 0 && EVP_DigestUpdate(context.get(), data, size) != 1) {
            throw std::runtime_error("SHA-256 update failed");
        }
    };
    if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 initialisation failed");
    }
    const std::string_view kindTag = tag(payload.kind);
    update(kindTag.data(), kindTag.size());
    // An image hashes only its png and every other kind only its text; an absent payload leaves
    // just the tag hashed.
    if (payload.kind == ClipKind::image) {
        if (payload.png) {
            update(payload.png->data(), payload.png->size());
        }
    } else if (payload.text) {
        update(payload.text->data(), payload.text->size());
    }

    // Sized for the largest digest OpenSSL can produce, then cut to the length it reports, 32
    // bytes for SHA-256.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 finalisation failed");
    }
    digest.resize(length);
    return digest;
}

std::string hex(const Bytes& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (const std::uint8_t byte : data) {
        // High nibble first: 0xA7 becomes "a7".
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

} // namespace hollowmere::ContentHasher
