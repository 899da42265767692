#pragma once

#include "core/Bytes.hpp"

#include <optional>

class QImage;

namespace hollowmere {

// `image` as the bytes of a PNG file; nothing for a null image or one Qt cannot write.
std::optional<Bytes> pngBytes(const QImage& image);

} // namespace hollowmere
