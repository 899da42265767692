/*
 * Carries out each command of the command-line tool on a history directory. Every command first
 * checks its arguments, then goes through withHistory, which opens the store in read, change or
 * create mode, runs the command's lambda and turns SQLite and filesystem failures into a CliError
 * carrying an exit status and a one-line message. Results go to io.out, as plain text or as one
 * JSON object per line; notes and warnings go to io.err behind the "hollowmere-cli: " prefix. The
 * commands that take several ids (remove, pin, unpin) first apply the change to every id the
 * history knows, print how many were changed, and only then throw for the unknown ids. add is the
 * only command here that opens in create mode, and it checks all of its input before the history
 * is touched.
 */
#include "cli/Commands.hpp"

#include "cli/Continuation.hpp"
#include "cli/HistoryAccess.hpp"
#include "cli/Output.hpp"
#include "cli/Texts.hpp"
#include "core/analysis/ImageCodec.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/store/ContentLimits.hpp"
#include "core/store/FileCopies.hpp"

#include <utf8proc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace hollowmere::Commands {

using CliTexts::arg;
using CliTexts::tr;
using CliTexts::trn;

namespace fs = std::filesystem;

namespace {

// Wraps the path in single quotes for messages; quote characters inside the name are left as they
// are.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// "3 entries, 1.2 MB"
std::string entriesAndSize(std::int64_t count, std::int64_t bytes) {
    // trn picks the singular or plural form by `count`; %1 becomes the count and %2 the size from
    // Output::humanBytes, so 3 and 1,200,000 bytes read like the example above.
    return arg(trn("%1 entry, %2", "%1 entries, %2", count),
               {std::to_string(count), Output::humanBytes(bytes)});
}

// Lines of a label and its value, the values lined up two columns past the longest label.
void printLabelled(Io& io, std::initializer_list<std::pair<std::string, std::string>> lines) {
    // The width is measured as display width, not bytes, so labels with multibyte characters still
    // line up. With labels "entries" (7) and "total size" (10), width is 10: "entries" is followed
    // by 5 spaces and "total size" by 2.
    std::size_t width = 0;
    for (const auto& [label, value] : lines) {
        width = std::max(width, Output::displayWidth(label));
    }
    for (const auto& [label, value] : lines) {
        io.out << label << std::string(width + 2 - Output::displayWidth(label), ' ') << value
               << '\n';
    }
}

// Shared by get and touch when the id is not found; the message points at the list command.
std::string noEntry(std::int64_t id) {
    return arg(tr("no entry with id %1; run 'hollowmere-cli list' to see the ids in the history"),
               {std::to_string(id)});
}

// Opens the history, runs `body` on it and turns store failures into messages about `action`.
template <typename Body>
void withHistory(const fs::path& directory, HistoryAccess::Mode mode, const std::string& action,
                 Body&& body) {
    // The open is outside the try, so anything HistoryAccess::open throws passes up unchanged;
    // only failures inside `body` are reworded with `action`.
    auto store = HistoryAccess::open(directory, mode);
    try {
        // A CliError thrown by the body is neither an SQLiteError nor a filesystem_error, so it
        // passes through with its own status and message.
        body(*store);
    } catch (const SQLiteError& error) {
        throw HistoryAccess::describe(error, action, directory);
    } catch (const fs::filesystem_error& error) {
        // path1 is empty when the failure names no file; the message then leaves the location out
        // instead of printing empty quotes.
        throw CliError(
            ExitStatus::failed,
            error.path1().empty()
                ? arg(tr("cannot %1 (%2); check the blob folder and its permissions"),
                      {action, error.code().message()})
                : arg(tr("cannot %1 at %2 (%3); check the blob folder and its permissions"),
                      {action, quoted(error.path1()), error.code().message()}));
    }
}

// Every numeric option is checked through here and fails with the usage status. For example
// --limit 0 against a minimum of 1 gives "--limit must be at least 1, not 0".
void requireAtLeast(std::int64_t value, std::int64_t minimum, const std::string& option) {
    if (value < minimum) {
        throw CliError(ExitStatus::usage,
                       arg(tr("%1 must be at least %2, not %3"),
                           {option, std::to_string(minimum), std::to_string(value)}));
    }
}

// Used twice by readInputFile: once for the size the file system reports, once for the bytes
// actually read.
std::string tooLarge(const std::string& what, const fs::path& path, std::int64_t maxBytes) {
    return arg(tr("%1 %2 is larger than %3 bytes, the most an entry may hold"),
               {what, quoted(path), std::to_string(maxBytes)});
}

// Reads a whole file the user named, refusing anything larger than `maxBytes`.
Bytes readInputFile(const fs::path& path, std::int64_t maxBytes, const std::string& what) {
    // The error_code overloads keep stat failures from throwing; is_regular_file is then false, so
    // a missing path, a folder and an unreachable path all get this one message. Symbolic links
    // are followed.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw CliError(ExitStatus::usage, arg(tr("cannot read %1 %2: it is not an existing file"),
                                              {what, quoted(path)}));
    }
    const auto size = fs::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(maxBytes)) {
        throw CliError(ExitStatus::usage, tooLarge(what, path, maxBytes));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CliError(ExitStatus::usage, arg(tr("cannot read %1 %2: %3"),
                                              {what, quoted(path), std::strerror(errno)}));
    }
    // Reads the whole stream into memory. The file may have grown since file_size, which is why
    // the size is checked again on the bytes read.
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only badbit counts as a failure; reaching the end of the file is the normal way this read
    // stops.
    if (in.bad()) {
        throw CliError(ExitStatus::usage, arg(tr("cannot read %1 %2"), {what, quoted(path)}));
    }
    if (static_cast<std::int64_t>(data.size()) > maxBytes) {
        throw CliError(ExitStatus::usage, tooLarge(what, path, maxBytes));
    }
    return data;
}

