/*
 * Maps file-name extensions to MIME types, and MIME types to coarse categories, through GIO's
 * content-type functions over the shared MIME database. typeForExtension guesses from a made-up
 * file name alone and, only when that guess is uncertain, prefers a built-in table of source-code
 * extensions. category tests a type against ordered lists and returns at the first match; most
 * tests use g_content_type_is_a, so a type also matches through subclasses and aliases, while
 * archives need an exact match.
 */
#include "core/analysis/FileTypes.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <utility>

namespace hollowmere::FileTypes {

namespace {

// Releases the string g_content_type_guess returns, which the caller owns.
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

// Source-code extensions the database does not know, or maps only with an uncertain guess
// (".ts" clashes with MPEG transport streams and Qt translations); used only in that case, so a
// database that knows better wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> sourceExtensions{{
    {"ts", "text/x-typescript"},
    {"tsx", "text/x-typescript"},
    {"cts", "text/x-typescript"},
    {"jsx", "application/javascript"},
    {"cjs", "application/javascript"},
    {"bash", "application/x-shellscript"},
    {"zsh", "application/x-shellscript"},
    {"swift", "text/x-swift"},
    {"kts", "text/x-kotlin"},
    {"jl", "text/x-julia"},
    {"vue", "text/x-vue"},
    {"less", "text/x-less"},
    {"ipp", "text/x-c++src"},
    {"inl", "text/x-c++src"},
    {"tcc", "text/x-c++src"},
    {"pyw", "text/x-python"},
}};

// Tested before every other list, so a launcher or AppImage counts as an app even if it also falls
// under a type a later test would match.
constexpr std::array appTypes{"application/x-desktop", "application/vnd.appimage"};

// Exact types (with their aliases), not subclasses: office documents and e-books are zip
// files underneath and must not count as archives.
constexpr std::array archiveTypes{
    "application/zip",
    "application/x-tar",
    "application/gzip",
    "application/x-compressed-tar",
    "application/x-bzip",
    "application/x-bzip2",
    "application/x-bzip-compressed-tar",
    "application/x-bzip2-compressed-tar",
    "application/x-xz",
    "application/x-xz-compressed-tar",
    "application/zstd",
    "application/x-zstd-compressed-tar",
    "application/x-7z-compressed",
    "application/vnd.rar",
    "application/x-lzma",
    "application/x-lzma-compressed-tar",
    "application/x-lzip",
    "application/x-lzip-compressed-tar",
    "application/x-lz4",
    "application/x-lz4-compressed-tar",
    "application/x-lzop",
    "application/x-lrzip",
    "application/x-compress",
    "application/x-tarz",
    "application/x-cpio",
    "application/x-cpio-compressed",
    "application/x-java-archive",
    "application/x-rpm",
    "application/vnd.debian.binary-package",
    "application/vnd.ms-cab-compressed",
    "application/x-lha",
    "application/x-arj",
    "application/x-ace",
    "application/x-stuffit",
    "application/x-xar",
};

// These and their subclasses (C++, Java, C# and others derive from C in the database).
constexpr std::array sourceCodeTypes{
    "text/x-csrc",
    "text/x-chdr",
    "text/x-c++src",
    "text/x-c++hdr",
    "text/x-objcsrc",
    "text/x-objc++src",
    "text/x-csharp",
    "text/x-java",
    "text/x-python",
    "text/x-python3",
    "application/javascript",
    "application/ecmascript",
    "text/x-typescript",
    "application/x-typescript",
    "text/x-go",
    "text/rust",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "application/x-awk",
    "application/x-m4",
    "application/sql",
    "text/tcl",
    "text/x-lua",
    "text/x-kotlin",
    "text/x-scala",
    "text/x-groovy",
    "text/x-gradle",
    "text/x-swift",
    "text/x-dart",
    "text/x-julia",
    "text/x-haskell",
    "text/x-literate-haskell",
    "text/x-ocaml",
    "text/x-erlang",
    "text/x-elixir",
    "text/x-crystal",
    "text/x-common-lisp",
    "text/x-emacs-lisp",
    "text/x-scheme",
    "text/x-fortran",
    "text/x-pascal",
    "text/x-adasrc",
    "text/x-cobol",
    "text/x-dsrc",
    "text/x-vala",
    "text/x-genie",
    "text/x-eiffel",
    "text/x-matlab",
    "text/x-modelica",
    "text/x-opencl-src",
    "text/x-idl",
    "text/x-verilog",
    "text/x-svsrc",
    "text/x-svhdr",
    "text/x-vhdl",
    "text/x-makefile",
    "text/x-cmake",
    "text/x-meson",
    "text/x-qml",
    "text/vbscript",
    "text/css",
    "text/x-scss",
    "text/x-sass",
    "text/x-less",
    "text/x-vue",
};

