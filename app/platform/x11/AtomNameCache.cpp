#include "app/platform/x11/AtomNameCache.hpp"

namespace hollowmere {

AtomNameCache::AtomNameCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

std::optional<xcb_atom_t> AtomNameCache::atom(const std::string& name) {
    const auto it = byName_.find(name);
    if (it == byName_.end())
        return std::nullopt;
    use(it->second);
    return it->second->atom;
}

std::optional<std::string> AtomNameCache::name(xcb_atom_t atom) {
    const auto it = byAtom_.find(atom);
    if (it == byAtom_.end())
        return std::nullopt;
    use(it->second);
    return it->second->name;
}

void AtomNameCache::insert(xcb_atom_t atom, const std::string& name) {
    // An atom names one string and a string one atom: an older pairing of either goes.
    if (const auto it = byAtom_.find(atom); it != byAtom_.end())
        erase(it->second);
    if (const auto it = byName_.find(name); it != byName_.end())
        erase(it->second);
    if (maxEntries_ == 0 || name.size() > maxBytes_)
        return;
    while (!entries_.empty() &&
           (entries_.size() >= maxEntries_ || bytes_ + name.size() > maxBytes_))
        erase(std::prev(entries_.end()));
    entries_.push_front(Entry{atom, name});
    byAtom_.emplace(atom, entries_.begin());
    byName_.emplace(name, entries_.begin());
    bytes_ += name.size();
}

void AtomNameCache::use(Entries::iterator entry) {
    entries_.splice(entries_.begin(), entries_, entry);
}

void AtomNameCache::erase(Entries::iterator entry) {
    bytes_ -= entry->name.size();
    byAtom_.erase(entry->atom);
    byName_.erase(entry->name);
    entries_.erase(entry);
}

} // namespace hollowmere