std::string readStandardInput(Io& io) {
    // A terminal on standard input would make the command wait for typed text, so it is refused
    // with a hint instead.
    if (io.inIsTerminal) {
        throw CliError(ExitStatus::usage,
                       tr("no text to add: give it as an argument or pipe it on standard input"));
    }
    std::string text;
    char buffer[65536];
    // read() returns false on the last, short chunk, but gcount() is still above zero, so that
    // chunk is appended; the loop ends once a read yields no bytes at all.
    while (io.in.read(buffer, sizeof buffer) || io.in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(io.in.gcount()));
        // Stops early once the text is over the limit, so an endless pipe is not read to its end.
        // At most textBytes plus one 64 KiB buffer is held; textPayload then rejects the oversize
        // text.
        if (static_cast<std::int64_t>(text.size()) > ContentLimits::textBytes) {
            break;
        }
    }
    // As with files, only badbit is an error; eof and fail are how the stream signals its end.
    if (io.in.bad()) {
        throw CliError(ExitStatus::usage, tr("cannot read the text from standard input"));
    }
    return text;
}

// Whether the text is valid UTF-8 and, if so, whether it holds anything but white space.
struct TextCheck {
    // The defaults make an empty string valid and blank, so empty text is rejected as blank, not
    // as invalid.
    bool validUTF8 = true;
    bool blank = true;
};

TextCheck checkText(std::string_view text) {
    TextCheck check;
    // utf8proc works on unsigned bytes; the cast views the same memory without copying it.
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t c = 0;
        // utf8proc_iterate returns the number of bytes of one code point, or a negative error code
        // for an invalid sequence, which ends the scan at once.
        const auto length = utf8proc_iterate(
            data + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
        if (length <= 0) {
            check.validUTF8 = false;
            return check;
        }
        const auto category = utf8proc_category(c);
        const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x85 ||
                           category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
                           category == UTF8PROC_CATEGORY_ZP;
        // One visible character clears `blank`, but the loop goes on so that invalid UTF-8 later
        // in the text is still found.
        if (!space) {
            check.blank = false;
        }
        offset += static_cast<std::size_t>(length);
    }
    return check;
}

ClipPayload textPayload(const AddOptions& options, Io& io) {
    // A TEXT argument wins; standard input is read only when no text was given.
    std::string text = options.text ? *options.text : readStandardInput(io);
    // Checked before the UTF-8 scan so an oversize text gets the size message. This also catches
    // standard input cut short by readStandardInput once it passed the limit.
    if (static_cast<std::int64_t>(text.size()) > ContentLimits::textBytes) {
        throw CliError(ExitStatus::usage,
                       arg(tr("the text is larger than %1 bytes, the most an entry may hold"),
                           {std::to_string(ContentLimits::textBytes)}));
    }
    const TextCheck check = checkText(text);
    // The UTF-8 check comes before the blank check, so text that is both invalid and blank is
    // reported as invalid.
    if (!check.validUTF8) {
        throw CliError(
            ExitStatus::usage,
            tr("the text is not valid UTF-8; convert it first (for example with iconv)"));
    }
    if (check.blank) {
        throw CliError(ExitStatus::usage,
                       tr("nothing to add: the text is empty or only white space"));
    }
    std::optional<Bytes> rtf;
    std::optional<Bytes> html;
    // The rich-text and HTML forms are read only after the plain text passed its checks; each has
    // its own limit, formBytes, and its own wording in the messages.
    if (options.rtf) {
        rtf = readInputFile(*options.rtf, ContentLimits::formBytes, tr("the rich-text file"));
    }
    if (options.html) {
        html = readInputFile(*options.html, ContentLimits::formBytes, tr("the HTML file"));
    }
    return ClipPayload::fromText(std::move(text), std::move(rtf), std::move(html));
}

