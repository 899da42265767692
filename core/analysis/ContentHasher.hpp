#pragma once

#include "core/Bytes.hpp"
#include "core/store/ClipPayload.hpp"

#include <string>

namespace hollowmere::ContentHasher {

// SHA-256 of a kind tag ("t:", "i:", "f:") followed by the text (text, file) or png (image).
// Throws only when the crypto library itself fails (out of memory).
Bytes hash(const ClipPayload& payload);

// Lowercase hexadecimal, two digits per byte.
std::string hex(const Bytes& data);

} // namespace hollowmere::ContentHasher
