/*
 * Finds the .desktop files below the application directories, reads the [Desktop Entry] group of
 * each, and builds an index from StartupWMClass values, ids and case-folded ids to desktop-file
 * ids. readAll walks the directories in the order given, sorting each one's files by id, so
 * results are stable and an earlier directory hides the same id in later ones. scan turns that
 * list into an Index and publishes it under mutex_, while scanMutex_ lets only one thread read the
 * files at a time. idForWindowClass looks in the current index and scans on first use, or after a
 * miss once the index is a minute old, unless mayScan is false.
 */
#include "app/platform/xdg/DesktopEntries.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// An index younger than this is reused: scan returns it instead of rereading, and idForWindowClass
// does not rescan after a miss.
constexpr std::chrono::seconds rescanAfter{60};

// An unset variable and an empty one both give "", which every caller here treats as absent.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Hidden is kept beside the entry so readAll can drop Hidden=true entries without DesktopEntry
// carrying the flag.
struct Entry {
    DesktopEntry entry;
    bool hidden = false;
};

// Only spaces and tabs are stripped: " a b\t" gives "a b". A string of nothing but those gives "",
// because find_first_not_of returns npos.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The escapes a string value may hold: \s \n \t \r \\.
std::string unescape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value is copied as it is, so "foo\" stays "foo\".
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps both characters: "\x" stays "\x".
        default: out += '\\'; out += value[i]; break;
        }
    }
    return out;
}

// Reads the keys that matter from the [Desktop Entry] group.
Entry readEntry(const fs::path& file, const std::vector<std::string>& locales) {
    Entry result;
    // The rank of the name taken so far: the index of its locale, locales.size() for the
    // untranslated one.
    std::size_t nameRank = locales.size() + 1;
    std::ifstream in(file);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        // Lines ending in CRLF lose the CR, so values and group headers compare as they do with
        // LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            // Every group header resets the state, so keys in other groups such as [Desktop Action
            // ...] are skipped.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        // An empty StartupWMClass leaves an earlier value in place.
        if (key == "StartupWMClass" && !value.empty()) {
            result.entry.wmClass = value;
        } else if (key == "Hidden") {
            // Only the exact text "true" counts; "True" or "1" read as false.
            result.hidden = value == "true";
        } else if (key == "NoDisplay") {
            result.entry.noDisplay = value == "true";
        } else if (key == "Icon") {
            result.entry.icon = unescape(value);
        } else if (key == "Name" && nameRank > locales.size()) {
            result.entry.name = unescape(value);
            nameRank = locales.size();
        } else if (key.starts_with("Name[") && key.ends_with(']')) {
            // "Name[de]" gives "de": 5 skips "Name[", and 6 also drops the closing bracket.
            const std::string locale = key.substr(5, key.size() - 6);
            const auto it = std::find(locales.begin(), locales.end(), locale);
            // For a locale not in the list, the rank equals locales.size(), but the it != end
            // check below rejects it.
            const auto rank = static_cast<std::size_t>(it - locales.begin());
            if (it != locales.end() && rank < nameRank) {
                result.entry.name = unescape(value);
                nameRank = rank;
            }
        }
    }
    return result;
}

// Lowercases only A to Z; every other byte, UTF-8 included, is left as it is.
std::string foldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// The user's directory comes first so its entries hide the system ones in readAll. With neither
// XDG_DATA_HOME nor HOME set, there is no user directory. Empty parts of XDG_DATA_DIRS ("a::b")
// are skipped.
std::vector<fs::path> DesktopEntries::applicationDirs() {
    std::vector<fs::path> dirs;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() && !environment("HOME").empty())
        dataHome = environment("HOME") + "/.local/share";
    if (!dataHome.empty())
        dirs.push_back(fs::path(dataHome) / "applications");
    std::string dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    std::stringstream list(dataDirs);
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (!dir.empty())
            dirs.push_back(fs::path(dir) / "applications");
    return dirs;
}

DesktopEntries::DesktopEntries(std::vector<fs::path> dirs) : dirs_(std::move(dirs)) {}

// "kde/okular.desktop" gives "kde-okular"; only a trailing ".desktop" (8 characters) is removed.
std::string DesktopEntries::desktopId(const fs::path& relative) {
    std::string id = relative.generic_string();
    if (id.ends_with(".desktop"))
        id.resize(id.size() - 8);
    for (char& c : id)
        if (c == '/')
            c = '-';
    return id;
}

