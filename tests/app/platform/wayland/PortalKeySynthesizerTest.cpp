#include "PrivateBus.hpp"
#include "StandInPortal.hpp"

#include "app/platform/wayland/PortalKeySynthesizer.hpp"
#include "core/input/Hotkey.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

// The key position of the V key.
constexpr std::uint32_t vPosition = 9;

class PortalKeySynthesizerTest : public ::testing::Test {
  protected:
    // Tokens as an earlier run kept them; each new one is recorded in kept_.
    PortalKeySynthesizer::Tokens tokens(std::string kept = {}) {
        return {std::move(kept), [this](const std::string& token) { kept_.push_back(token); }};
    }

    static bool keysReach(const test::StandInPortal& portal, qsizetype count) {
        return QTest::qWaitFor([&] { return portal.keys.size() >= count; }, 10000) &&
               portal.keys.size() == count;
    }

    test::PrivateBus bus_;
    std::vector<std::string> kept_;
};

TEST_F(PortalKeySynthesizerTest, KeystrokesWaitForTheUsersPermissionThenGoOutInOrder) {
    test::StandInPortal portal(bus_.connect("portal"));
    ASSERT_TRUE(portal.registered);
    portal.remoteDesktopDevices = 1u | 2u;
    PortalKeySynthesizer keys(tokens(), bus_.connect("client"));
    EXPECT_TRUE(keys.isAvailable());
    EXPECT_EQ(keys.method(), "the desktop portal's remote desktop keyboard");

    // Made before the portal has even said what it offers: sent once the user allows it.
    keys.postKeystroke(vPosition, Hotkey::cmdKey | Hotkey::shiftKey);
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(keysReach(portal, 10)) << portal.keys.join(", ").toStdString();
    EXPECT_EQ(portal.keys,
              (QStringList{"press 29", "press 42", "press 47", "release 47", "release 42",
                           "release 29", "press 29", "press 47", "release 47", "release 29"}));
    ASSERT_EQ(portal.remoteSessions.size(), 1);
    EXPECT_EQ(portal.keySessions.count(portal.remoteSessions.at(0)), 10);
    ASSERT_EQ(portal.selections.size(), 1u);
    EXPECT_EQ(portal.selections.at(0).session, portal.remoteSessions.at(0));
    EXPECT_EQ(portal.selections.at(0).types, 1u); // the keyboard alone
    EXPECT_EQ(portal.selections.at(0).persistMode, 2u);
    EXPECT_TRUE(portal.selections.at(0).restoreToken.isEmpty());
    EXPECT_EQ(kept_, std::vector<std::string>{"token-1"});

    // A layout without the character: the key that types it on a US keyboard, in the same
    // session, with no new question.
    keys.postCharacterKeystroke(U'v', Hotkey::cmdKey | Hotkey::optionKey);
    ASSERT_TRUE(keysReach(portal, 16));
    EXPECT_EQ(portal.keys.mid(10), (QStringList{"press 56", "press 29", "press 47", "release 47",
                                                "release 29", "release 56"}));
    EXPECT_EQ(portal.starts, 1);
    EXPECT_TRUE(keys.isAvailable());
}

TEST_F(PortalKeySynthesizerTest, TheRestoreTokenIsPassedBackOnTheNextSession) {
    test::StandInPortal portal(bus_.connect("portal"));
    portal.remoteDesktopDevices = 1u;
    QDBusConnection client = bus_.connect("client");
    PortalKeySynthesizer keys(tokens("from-the-last-run"), client);
    // A kept permission is restored at once, before any paste.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept_.empty(); }, 10000));
    EXPECT_EQ(kept_, std::vector<std::string>{"token-1"});
    ASSERT_EQ(portal.selections.size(), 1u);
    EXPECT_EQ(portal.selections.at(0).restoreToken, "from-the-last-run");
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(keysReach(portal, 4));

    // The desktop ends the session: the next paste opens another with the newest token.
    portal.endSession(portal.remoteSessions.at(0));
    ASSERT_TRUE(test::StandInPortal::roundTrip(client));
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(keysReach(portal, 8));
    ASSERT_EQ(portal.remoteSessions.size(), 2);
    EXPECT_EQ(portal.keySessions.mid(4), QStringList(4, portal.remoteSessions.at(1)));
    ASSERT_EQ(portal.selections.size(), 2u);
    EXPECT_EQ(portal.selections.at(1).restoreToken, "token-1");
    EXPECT_EQ(kept_, (std::vector<std::string>{"token-1", "token-2"}));
}

