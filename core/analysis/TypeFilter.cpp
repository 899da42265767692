#include "core/analysis/TypeFilter.hpp"

#include "core/analysis/FileTypes.hpp"
#include "core/analysis/Unicode.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace hollowmere {

namespace {

struct Row {
    const char* keyword; // null for the text filter
    const char* label;
    std::initializer_list<std::string_view> aliases;
};

const std::array<Row, 12>& table() {
    static const std::array<Row, 12> rows{{
        {"image",
         "Images",
         {"image", "images", "img", "picture", "pictures", "photo", "photos", "pic"}},
        {"video", "Videos", {"video", "videos", "movie", "movies"}},
        {"audio", "Audio", {"audio", "sound", "sounds", "music"}},
        {"file", "Files", {"file", "files"}},
        {"folder", "Folders", {"folder", "folders", "dir"}},
        {"app", "Apps", {"app", "apps", "application", "applications"}},
        {"archive", "Archives", {"archive", "archives", "zip"}},
        {"document", "Documents", {"doc", "docs", "document", "documents"}},
        {"link", "Links", {"link", "links", "url", "urls"}},
        {"color", "Colours", {"color", "colors", "colour", "colours"}},
        {"code", "Code", {"code"}},
        {nullptr, "Text", {"text"}},
    }};
    return rows;
}

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<TypeFilter> lookUp(const std::string& word) {
    // Not a kind of content but the user's own choice; no file type is named so.
    if (word == "pin" || word == "pins" || word == "pinned") {
        return TypeFilter{std::nullopt, "Pinned", true};
    }
    for (const Row& row : table()) {
        if (std::find(row.aliases.begin(), row.aliases.end(), word) != row.aliases.end()) {
            return TypeFilter{row.keyword ? std::optional<std::string>(row.keyword) : std::nullopt,
                              row.label};
        }
    }
    // Numbers before a colon ("1: first point", "10:30") are far more often text than
    // manual-page sections, so an all-digit word is never taken as an extension.
    if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (FileTypes::typeForExtension(word)) {
        return TypeFilter{word, "." + word};
    }
    return std::nullopt;
}

} // namespace

TypeFilter::ParseResult TypeFilter::parse(std::string_view query) {
    const ParseResult none{std::nullopt, std::string(query)};
    const std::string_view start = Unicode::trimLeadingWhitespaceAndNewlines(query);
    const auto colon = start.find(':');
    if (colon == std::string_view::npos) {
        return none;
    }
    const std::string_view written = start.substr(0, colon);
    const std::string_view candidateRest = start.substr(colon + 1);
    if (written.empty() || !std::all_of(written.begin(), written.end(), isASCIIAlphanumeric)) {
        return none;
    }
    // "https://..." and "file:///..." are addresses, not filters.
    if (candidateRest.starts_with('/')) {
        return none;
    }
    auto filter = lookUp(Unicode::asciiLowercased(written));
    if (!filter) {
        return none;
    }
    return {std::move(filter), std::string(Unicode::trimWhitespace(candidateRest))};
}

std::string TypeFilter::sqlCondition() const {
    if (pinned) {
        return "EXISTS (SELECT 1 FROM pins p WHERE p.item_id = i.id)";
    }
    if (!keyword) {
        return "i.kind = 0";
    }
    return "(' ' || coalesce(i.keywords, '') || ' ') LIKE ?";
}

std::vector<SQLValue> TypeFilter::sqlArguments() const {
    if (!keyword) {
        return {};
    }
    // The keyword is ASCII letters and digits only, so it holds no LIKE wildcard.
    return {SQLValue::text("% " + *keyword + " %")};
}

} // namespace hollowmere