// Compares the first eight bytes with the PNG signature; data shorter than the signature is never
// taken as PNG.
bool hasPNGSignature(const Bytes& data) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= sizeof signature &&
           std::equal(std::begin(signature), std::end(signature), data.begin());
}

ClipPayload imagePayload(const fs::path& path) {
    Bytes data = readInputFile(path, ContentLimits::imageBytes, tr("the image"));
    // A readable PNG is stored as it is, like a PNG on the clipboard; other formats are
    // converted, so that the same picture copied twice is one entry.
    std::optional<Bytes> png;
    // Both tests are needed: a PNG header alone does not mean ImageCodec can read the file, and
    // data whose header matches but whose content info cannot read goes through conversion like
    // any other format.
    if (hasPNGSignature(data) && ImageCodec::info(data)) {
        png = std::move(data);
    } else {
        png = ImageCodec::pngData(data);
    }
    // An empty optional, from the conversion or from the move above, means there is no image to
    // store, which is a usage error.
    if (!png) {
        throw CliError(ExitStatus::usage,
                       arg(tr("%1 is not an image in a format that can be read"), {quoted(path)}));
    }
    // Only the PNG bytes are filled in; the other optional parts of the payload stay empty.
    return ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, std::move(*png),
                       std::nullopt, std::nullopt, std::nullopt);
}

// Absolute, normalised paths without a trailing separator, as a file manager copies them.
std::vector<fs::path> filePaths(const std::vector<fs::path>& given) {
    std::vector<fs::path> paths;
    for (const auto& path : given) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing. An empty path, or one that cannot be checked (status unknown), is reported as
        // missing.
        if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) {
            throw CliError(ExitStatus::usage,
                           arg(tr("no such file or folder: %1"), {quoted(path)}));
        }
        // fs::absolute only prefixes the current directory; it neither resolves links nor checks
        // existence again.
        fs::path absolute = fs::absolute(path, ec);
        if (ec) {
            throw CliError(ExitStatus::usage,
                           arg(tr("cannot resolve %1: %2"), {quoted(path), ec.message()}));
        }
        // lexically_normal drops "." and resolves ".." as text: "/home/u/./docs/../notes/" becomes
        // "/home/u/notes/", whose filename is then empty.
        absolute = absolute.lexically_normal();
        // A trailing separator leaves an empty filename; taking the parent turns "/home/u/notes/"
        // into "/home/u/notes". The root "/" also has an empty filename but is kept as it is.
        if (absolute.filename().empty() && absolute.has_parent_path() &&
            absolute != absolute.root_path()) {
            absolute = absolute.parent_path();
        }
        // The history keeps a file entry's paths one per line.
        if (absolute.string().find('\n') != std::string::npos) {
            // Tested on the final absolute string, since the name itself is what would be split
            // into two lines.
            throw CliError(ExitStatus::usage,
                           arg(tr("%1 has a line break in its name, which a file entry cannot "
                                  "hold; rename it first"),
                               {quoted(path)}));
        }
        paths.push_back(std::move(absolute));
    }
    return paths;
}

// Writes `data` to the named file (created owner-only: it may hold secrets) or to standard
// output when no file or "-" is named.
void writeResult(const std::optional<fs::path>& out, std::string_view data, Io& io) {
    // No --out, or "-", means standard output; nothing is opened and the bytes go to io.out
    // unchanged.
    if (!out || out->string() == "-") {
        io.out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return;
    }
    // O_TRUNC overwrites an existing file; mode 0600 applies only when the file is created, so an
    // existing file keeps its permissions.
    const int fd = ::open(out->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw CliError(ExitStatus::failed, arg(tr("cannot write %1: %2; check the path"),
                                               {quoted(*out), std::strerror(errno)}));
    }
    std::size_t written = 0;
    // write() may write fewer bytes than asked, so the loop resumes from the count written so far
    // until all bytes are out.
    while (written < data.size()) {
        const auto n = ::write(fd, data.data() + written, data.size() - written);
        // A signal that interrupted the call before anything was written is not an error; the same
        // write is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero is treated as a failure, so the loop cannot spin. errno is saved first
        // because close() may change it.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw CliError(ExitStatus::failed,
                           arg(tr("cannot write %1: %2"), {quoted(*out), std::strerror(error)}));
        }
        written += static_cast<std::size_t>(n);
    }
    // close() can report an earlier write error that the write calls did not, so its failure also
    // counts as a failed write.
    if (::close(fd) != 0) {
        throw CliError(ExitStatus::failed,
                       arg(tr("cannot write %1: %2"), {quoted(*out), std::strerror(errno)}));
    }
}

