#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace hollowmere {

inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> void hashCombineValue(std::size_t& seed, const T& value) {
    hashCombine(seed, std::hash<T>{}(value));
}

// An absent optional hashes as its own marker, distinct from the hash of any present value's
// contribution because presence is mixed in first.
template <typename T> void hashCombineValue(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value() ? 1u : 0x5bd1e995u);
    if (value) {
        hashCombineValue(seed, *value);
    }
}

} // namespace hollowmere