// JSON derives from JavaScript in the database, but it is data: it counts as text.
constexpr const char* jsonType = "application/json";

// Matched with isAnyOf, so types derived from these count as presentations too; the same holds for
// the spreadsheet and word-processing lists.
constexpr std::array presentationTypes{
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "application/vnd.openxmlformats-officedocument.presentationml.template",
    "application/vnd.oasis.opendocument.presentation",
    "application/vnd.oasis.opendocument.presentation-template",
    "application/vnd.sun.xml.impress",
    "application/vnd.apple.keynote",
};

constexpr std::array spreadsheetTypes{
    "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.spreadsheet-template",
    "application/vnd.sun.xml.calc",
    "application/vnd.apple.numbers",
    "application/x-gnumeric",
};

// Word-processing documents are documents to a user even though they are neither
// presentations, spreadsheets nor text.
constexpr std::array wordProcessingTypes{
    "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.text-template",
    "application/vnd.sun.xml.writer",
    "application/vnd.apple.pages",
};

bool isA(const std::string& type, const char* base) {
    return g_content_type_is_a(type.c_str(), base) != FALSE;
}

// Stops at the first entry the type falls under.
template <std::size_t N>
bool isAnyOf(const std::string& type, const std::array<const char*, N>& list) {
    for (const char* base : list) {
        if (isA(type, base)) {
            return true;
        }
    }
    return false;
}

// Unlike isAnyOf, a type merely derived from a listed one does not match, so a zip-based document
// fails against the zip entry.
template <std::size_t N>
bool equalsAnyOf(const std::string& type, const std::array<const char*, N>& list) {
    for (const char* other : list) {
        if (g_content_type_equals(type.c_str(), other)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> typeForExtension(std::string_view extension) {
    // An embedded NUL would end the C string GIO reads early, so the name guessed from would
    // differ from the extension asked about.
    if (extension.empty() || extension.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The stem is arbitrary: only the extension may decide the type.
    const std::string name = "x." + std::string(extension);
    // No content is passed, so the guess rests on the name alone, and uncertain reports whether
    // the database was sure of it.
    gboolean uncertain = FALSE;
    const std::unique_ptr<gchar, GFree> guessed(
        g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    // The table is consulted only when the database is unsure and is matched case-sensitively, so
    // the extension must already be lowercase: an uncertain "ts" returns "text/x-typescript",
    // while a certain guess is never overridden.
    if (uncertain) {
        for (const auto& [known, type] : sourceExtensions) {
            if (known == extension) {
                return std::string(type);
            }
        }
    }
    // An uncertain guess is still returned when it names a known type; only an unknown type, or no
    // string at all, gives absent.
    if (!guessed || (uncertain && g_content_type_is_unknown(guessed.get()))) {
        return std::nullopt;
    }
    return std::string(guessed.get());
}

// Order settles overlaps: a type that falls under several lists gets the earliest category tested
// here.
Category category(const std::string& type) {
    if (isAnyOf(type, appTypes)) {
        return Category::app;
    }
    if (isA(type, "image/*")) {
        return Category::image;
    }
    if (isA(type, "video/*")) {
        return Category::video;
    }
    if (isA(type, "audio/*")) {
        return Category::audio;
    }
    if (isA(type, "application/pdf")) {
        return Category::pdf;
    }
    if (equalsAnyOf(type, archiveTypes)) {
        return Category::archive;
    }
    // A JSON type is refused here even though it falls under the JavaScript entry, and goes on to
    // the document test.
    if (isAnyOf(type, sourceCodeTypes) && !isA(type, jsonType)) {
        return Category::sourceCode;
    }
    // Any type deriving from text/plain counts as a document, which catches plain-text formats
    // that no list names.
    if (isAnyOf(type, presentationTypes) || isAnyOf(type, spreadsheetTypes) ||
        isAnyOf(type, wordProcessingTypes) || isA(type, "text/plain")) {
        return Category::document;
    }
    return Category::none;
}

} // namespace hollowmere::FileTypes
