// The RECORD stream: replies as the server sends them, from any client, in any order. Input:
// a sequence of chunks, each a header (category, flags, 16-bit little-endian length) and that
// many bytes of reply data.

#include "FuzzCheck.hpp"

#include "app/platform/x11/RecordStream.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

using namespace hollowmere;

namespace {

constexpr std::uint32_t ownBase = 0x00400000;
constexpr std::uint32_t otherBase = 0x00600000;
constexpr std::uint8_t xtestOpcode = 132;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::bitset<256> initiallyDown;
    initiallyDown.set(data[0]);
    RecordStream stream(ownBase, xtestOpcode, initiallyDown);
    std::bitset<256> down = initiallyDown;

    // Whether an own request may be waiting for its event, the only source of own events.
    bool afterOwnRequests = false;
    std::size_t offset = 1;
    while (offset + 4 <= size) {
        const std::uint8_t category = data[offset] % 7;
        const std::uint8_t flags = data[offset + 1];
        const std::size_t wanted = data[offset + 2] | (std::size_t{data[offset + 3]} << 8);
        offset += 4;
        const std::size_t length = std::min(wanted, size - offset);
        // A copy of exactly the chunk, so reading past it is caught.
        const std::vector<std::uint8_t> chunk(data + offset, data + offset + length);
        offset += length;

        std::vector<RecordStream::KeyEvent> events;
        stream.feed(category, (flags & 1) ? otherBase : ownBase, (flags & 2) != 0,
                    chunk.empty() ? nullptr : chunk.data(), chunk.size(), events);

        const bool cameAfterOwn = afterOwnRequests;
        // An own request may be pending after a chunk from our client; a server reply with an
        // event, or any other kind of data, settles it. (Chunks from other clients are left
        // out of this model: they may or may not hold a whole request.)
        if (category == RecordStream::fromClient && (flags & 3) == 0) {
            afterOwnRequests = true;
        } else if (category != RecordStream::fromClient &&
                   !(category == RecordStream::fromServer && length < 32)) {
            afterOwnRequests = false;
        }
        if (category != RecordStream::fromServer) {
            FUZZ_CHECK(events.empty());
            continue;
        }
        if (!events.empty() && events[0].isOwn) {
            FUZZ_CHECK(cameAfterOwn);
        }
        FUZZ_CHECK(events.size() <= length / 32);
        for (const auto& event : events) {
            // A repeat is a press of a key already down; a release is never one.
            FUZZ_CHECK(event.isRepeat == (event.isDown && down.test(event.keyCode)));
            down.set(event.keyCode, event.isDown);
        }
        // Only the first event of a reply can answer the request before it.
        for (std::size_t k = 1; k < events.size(); ++k) {
            FUZZ_CHECK(!events[k].isOwn);
        }
    }
    return 0;
}
