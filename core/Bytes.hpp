#pragma once

#include <cstdint>
#include <vector>

namespace hollowmere {

// Raw bytes as they travel between the clipboard, the store and the codecs.
using Bytes = std::vector<std::uint8_t>;

} // namespace hollowmere
