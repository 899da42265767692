#pragma once

#include "core/store/BlobStore.hpp"
#include "core/store/FileCopyPolicy.hpp"
#include "core/store/StoredCopy.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace hollowmere::FileCopies {

// Copies the items to files/<UUID>/<i>/<name> when their total size is within the policy.
std::optional<StoredCopy> make(const std::vector<std::filesystem::path>& urls,
                               const FileCopyPolicy& policy, const BlobStore& blobs);

// Total size (symbolic links not followed); absent above `limit` or when unmeasurable.
std::optional<std::int64_t> totalSize(const std::vector<std::filesystem::path>& urls,
                                      std::int64_t limit);

// Where each original's copy lies (none when the copy's path leaves the blob folder); no disk
// access.
std::vector<std::filesystem::path> urls(const StoredCopy& copy,
                                        const std::vector<std::filesystem::path>& originals,
                                        const BlobStore& blobs);

} // namespace hollowmere::FileCopies