TEST_F(PortalKeySynthesizerTest, AKeystrokeThatWaitedTooLongForPermissionIsDropped) {
    test::StandInPortal portal(bus_.connect("portal"));
    portal.remoteDesktopDevices = 1u;
    QDBusConnection client = bus_.connect("client");
    // Any wait at all is too long here: the window in front may have changed meanwhile.
    PortalKeySynthesizer keys(tokens(), client, std::chrono::milliseconds(0));
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept_.size() == 1; }, 10000));
    ASSERT_TRUE(test::StandInPortal::roundTrip(client));
    EXPECT_TRUE(portal.keys.isEmpty()) << portal.keys.join(", ").toStdString();

    // The session stays, and a keystroke made now goes out at once.
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(keysReach(portal, 4));
    EXPECT_EQ(portal.starts, 1);
    EXPECT_TRUE(keys.isAvailable());
}

TEST_F(PortalKeySynthesizerTest, ARefusalLeavesItUnableToPaste) {
    test::StandInPortal portal(bus_.connect("portal"));
    portal.remoteDesktopDevices = 1u;
    portal.startResponse = 1;
    QDBusConnection client = bus_.connect("client");
    PortalKeySynthesizer keys(tokens("no-longer-honoured"), client);
    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keys.isAvailable(); }, 10000));
    // Not offered to the desktop again.
    EXPECT_EQ(kept_, std::vector<std::string>{""});
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closed.size() == 1; }, 10000));
    EXPECT_EQ(portal.closed, portal.remoteSessions);

    keys.postKeystroke(vPosition, Hotkey::cmdKey);
    ASSERT_TRUE(test::StandInPortal::roundTrip(client));
    EXPECT_TRUE(portal.keys.isEmpty());
    EXPECT_EQ(portal.starts, 1);
    EXPECT_EQ(portal.remoteSessions.size(), 1);
}

TEST_F(PortalKeySynthesizerTest, APortalWithoutAKeyboardIsNotUsed) {
    struct Case {
        const char* name;
        bool portalRuns;
        std::optional<unsigned> devices;
    };
    const Case cases[] = {
        {"pointer only", true, 2u},
        {"no remote desktop", true, std::nullopt},
        {"no portal", false, std::nullopt},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        std::optional<test::StandInPortal> portal;
        if (c.portalRuns) {
            portal.emplace(bus_.connect(QString("portal-%1").arg(run)));
            ASSERT_TRUE(portal->registered);
            portal->remoteDesktopDevices = c.devices;
        }
        QDBusConnection client = bus_.connect(QString("client-%1").arg(run));
        PortalKeySynthesizer keys(tokens("kept"), client);
        keys.postKeystroke(vPosition, Hotkey::cmdKey);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !keys.isAvailable(); }, 10000));
        keys.postKeystroke(vPosition, Hotkey::cmdKey);
        ASSERT_TRUE(test::StandInPortal::roundTrip(client));
        if (portal) {
            EXPECT_TRUE(portal->remoteSessions.isEmpty());
            EXPECT_TRUE(portal->keys.isEmpty());
        }
        EXPECT_TRUE(kept_.empty()); // the kept token stays for a desktop that has the portal
    }
}

} // namespace
} // namespace hollowmere
