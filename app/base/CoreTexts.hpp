#pragma once

#include "core/store/ClipItem.hpp"

#include <QString>

#include <string_view>

namespace hollowmere {

// The user's words for the labels the core names things by (the search modes' names, the type
// filters' labels): the core keeps no translations, so its English labels are looked up here.
// A label with no translation ("PNG", ".docx") is shown as it is.
QString coreText(std::string_view label);

// What a list of entries shows for one: its preview, with what the history words in English
// worded in the user's language (an image's "Image 640×480", a file entry's "hosts + 1 more").
QString previewText(const ClipItem& item);

} // namespace hollowmere
