#pragma once

#include <optional>
#include <string>
#include <string_view>

// File-name extensions to content types, through the freedesktop.org shared MIME database.
namespace hollowmere::FileTypes {

enum class Category { none, app, image, video, audio, pdf, archive, sourceCode, document };

// The MIME type known for a lowercased file-name extension (without the dot), or absent when
// neither the database nor the built-in list of source-code extensions it lacks knows one.
std::optional<std::string> typeForExtension(std::string_view extension);

// The first category the type belongs to, in this order: app (desktop launchers and AppImages),
// image, video, audio, pdf, archive, source code, document (presentations, spreadsheets,
// word-processing documents and text).
Category category(const std::string& type);

} // namespace hollowmere::FileTypes