// A view over the same bytes, without a copy; it is valid only while `bytes` lives.
std::string_view asText(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void printItems(const std::vector<ClipItem>& items, const std::optional<std::string>& next,
                bool json, Io& io) {
    // In JSON every item is its own line, and the continuation, if any, follows as a last line of
    // the form {"next": "..."}.
    if (json) {
        for (const auto& item : items) {
            io.out << Output::jsonLine(Output::itemJson(item)) << '\n';
        }
        if (next) {
            io.out << Output::jsonLine(nlohmann::ordered_json{{"next", *next}}) << '\n';
        }
        return;
    }
    if (items.empty()) {
        io.out << tr("no entries") << '\n';
    } else {
        // The table gets the terminal's column count only when standard output is a terminal; for
        // a pipe or a file it gets 0.
        Output::table(io.out, items, io.outIsTerminal ? io.outColumns : 0);
    }
    if (next) {
        // The text output tells the user the exact --after value that fetches the next page.
        io.out << arg(tr("more: --after %1"), {*next}) << '\n';
    }
}

} // namespace

void add(const fs::path& directory, const AddOptions& options, Io& io) {
    // Counts how many kinds of input were given. With none, the text is taken from standard input,
    // so `hollowmere-cli add` with a pipe adds a text entry.
    const int kinds =
        (options.image ? 1 : 0) + (options.files.empty() ? 0 : 1) + (options.text ? 1 : 0);
    if (kinds > 1) {
        throw CliError(ExitStatus::usage,
                       tr("add one kind of entry at a time: TEXT, --image or --files"));
    }
    // Rich-text and HTML forms only belong to text entries, so they are refused with an image or
    // files.
    if ((options.html || options.rtf) && (options.image || !options.files.empty())) {
        throw CliError(ExitStatus::usage, tr("--html and --rtf go with a text entry only"));
    }
    if (options.keepCopy && options.files.empty()) {
        throw CliError(ExitStatus::usage, tr("--keep-copy goes with --files only"));
    }
    if (options.source && options.source->empty()) {
        throw CliError(ExitStatus::usage, tr("--source needs a non-empty application id"));
    }
    // The copy limit is checked only when a copy is asked for; without --keep-copy its value is
    // never used.
    if (options.keepCopy) {
        requireAtLeast(options.maxCopyBytes, 1, "--max-copy-bytes");
    }

    // Everything the user gave is checked before the history is opened or created.
    std::optional<ClipPayload> payload;
    std::vector<fs::path> paths;
    // The payload is built here for images and text; for files only the paths are checked now,
    // because the copy needs the store's blob folder.
    if (options.image) {
        payload = imagePayload(*options.image);
    } else if (!options.files.empty()) {
        paths = filePaths(options.files);
    } else {
        payload = textPayload(options, io);
    }

    withHistory(
        directory, HistoryAccess::Mode::create, tr("add the entry"), [&](HistoryStore& store) {
            std::optional<StoredCopy> copy;
            // Files payload is made inside the body, after the store is open, since
            // FileCopies::make writes into the store's blob folder.
            if (!paths.empty()) {
                if (options.keepCopy) {
                    copy = FileCopies::make(paths, FileCopyPolicy{options.maxCopyBytes},
                                            *store.blobs());
                    // Without a copy the entry is still added, holding only the paths; the user
                    // only gets a note on standard error.
                    if (!copy) {
                        io.err << "hollowmere-cli: "
                               << arg(tr("note: no copy was kept: the items are larger than %1 "
                                         "bytes or could not be copied"),
                                      {std::to_string(options.maxCopyBytes)})
                               << '\n';
                    }
                }
                payload = ClipPayload::files(paths, std::nullopt, copy);
            }
            HistoryStore::InsertResult result;
            // If the insert fails, the copy just written to the blob folder is removed before the
            // error passes on, so no file is left behind that no entry refers to.
            try {
                result = store.insertOrTouch(*payload, options.source, HistoryStore::nowMillis());
            } catch (...) {
                if (copy) {
                    store.blobs()->remove({copy->relativePath}); // nothing refers to it
                }
                throw;
            }
            // isNew tells a new entry from one that insertOrTouch reports as already present; the
            // text output says "new" or "existing" for the same flag.
            if (options.json) {
                io.out << Output::jsonLine(nlohmann::ordered_json{{"id", result.item.id},
                                                                  {"isNew", result.isNew}})
                       << '\n';
            } else {
                io.out << arg(result.isNew ? tr("%1 new") : tr("%1 existing"),
                              {std::to_string(result.item.id)})
                       << '\n';
            }
        });
}

