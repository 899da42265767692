/*
 * Folds every field of the item into one seed, one after another in declaration order, so two
 * items that compare equal under the defaulted operator== always get the same hash.
 */
#include "core/store/ClipItem.hpp"

#include "core/HashCombine.hpp"

std::size_t std::hash<hollowmere::ClipItem>::operator()(
    const hollowmere::ClipItem& item) const noexcept {
    using hollowmere::hashCombineValue;
    std::size_t seed = 0;
    hashCombineValue(seed, item.id);
    // The kind goes in as its raw integer, since the enum itself has no hash.
    hashCombineValue(seed, hollowmere::rawValue(item.kind));
    hashCombineValue(seed, item.preview);
    hashCombineValue(seed, item.lineCount);
    hashCombineValue(seed, item.thumbnail);
    hashCombineValue(seed, item.width);
    hashCombineValue(seed, item.height);
    hashCombineValue(seed, item.byteSize);
    hashCombineValue(seed, item.sourceBundleID);
    hashCombineValue(seed, item.createdAt);
    hashCombineValue(seed, item.lastUsedAt);
    hashCombineValue(seed, item.copyCount);
    hashCombineValue(seed, item.pinned);
    // Names are folded one by one in order, so the same names in another order give a different
    // hash.
    for (const auto& name : item.fileNames) {
        hashCombineValue(seed, name);
    }
    return seed;
}
