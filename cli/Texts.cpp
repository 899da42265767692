#include "cli/Texts.hpp"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

#ifndef HOLLOWMERE_LOCALEDIR
#define HOLLOWMERE_LOCALEDIR "/usr/share/locale"
#endif

namespace hollowmere::CliTexts {

void setUp() {
    // LC_MESSAGES alone: LC_NUMERIC and LC_TIME would change the figures and dates printed.
    std::setlocale(LC_MESSAGES, "");
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "locale";
    const bool inBuildTree = !error && fs::is_directory(beside, error);
    bindtextdomain(domain, inBuildTree ? beside.c_str() : HOLLOWMERE_LOCALEDIR);
    // The translations are UTF-8, whatever the character type of the C locale says.
    bind_textdomain_codeset(domain, "UTF-8");
}

const char* tr(const char* text) {
    return dgettext(domain, text);
}

const char* trn(const char* one, const char* many, std::int64_t n) {
    // ngettext takes an unsigned long; the counts here are never negative.
    return dngettext(domain, one, many, static_cast<unsigned long>(n < 0 ? 0 : n));
}

std::string arg(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < args.size()) {
                out += *(args.begin() + index);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace hollowmere::CliTexts