void list(const fs::path& directory, const ListOptions& options, Io& io) {
    requireAtLeast(options.limit, 1, "--limit");
    std::optional<PageCursor> after;
    if (options.after) {
        // The list cursor only has the LASTUSED:ID form; the ranked form that search accepts is
        // refused here.
        after = Continuation::parseCursor(*options.after);
        if (!after) {
            throw CliError(ExitStatus::usage, arg(tr("--after takes LASTUSED:ID as printed after "
                                                     "the previous page, not '%1'"),
                                                  {*options.after}));
        }
    }
    withHistory(
        directory, HistoryAccess::Mode::read, tr("list the history"), [&](HistoryStore& store) {
            // One row more than asked tells whether another page follows.
            const std::int64_t fetch = options.limit < std::numeric_limits<std::int64_t>::max()
                                           ? options.limit + 1
                                           : options.limit;
            // --pinned switches to the pinned entries only; both calls take the same cursor and
            // count.
            auto items = options.pinned ? store.pinnedPage(after, fetch) : store.page(after, fetch);
            std::optional<std::string> next;
            if (static_cast<std::int64_t>(items.size()) > options.limit) {
                items.resize(static_cast<std::size_t>(options.limit));
                // The cursor comes from the last printed row, not the extra one, so the next page
                // starts right after what the user saw.
                next = Continuation::format(items.back().cursor());
            }
            printItems(items, next, options.json, io);
        });
}

void search(const fs::path& directory, const SearchOptions& options, Io& io) {
    requireAtLeast(options.limit, 1, "--limit");
    // Maps the option text to a mode: "case" means caseSensitive; any other unknown word becomes
    // nullopt and is refused below.
    const std::optional<SearchMode> mode = options.mode == "fuzzy"   ? SearchMode::fuzzy
                                           : options.mode == "words" ? SearchMode::words
                                           : options.mode == "regex" ? SearchMode::regex
                                           : options.mode == "case"
                                               ? std::optional(SearchMode::caseSensitive)
                                               : std::nullopt;
    if (!mode) {
        throw CliError(
            ExitStatus::usage,
            arg(tr("--mode takes fuzzy, words, regex or case, not '%1'"), {options.mode}));
    }
    std::optional<SearchContinuation> after;
    if (options.after) {
        // Search accepts both cursor forms, LASTUSED:ID for recency order and ranked:OFFSET for
        // ranked results.
        after = Continuation::parse(*options.after);
        if (!after) {
            throw CliError(ExitStatus::usage,
                           arg(tr("--after takes the value printed after the previous page "
                                  "(LASTUSED:ID or ranked:OFFSET), not '%1'"),
                               {*options.after}));
        }
    }
    withHistory(
        directory, HistoryAccess::Mode::read, tr("search the history"), [&](HistoryStore& store) {
            // The engine runs on the store's own database connection, inside withHistory, so its
            // SQLite errors are reworded like those of the store.
            SearchEngine engine(store.db());
            std::optional<SearchPage> page;
            try {
                page = engine.search(options.query, *mode, options.limit, after);
            } catch (const SearchError& error) {
                // SearchError is read here as an invalid pattern and reported with the usage
                // status; its detail is added only when there is one.
                throw CliError(ExitStatus::usage,
                               error.detail().empty()
                                   ? arg(tr("invalid regular expression '%1'; fix the pattern, "
                                            "or search with another --mode"),
                                         {options.query})
                                   : arg(tr("invalid regular expression '%1' (%2); fix the "
                                            "pattern, or search with another --mode"),
                                         {options.query, error.detail()}));
            }
            if (!page) {
                return; // only a cancelled search has no page, and nothing cancels here
            }
            // Copies of the page's continuation and undecided count, since the look-ahead below
            // may change both.
            std::optional<SearchContinuation> next = page->next;
            std::int64_t undecided = page->undecided;
            // A full page in recency order always offers a continuation; one entry
            // more tells whether anything really follows.
            if (next && next->recencyCursor()) {
                // The look-ahead asks for a single entry. For example with --limit 10, a full page
                // of 10 carries a recency cursor; if the next entry does not exist, the "more"
                // line is dropped.
                const auto ahead = engine.search(options.query, *mode, 1, next);
                if (!ahead || ahead->items.empty()) {
                    next.reset();
                    // No later page will look at those rows again.
                    undecided += ahead ? ahead->undecided : 0;
                }
            }
            // The continuation is printed in the same textual form that --after parses.
            printItems(page->items,
                       next ? std::optional(Continuation::format(*next)) : std::nullopt,
                       options.json, io);
            // The warning goes to standard error after the results and does not change the exit
            // status.
            if (undecided > 0) {
                io.err << "hollowmere-cli: "
                       << arg(trn("warning: %1 entry was left out: the pattern took too much "
                                  "work on its text to tell whether it matches; a simpler "
                                  "pattern may find it",
                                  "warning: %1 entries were left out: the pattern took too much "
                                  "work on their text to tell whether it matches; a simpler "
                                  "pattern may find them",
                                  undecided),
                              {std::to_string(undecided)})
                       << '\n';
            }
        });
}

