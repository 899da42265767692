/*
 * Builds entry payloads and turns a file entry's text back into paths. files joins the paths into
 * the text field with line feeds, fileURLs splits that text again, and usableFileURLs pairs each
 * resulting path with the kept copy at the same index in copiedFileURLs. A file entry therefore
 * carries its paths only in `text`; any other kind, or a missing text, yields no paths.
 */
#include "core/store/ClipPayload.hpp"

#include <system_error>

namespace hollowmere {

namespace {

// Follows symbolic links, so a link whose target is gone counts as missing; any filesystem error
// also reads as missing.
bool existsFollowingLinks(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

ClipPayload::ClipPayload(ClipKind kind, std::optional<std::string> text,
                         std::optional<Bytes> rtf, std::optional<Bytes> html,
                         std::optional<Bytes> png, std::optional<std::int64_t> width,
                         std::optional<std::int64_t> height, std::optional<Bytes> thumbnail)
    : kind(kind), text(std::move(text)), rtf(std::move(rtf)), html(std::move(html)),
      png(std::move(png)), width(width), height(height), thumbnail(std::move(thumbnail)) {}

ClipPayload ClipPayload::fromText(std::string text, std::optional<Bytes> rtf,
                                  std::optional<Bytes> html) {
    return ClipPayload(ClipKind::text, std::move(text), std::move(rtf), std::move(html),
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

ClipPayload ClipPayload::files(const std::vector<std::filesystem::path>& urls,
                               std::optional<Bytes> thumbnail, std::optional<StoredCopy> copy) {
    std::string joined;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += urls[i].native();
    }
    ClipPayload payload(ClipKind::file, std::move(joined), std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::move(thumbnail));
    payload.copy = std::move(copy);
    return payload;
}

std::vector<std::filesystem::path> ClipPayload::fileURLs() const {
    std::vector<std::filesystem::path> urls;
    if (kind != ClipKind::file || !text) {
        return urls;
    }
    std::string_view rest = *text;
    // For "a\n\nb" the pieces are "a", "" and "b", giving two paths; for "a\n" the loop ends once
    // the rest is empty, giving one.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto piece = rest.substr(0, end);
        if (!piece.empty()) {
            urls.emplace_back(std::string(piece));
        }
        // The last piece has no line feed after it, so nothing is left to strip.
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return urls;
}

std::vector<std::filesystem::path> ClipPayload::usableFileURLs() const {
    std::vector<std::filesystem::path> usable;
    const auto originals = fileURLs();
    // The copy is matched by index among the non-empty paths; a path found neither as original nor
    // as copy is dropped, so the result can be shorter than fileURLs.
    for (std::size_t i = 0; i < originals.size(); ++i) {
        if (existsFollowingLinks(originals[i])) {
            usable.push_back(originals[i]);
        } else if (i < copiedFileURLs.size() && existsFollowingLinks(copiedFileURLs[i])) {
            usable.push_back(copiedFileURLs[i]);
        }
    }
    return usable;
}

} // namespace hollowmere
