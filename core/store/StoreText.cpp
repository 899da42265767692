/*
 * Decodes UTF-8 one unit at a time with utf8proc and feeds the code points to a grapheme-break
 * walker, to cut, trim and count text by user-perceived characters; also splits
 * line-feed-separated path lists into file names. An invalid byte becomes a one-byte unit with
 * code point -1, which always starts a cluster and is never whitespace.
 */
#include "core/store/StoreText.hpp"

#include <utf8proc.h>

namespace hollowmere::StoreText {

namespace {

// One decoded unit: a code point, or -1 for a byte that starts no valid sequence.
struct Unit {
    utf8proc_int32_t codepoint;
    std::size_t length;
};

Unit decodeAt(std::string_view text, std::size_t pos) {
    utf8proc_int32_t cp = -1;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
    // utf8proc_iterate returns a negative error for an invalid or truncated sequence; the unit is
    // then the single byte at pos, so every scan still advances.
    const auto n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0 || cp < 0) {
        return Unit{-1, 1};
    }
    return Unit{cp, static_cast<std::size_t>(n)};
}

// Walks the grapheme-cluster boundaries of a text: each call to next() tells whether a cluster
// starts at the unit just decoded.
class BoundaryWalker {
  public:
    bool startsCluster(utf8proc_int32_t cp) {
        bool boundary = true;
        // The first unit, an invalid byte and the unit after one each start a cluster with fresh
        // break state, since the stateful rule needs two valid neighbours.
        if (cp < 0 || previous_ < 0) {
            state_ = 0;
        } else {
            boundary = utf8proc_grapheme_break_stateful(previous_, cp, &state_);
        }
        previous_ = cp;
        return boundary;
    }

  private:
    utf8proc_int32_t previous_ = -1;
    utf8proc_int32_t state_ = 0;
};

bool isWhitespace(utf8proc_int32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) {
        return true;
    }
    if (cp < 0) {
        return false;
    }
    const auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

} // namespace

std::string_view prefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    BoundaryWalker walker;
    std::size_t lastBoundary = 0;
    std::size_t pos = 0;
    // Going up to and including maxBytes lets a cluster that starts exactly at maxBytes allow the
    // full-length prefix; e.g. "héllo" with maxBytes 2 finds boundaries at 0 and 1, stops at 3,
    // and gives "h".
    while (pos <= maxBytes && pos < text.size()) {
        const Unit unit = decodeAt(text, pos);
        if (walker.startsCluster(unit.codepoint)) {
            lastBoundary = pos;
        }
        pos += unit.length;
    }
    return text.substr(0, lastBoundary);
}

std::string_view trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Unit unit = decodeAt(text, pos);
        // Invalid bytes count as content, so they stay inside the trimmed range.
        if (!isWhitespace(unit.codepoint)) {
            if (!seenContent) {
                begin = pos;
                seenContent = true;
            }
            end = pos + unit.length;
        }
        pos += unit.length;
    }
    return seenContent ? text.substr(begin, end - begin) : std::string_view{};
}

std::size_t characterCount(std::string_view text, std::size_t stopAt) {
    BoundaryWalker walker;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Unit unit = decodeAt(text, pos);
        if (walker.startsCluster(unit.codepoint)) {
            // Counting the cluster that starts here; stop once that passes the bound.
            if (count == stopAt) {
                return count;
            }
            ++count;
        }
        pos += unit.length;
    }
    return count;
}

std::string lastPathComponent(std::string_view path) {
    // Trailing slashes are skipped first: "/a/b/" gives "b"; a path of only slashes gives "/", an
    // empty one "".
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    const auto slash = path.find_last_of('/', end);
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end + 1 - start));
}

std::vector<std::string> fileNames(std::string_view paths, bool complete, std::size_t maxNames) {
    std::vector<std::string> names;
    while (!paths.empty() && names.size() < maxNames) {
        const auto end = paths.find('\n');
        // Without a final line feed an incomplete list drops its last line: "/a/x\n/b/y" gives
        // ["x"] when incomplete and ["x", "y"] when complete.
        if (end == std::string_view::npos && !complete) {
            break;
        }
        const auto line = paths.substr(0, end);
        // Empty lines are skipped and do not count toward maxNames.
        if (!line.empty()) {
            names.push_back(lastPathComponent(line));
        }
        if (end == std::string_view::npos) {
            break;
        }
        paths.remove_prefix(end + 1);
    }
    return names;
}

} // namespace hollowmere::StoreText