void get(const fs::path& directory, const GetOptions& options, Io& io) {
    withHistory(
        directory, HistoryAccess::Mode::read, tr("read the entry"), [&](HistoryStore& store) {
            // One lookup gives both the existence check and the whole payload.
            const auto payload = store.payload(options.id);
            if (!payload) {
                throw CliError(ExitStatus::failed, noEntry(options.id));
            }
            const std::string id = std::to_string(options.id);
            // --html or --rtf write that stored form as raw bytes, whatever the entry's kind; a
            // missing form is a failure, not an empty output.
            if (options.form != GetOptions::Form::content) {
                const bool html = options.form == GetOptions::Form::html;
                const auto& form = html ? payload->html : payload->rtf;
                if (!form) {
                    throw CliError(ExitStatus::failed,
                                   arg(html ? tr("entry %1 has no HTML form")
                                            : tr("entry %1 has no rich-text form"),
                                       {id}));
                }
                writeResult(options.out, asText(*form), io);
                return;
            }
            // Each kind ends in its own return; a text entry without text writes nothing.
            switch (payload->kind) {
            case ClipKind::text:
                writeResult(options.out, payload->text.value_or(""), io);
                return;
            case ClipKind::image: {
                if (!payload->png) {
                    throw CliError(
                        ExitStatus::failed,
                        arg(tr("the image of entry %1 is missing from the blob folder, or "
                               "is not a plain file there; delete the entry"),
                            {id}));
                }
                // Binary image data is not written to a terminal; a file, "-" into a pipe or a
                // redirect are all accepted.
                const bool toStandardOutput = !options.out || options.out->string() == "-";
                if (toStandardOutput && io.outIsTerminal) {
                    throw CliError(ExitStatus::usage,
                                   arg(tr("entry %1 is an image: pass --out FILE or redirect "
                                          "standard output"),
                                       {id}));
                }
                // The note goes to standard error, so the image bytes on standard output stay
                // unmixed.
                if (payload->isLowRes) {
                    io.err << "hollowmere-cli: "
                           << tr("note: only a low-resolution version of this image is kept")
                           << '\n';
                }
                writeResult(options.out, asText(*payload->png), io);
                return;
            }
            case ClipKind::file: {
                // Only paths that usableFileURLs gives are printed, one per line; when there is
                // none, the command fails.
                const auto usable = payload->usableFileURLs();
                if (usable.empty()) {
                    throw CliError(ExitStatus::failed,
                                   arg(tr("none of the files of entry %1 exists any more, and no "
                                          "copy of them was kept"),
                                       {id}));
                }
                std::string lines;
                for (const auto& path : usable) {
                    lines += path.string() + '\n';
                }
                writeResult(options.out, lines, io);
                return;
            }
            }
        });
}

void touch(const fs::path& directory, std::int64_t id, Io& io) {
    withHistory(
        directory, HistoryAccess::Mode::change, tr("touch the entry"), [&](HistoryStore& store) {
            // Existence is checked first so an unknown id gives the noEntry message and the failed
            // status.
            if (!store.item(id)) {
                throw CliError(ExitStatus::failed, noEntry(id));
            }
            store.touch(id, HistoryStore::nowMillis());
            io.out << arg(tr("entry %1 is now the most recent"), {std::to_string(id)}) << '\n';
        });
}

void remove(const fs::path& directory, const std::vector<std::int64_t>& ids, Io& io) {
    withHistory(
        directory, HistoryAccess::Mode::change, tr("delete entries"), [&](HistoryStore& store) {
            // The ids are split into those the history holds and a comma-separated list of the
            // others, for example "4, 9".
            std::vector<std::int64_t> present;
            std::string missing;
            for (const auto id : ids) {
                if (store.item(id)) {
                    present.push_back(id);
                } else {
                    missing += (missing.empty() ? "" : ", ") + std::to_string(id);
                }
            }
            // The known ids are removed before counting. For example ids 3 3 7 with 7 unknown
            // remove [3, 3], print "deleted 1 entry", then fail naming 7.
            store.remove(present);
            // An id given twice is deleted once.
            std::sort(present.begin(), present.end());
            present.erase(std::unique(present.begin(), present.end()), present.end());
            const auto deleted = static_cast<std::int64_t>(present.size());
            io.out << arg(trn("deleted %1 entry", "deleted %1 entries", deleted),
                          {std::to_string(deleted)})
                   << '\n';
            if (!missing.empty()) {
                // Thrown only after the deletion and the count are out, so the known entries stay
                // deleted while the exit status says failed.
                throw CliError(ExitStatus::failed,
                               arg(tr("no entry with id %1; the other entries were deleted; run "
                                      "'hollowmere-cli list' to see the ids in the history"),
                                   {missing}));
            }
        });
}

