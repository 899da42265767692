#include "app/platform/x11/RecordStream.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace hollowmere {
namespace {

constexpr std::uint32_t ourClient = 0x00600000;
constexpr std::uint32_t otherClient = 0x00800000;
constexpr std::uint8_t xtest = 132;
constexpr std::uint8_t press = 2;
constexpr std::uint8_t release = 3;
constexpr std::uint8_t ctrlKey = 37;
constexpr std::uint8_t vKey = 55;

using Bytes = std::vector<std::uint8_t>;

// An XTEST FakeInput request as RECORD hands it over (9 units of 4 bytes).
Bytes fakeInput(std::uint8_t type, std::uint8_t key) {
    Bytes request(36, 0);
    request[0] = xtest;
    request[1] = 2;
    const std::uint16_t length = 9;
    std::memcpy(&request[2], &length, 2);
    request[4] = type;
    request[5] = key;
    return request;
}

Bytes keyEvent(std::uint8_t type, std::uint8_t key, std::uint16_t state = 0) {
    Bytes event(32, 0);
    event[0] = type;
    event[1] = key;
    std::memcpy(&event[28], &state, 2);
    return event;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class RecordStreamTest : public ::testing::Test {
  protected:
    void fromClient(std::uint32_t client, const Bytes& data, bool swapped = false) {
        stream.feed(RecordStream::fromClient, client, swapped, data.data(), data.size(), events);
    }
    void fromServer(const Bytes& data) {
        stream.feed(RecordStream::fromServer, 0, false, data.data(), data.size(), events);
    }
    std::vector<bool> owns() const {
        std::vector<bool> out;
        for (const auto& e : events) {
            out.push_back(e.isOwn);
        }
        return out;
    }

    RecordStream stream{ourClient, xtest};
    std::vector<RecordStream::KeyEvent> events;
};

TEST_F(RecordStreamTest, EventsRightAfterOurRequestsAreOurs) {
    fromClient(ourClient, fakeInput(press, ctrlKey));
    fromServer(keyEvent(press, ctrlKey));
    fromClient(ourClient, fakeInput(press, vKey));
    fromServer(keyEvent(press, vKey, 4));
    fromClient(ourClient, fakeInput(release, vKey));
    fromServer(keyEvent(release, vKey, 4));
    fromServer(keyEvent(press, vKey, 4)); // the user's own press follows directly
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(owns(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(events[1].state, 4);
    EXPECT_TRUE(events[1].isDown);
    EXPECT_FALSE(events[2].isDown);
}

TEST_F(RecordStreamTest, ARequestWithoutEventClaimsNothingLater) {
    // Ctrl is down already: pressing it again makes no event. Our V press comes in the same
    // batch; only the event after the last request is ours.
    fromClient(ourClient, concat({fakeInput(press, ctrlKey), fakeInput(press, vKey)}));
    fromServer(keyEvent(press, vKey));
    // Again a press without event, then the user types V: not ours.
    fromClient(ourClient, fakeInput(press, ctrlKey));
    fromClient(otherClient, fakeInput(release, vKey)); // another client's request in between
    fromServer(keyEvent(release, vKey));
    EXPECT_EQ(owns(), (std::vector<bool>{true, false}));
}

TEST_F(RecordStreamTest, OtherClientsInjectionsAreNotOurs) {
    fromClient(otherClient, fakeInput(press, vKey));
    fromServer(keyEvent(press, vKey));
    fromClient(ourClient, fakeInput(press, vKey), /*swapped=*/true);
    fromServer(keyEvent(release, vKey));
    // Our request for another key does not claim this one.
    fromClient(ourClient, fakeInput(press, ctrlKey));
    fromServer(keyEvent(press, vKey));
    EXPECT_EQ(owns(), (std::vector<bool>{false, false, false}));
}

TEST_F(RecordStreamTest, RepeatsArePressesOfAKeyAlreadyDown) {
    std::bitset<256> down;
    down.set(ctrlKey);
    RecordStream heldCtrl(ourClient, xtest, down);
    const Bytes data =
        concat({keyEvent(press, vKey), keyEvent(press, vKey), keyEvent(press, vKey),
                keyEvent(release, vKey), keyEvent(press, vKey), keyEvent(press, ctrlKey)});
    heldCtrl.feed(RecordStream::fromServer, 0, false, data.data(), data.size(), events);
    ASSERT_EQ(events.size(), 6u);
    std::vector<bool> repeats;
    for (const auto& e : events) {
        repeats.push_back(e.isRepeat);
    }
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, true, false, false, true}));
}

TEST_F(RecordStreamTest, MalformedDataIsIgnored) {
    Bytes truncated = fakeInput(press, vKey);
    truncated.resize(20);
    fromClient(ourClient, truncated);
    Bytes zeroLength(4, 0);
    fromClient(ourClient, zeroLength);
    Bytes shortEvent = keyEvent(press, vKey);
    shortEvent.resize(31);
    fromServer(shortEvent);
    EXPECT_TRUE(events.empty());
    fromServer(keyEvent(press, vKey));
    EXPECT_EQ(owns(), std::vector<bool>{false});
}

} // namespace
} // namespace hollowmere
