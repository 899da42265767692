#pragma once

#include <xcb/xproto.h>

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace hollowmere {

// Names of X atoms both ways, so the types of each copy cost no round trip to the server. A
// clipboard owner can offer new, long type names on every copy, so the cache is bounded in
// entries and in bytes of names; the least recently used go first.
class AtomNameCache {
  public:
    static constexpr std::size_t defaultMaxEntries = 2048;
    static constexpr std::size_t defaultMaxBytes = 256 * 1024;

    explicit AtomNameCache(std::size_t maxEntries = defaultMaxEntries,
                           std::size_t maxBytes = defaultMaxBytes);

    std::optional<xcb_atom_t> atom(const std::string& name);
    std::optional<std::string> name(xcb_atom_t atom);
    // A name longer than the whole budget is not kept.
    void insert(xcb_atom_t atom, const std::string& name);

    std::size_t size() const { return byAtom_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        xcb_atom_t atom;
        std::string name;
    };
    using Entries = std::list<Entry>;

    void use(Entries::iterator entry);
    void erase(Entries::iterator entry);

    std::size_t maxEntries_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    // Most recently used first.
    Entries entries_;
    std::unordered_map<xcb_atom_t, Entries::iterator> byAtom_;
    std::unordered_map<std::string, Entries::iterator> byName_;
};

} // namespace hollowmere