void clear(const fs::path& directory, bool confirmed, bool includePinned, Io& io) {
    // Without --yes nothing is opened; the message differs by whether pinned entries would go too.
    if (!confirmed) {
        throw CliError(ExitStatus::usage,
                       includePinned ? tr("clear deletes every entry and cannot be undone; run it "
                                          "with --yes to confirm")
                                     : tr("clear deletes every unpinned entry and cannot be "
                                          "undone; run it with --yes to confirm"));
    }
    withHistory(
        directory, HistoryAccess::Mode::change, tr("clear the history"), [&](HistoryStore& store) {
            // Counts before and after the clear give the number deleted and what remains. For
            // example 50 entries with 3 pinned, without --include-pinned, print "deleted 47
            // entries; kept 3 pinned entries (...)".
            const auto count = store.count();
            store.clear({}, includePinned ? HistoryStore::PinnedEntries::remove
                                          : HistoryStore::PinnedEntries::keep);
            const auto kept = store.count();
            // When nothing is left the shorter "deleted all" wording is used, even if pinned
            // entries were kept only because there were none.
            if (kept == 0) {
                io.out << arg(trn("deleted all %1 entry", "deleted all %1 entries", count),
                              {std::to_string(count)})
                       << '\n';
                return;
            }
            io.out << arg(trn("deleted %1 entry", "deleted %1 entries", count - kept),
                          {std::to_string(count - kept)})
                   << arg(trn("; kept %1 pinned entry (--include-pinned deletes them too)",
                              "; kept %1 pinned entries (--include-pinned deletes them too)", kept),
                          {std::to_string(kept)})
                   << '\n';
        });
}

namespace {

// Pins or unpins; every known id is changed even when some are unknown, which then fail.
void changePins(const fs::path& directory, const std::vector<std::int64_t>& ids, bool pinning,
                Io& io) {
    withHistory(directory, HistoryAccess::Mode::change,
                pinning ? tr("pin entries") : tr("unpin entries"), [&](HistoryStore& store) {
                    // The check happens before any pin changes, so on such a history nothing is
                    // modified.
                    if (!store.supportsPins()) {
                        throw CliError(ExitStatus::failed,
                                       pinning ? tr("this history was written by a newer "
                                                    "version of Hollowmere, which keeps pins "
                                                    "its own way; pin with that version")
                                               : tr("this history was written by a newer "
                                                    "version of Hollowmere, which keeps pins "
                                                    "its own way; unpin with that version"));
                    }
                    // pin and unpin return the ids they did not find; pin also gets the current
                    // time. The changed ids are the rest, without duplicates: pin 2 2 5 with 5
                    // unknown prints "pinned 1 entry", then fails naming 5.
                    const auto missing = pinning ? store.pin(ids, HistoryStore::nowMillis())
                                                 : store.unpin(ids);
                    std::vector<std::int64_t> changed;
                    for (const auto id : ids) {
                        if (std::find(missing.begin(), missing.end(), id) == missing.end()) {
                            changed.push_back(id);
                        }
                    }
                    std::sort(changed.begin(), changed.end());
                    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
                    const auto count = static_cast<std::int64_t>(changed.size());
                    io.out << arg(pinning ? trn("pinned %1 entry", "pinned %1 entries", count)
                                          : trn("unpinned %1 entry", "unpinned %1 entries", count),
                                  {std::to_string(count)})
                           << '\n';
                    if (!missing.empty()) {
                        std::string list;
                        for (const auto id : missing) {
                            list += (list.empty() ? "" : ", ") + std::to_string(id);
                        }
                        // As in remove, the failure comes after the known ids were changed and the
                        // count was printed.
                        throw CliError(ExitStatus::failed,
                                       arg(pinning ? tr("no entry with id %1; the other entries "
                                                        "were pinned; run 'hollowmere-cli list' "
                                                        "to see the ids in the history")
                                                   : tr("no entry with id %1; the other entries "
                                                        "were unpinned; run 'hollowmere-cli "
                                                        "list' to see the ids in the history"),
                                           {list}));
                    }
                });
}

} // namespace

void pin(const fs::path& directory, const std::vector<std::int64_t>& ids, Io& io) {
    changePins(directory, ids, true, io);
}

void unpin(const fs::path& directory, const std::vector<std::int64_t>& ids, Io& io) {
    changePins(directory, ids, false, io);
}

void trim(const fs::path& directory, const TrimOptions& options, Io& io) {
    // A trim without any limit would have nothing to enforce, so at least one is required.
    if (!options.maxBytes && !options.maxAgeSeconds) {
        throw CliError(ExitStatus::usage,
                       tr("trim needs --max-bytes N, --max-age SECONDS or both"));
    }
    if (options.maxBytes) {
        // Zero is allowed for both limits; requireAtLeast only refuses negative values.
        requireAtLeast(*options.maxBytes, 0, "--max-bytes");
    }
    if (options.maxAgeSeconds) {
        requireAtLeast(*options.maxAgeSeconds, 0, "--max-age");
    }
    withHistory(
        directory, HistoryAccess::Mode::change, tr("trim the history"), [&](HistoryStore& store) {
            // Both limits go in as optionals, with the current time as the reference for the age;
            // the store returns how many entries it removed.
            const auto removed = store.trim(StorageLimits{options.maxBytes, options.maxAgeSeconds},
                                            HistoryStore::nowMillis());
            io.out << arg(trn("removed %1 entry", "removed %1 entries", removed),
                          {std::to_string(removed)})
                   << '\n';
        });
}

