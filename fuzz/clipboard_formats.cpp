// What other programs put on the clipboard: file lists in both forms, and plain text. The
// first byte picks the file-list form; the rest is the data.

#include "FuzzCheck.hpp"

#include "app/capture/ClipboardFormats.hpp"
#include "core/analysis/Unicode.hpp"
#include "core/store/ClipPayload.hpp"

#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const QString type = (data[0] & 1) ? QStringLiteral("x-special/gnome-copied-files")
                                       : QStringLiteral("text/uri-list");
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));

    if (const auto paths = ClipboardFormats::parseFileList(type, bytes)) {
        FUZZ_CHECK(!paths->empty());
        for (const auto& path : *paths) {
            // Absolute and normal: no "." or ".." left to climb out of where it points.
            FUZZ_CHECK(path.is_absolute());
            FUZZ_CHECK(path == path.lexically_normal() ||
                       path == path.lexically_normal().parent_path());
            for (const auto& part : path) {
                FUZZ_CHECK(part != "." && part != "..");
            }
            FUZZ_CHECK(path == "/" || path.native().back() != '/');
            FUZZ_CHECK(path.native().find('\0') == std::string::npos);
        }
        // The history keeps the list one path a line: it must read back as the same paths.
        FUZZ_CHECK(ClipPayload::files(*paths, std::nullopt, std::nullopt).fileURLs() == *paths);
    }

    const std::string text = ClipboardFormats::decodeText(bytes);
    FUZZ_CHECK(Unicode::isValidUTF8(text));
    FUZZ_CHECK(text.empty() || text.back() != '\0');
    if (Unicode::isValidUTF8(std::string_view(bytes.constData(), bytes.size()))) {
        // Valid text comes through unchanged, less trailing NULs.
        FUZZ_CHECK(std::string_view(bytes.constData(), bytes.size()).starts_with(text));
    }
    if (ClipboardFormats::looksLikeLinkOrPath(text)) {
        FUZZ_CHECK(!ClipboardFormats::isBlank(text));
    }
    return 0;
}