std::vector<DesktopEntry> DesktopEntries::readAll(const std::vector<fs::path>& dirs,
                                                  const std::vector<std::string>& locales) {
    std::vector<DesktopEntry> entries;
    // An id found in an earlier directory hides the same id further down.
    std::set<std::string> seen;
    for (const fs::path& dir : dirs) {
        // Sorted by id, so that the same files always give the same answers.
        std::map<std::string, fs::path> files;
        std::error_code error;
        // A missing or unreadable directory sets error, so the loop below never runs.
        // Subdirectories that deny permission are skipped instead of ending the walk.
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied,
                                            error);
        // An error while advancing ends this directory's walk but keeps the files found so far.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error))
                continue;
            // Two paths with the same id ("a/b.desktop" and "a-b.desktop") keep only one file,
            // because emplace never overwrites.
            files.emplace(desktopId(fs::relative(it->path(), dir, error)), it->path());
        }
        for (const auto& [id, file] : files) {
            // The id is claimed before the Hidden check, so a Hidden=true entry in the user's
            // directory still hides the same id in system directories.
            if (!seen.insert(id).second)
                continue;
            Entry entry = readEntry(file, locales);
            if (entry.hidden)
                continue;
            entry.entry.id = id;
            entries.push_back(std::move(entry.entry));
        }
    }
    return entries;
}

// Null until the first scan. The copy of the pointer is taken under mutex_ and used without it.
std::shared_ptr<const DesktopEntries::Index> DesktopEntries::index() const {
    std::lock_guard lock(mutex_);
    return index_;
}

std::shared_ptr<const DesktopEntries::Index> DesktopEntries::scan() {
    // scanMutex_ is held for the whole file read, but mutex_ only for the swap, so lookups never
    // wait on the disk.
    std::lock_guard scanning(scanMutex_);
    // Another thread may have read the files while this one waited.
    if (auto current = index();
        current && std::chrono::steady_clock::now() - current->scannedAt < rescanAfter)
        return current;
    auto fresh = std::make_shared<Index>();
    // No locales are passed, because the index uses no names.
    for (DesktopEntry& entry : readAll(dirs_)) {
        if (entry.wmClass)
            fresh->byClass.emplace(*entry.wmClass, entry.id);
        fresh->ids.insert(entry.id);
        fresh->byFoldedId.emplace(foldCase(entry.id), entry.id);
    }
    fresh->scannedAt = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // A published index is never changed; threads still holding the old one keep using it.
    index_ = std::move(fresh);
    return index_;
}

// Both keys are tried against StartupWMClass before either is tried as an id. With class
// "Chromium" and instance "chromium" and no claims, the exact id "Chromium" fails, then the folded
// "chromium" finds chromium.desktop.
std::optional<std::string> DesktopEntries::Index::find(const std::string& windowClass,
                                                       const std::string& instance) const {
    // What an entry claims comes before what its name suggests.
    for (const std::string* key : {&windowClass, &instance})
        if (!key->empty())
            if (const auto it = byClass.find(*key); it != byClass.end())
                return it->second;
    for (const std::string* key : {&windowClass, &instance}) {
        if (key->empty())
            continue;
        // An exact id wins over a folded one, so entries "Foo" and "foo" are each found by their
        // own spelling.
        if (ids.contains(*key))
            return *key;
        if (const auto it = byFoldedId.find(foldCase(*key)); it != byFoldedId.end())
            return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntries::idForWindowClass(const std::string& windowClass,
                                                            const std::string& instance,
                                                            bool mayScan) {
    // With no index and mayScan false, nothing is read and the answer is empty. A miss rescans
    // only when mayScan allows it and the index is at least rescanAfter old.
    auto current = index();
    if (!current) {
        if (!mayScan)
            return std::nullopt;
        current = scan();
    }
    if (auto id = current->find(windowClass, instance))
        return id;
    if (!mayScan || std::chrono::steady_clock::now() - current->scannedAt < rescanAfter)
        return std::nullopt;
    // scan may hand back an index another thread has just made, in which case no file is read
    // again.
    return scan()->find(windowClass, instance);
}

} // namespace hollowmere