void cacheUsage(const fs::path& directory, bool json, Io& io) {
    withHistory(
        directory, HistoryAccess::Mode::read, tr("measure the cache"), [&](HistoryStore& store) {
            const auto usage = store.cacheUsage();
            if (json) {
                // The JSON keys are spelled out here and are the same ones stats nests under
                // "cache".
                io.out << Output::jsonLine(nlohmann::ordered_json{{"fileBytes", usage.fileBytes},
                                                                  {"fileCount", usage.fileCount},
                                                                  {"imageBytes", usage.imageBytes},
                                                                  {"imageCount", usage.imageCount}})
                       << '\n';
                return;
            }
            printLabelled(io,
                          {{tr("file copies"), entriesAndSize(usage.fileCount, usage.fileBytes)},
                           {tr("images"), entriesAndSize(usage.imageCount, usage.imageBytes)}});
        });
}

void cacheClear(const fs::path& directory, const CacheClearOptions& options, Io& io) {
    if (options.unusedForSeconds) {
        // Both filters may be zero but not negative; which copies they select is up to clearCache.
        requireAtLeast(*options.unusedForSeconds, 0, "--unused-for");
    }
    if (options.largerThanBytes) {
        requireAtLeast(*options.largerThanBytes, 0, "--larger-than");
    }
    withHistory(
        directory, HistoryAccess::Mode::change, tr("clear the cache"), [&](HistoryStore& store) {
            const auto result = store.clearCache(
                CacheClear{options.unusedForSeconds, options.largerThanBytes, options.images},
                HistoryStore::nowMillis());
            io.out << arg(trn("dropped the kept copies of %1 file entry",
                              "dropped the kept copies of %1 file entries", result.files),
                          {std::to_string(result.files)});
            // The image count is printed only when --images was given, as the one line the command
            // writes.
            if (options.images) {
                io.out << arg(trn("; replaced %1 image by a low-resolution version",
                                  "; replaced %1 images by a low-resolution version",
                                  result.images),
                              {std::to_string(result.images)});
            }
            io.out << '\n';
        });
}

void sweep(const fs::path& directory, Io& io) {
    withHistory(directory, HistoryAccess::Mode::change, tr("sweep the blob folder"),
                [&](HistoryStore& store) {
                    // sweepOrphans gets the paths the database still refers to; the count it
                    // returns is what the message reports.
                    const auto removed = store.blobs()->sweepOrphans(store.referencedBlobPaths());
                    io.out << arg(trn("removed %1 orphaned file or folder",
                                      "removed %1 orphaned files and folders", removed),
                                  {std::to_string(removed)})
                           << '\n';
                });
}

void stats(const fs::path& directory, bool json, Io& io) {
    withHistory(
        directory, HistoryAccess::Mode::read, tr("read the statistics"), [&](HistoryStore& store) {
            const auto entries = store.count();
            const auto totalBytes = store.totalBytes();
            const auto usage = store.cacheUsage();
            // Sizes on disk come from HistoryAccess, apart from the counts the store reports.
            const auto databaseBytes = HistoryAccess::databaseBytes(directory);
            const auto blobBytes = HistoryAccess::blobBytes(store);
            const auto version = HistoryAccess::fileSchemaVersion(store);
            if (json) {
                io.out << Output::jsonLine(
                              nlohmann::ordered_json{{"directory", directory.string()},
                                                     {"entries", entries},
                                                     {"totalBytes", totalBytes},
                                                     {"cache",
                                                      {{"fileBytes", usage.fileBytes},
                                                       {"fileCount", usage.fileCount},
                                                       {"imageBytes", usage.imageBytes},
                                                       {"imageCount", usage.imageCount}}},
                                                     {"databaseBytes", databaseBytes},
                                                     {"blobBytes", blobBytes},
                                                     {"schemaVersion", version}})
                       << '\n';
                return;
            }
            // Only the text output passes the directory through Output::terminalSafe; the JSON
            // output carries the plain string.
            printLabelled(io,
                          {{tr("directory"), Output::terminalSafe(directory.string())},
                           {tr("entries"), std::to_string(entries)},
                           {tr("total size"), Output::humanBytes(totalBytes)},
                           {tr("file copies"), entriesAndSize(usage.fileCount, usage.fileBytes)},
                           {tr("images"), entriesAndSize(usage.imageCount, usage.imageBytes)},
                           {tr("database file"), Output::humanBytes(databaseBytes)},
                           {tr("blob folder"), Output::humanBytes(blobBytes)},
                           {tr("schema version"), std::to_string(version)}});
        });
}

} // namespace hollowmere::Commands
