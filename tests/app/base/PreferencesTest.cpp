/*
 * Tests the preferences object backed by a QSettings INI file: defaults on a fresh file, the
 * default shortcut chosen by keyboard layout, hotkey storage forms, fallback for unreadable
 * values, blacklist replacement, the derived limit and policy records at their edges, and delayed
 * writing driven by a fake scheduler. Each test writes or reads Hollowmere.conf in its own
 * temporary directory and often opens a second Preferences on the same path to see what actually
 * reached the file.
 */
#include "app/base/Preferences.hpp"
#include "app/platform/fake/FakeScheduler.hpp"
#include "core/store/HistoryStore.hpp"

#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace hollowmere {
namespace {

// A layout that answers only a keyCode lookup for "v" with the command modifier, with the code
// given at construction; every other query is empty or false.
class LayoutWithV : public KeyboardLayout {
  public:
    explicit LayoutWithV(std::optional<std::uint16_t> code) : code_(code) {}
    std::optional<std::string> keyName(std::uint32_t) const override { return std::nullopt; }
    std::optional<std::uint16_t> keyCode(std::string_view character,
                                         bool withCommand) const override {
        return character == "v" && withCommand ? code_ : std::nullopt;
    }
    bool eventMatches(const KeyEvent&, std::string_view) const override { return false; }

  private:
    std::optional<std::uint16_t> code_;
};

class PreferencesTest : public ::testing::Test {
  protected:
    QString path() const { return QString::fromStdString((dir / "Hollowmere.conf").string()); }
    void writeConf(const std::string& body) {
        // The [General] header is where QSettings keeps keys that have no section, so a
        // hand-written body reads like one the class wrote.
        test::writeFile(dir / "Hollowmere.conf", "[General]\n" + body);
    }
    std::string fileText() const {
        // An unwritten file gives an empty string, so a find on it reports the key as absent.
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll().toStdString();
    }
    test::TempDir dir;
};

TEST_F(PreferencesTest, FreshFileGivesTheDefaults) {
    const Preferences prefs(path());
    // Key code 9 with command and option is the default when no layout is given.
    EXPECT_EQ(prefs.hotkey(), (Hotkey{9, Hotkey::cmdKey | Hotkey::optionKey}));
    EXPECT_EQ(prefs.blacklist(), Preferences::defaultBlacklist());
    EXPECT_EQ(prefs.storageLimits(), StorageLimits{});
    EXPECT_EQ(prefs.fileCopyPolicy(), FileCopyPolicy{100'000'000});
    // 2,592,000 s is 30 days; the age-based clear has no size bound and the last field is false.
    EXPECT_EQ(prefs.autoClear(), (CacheClear{2'592'000, std::nullopt, false}));
    // The size-based clear has no age, a 2,000,000-byte bound and its last field true.
    EXPECT_EQ(prefs.largeClear(), (CacheClear{std::nullopt, 2'000'000, true}));
    EXPECT_EQ(Preferences::scale(prefs.textSize()), 1.0);
    EXPECT_EQ(prefs.panelOpacity(), 0.6);
    EXPECT_TRUE(prefs.fetchFavicons());
    EXPECT_FALSE(prefs.clearAllImages());
    EXPECT_FALSE(prefs.didExplainPasting());
    EXPECT_TRUE(prefs.isBlacklisted("com.bitwarden.desktop"));
    EXPECT_TRUE(prefs.isBlacklisted("org.keepassxc.KeePassXC"));
    // Same letters in other case is not a match.
    EXPECT_FALSE(prefs.isBlacklisted("org.KeePassXC.keepassxc")) << "comparison is exact";
    EXPECT_FALSE(prefs.isBlacklisted(std::nullopt));
}

TEST_F(PreferencesTest, DefaultShortcutUsesTheKeyThatTypesV) {
    const LayoutWithV dvorak(47);
    // 0x900 equals the default modifiers of the fresh-file test, so only the key code follows the
    // layout.
    EXPECT_EQ(Preferences(path(), &dvorak).hotkey(), (Hotkey{47, 0x900}));
    const LayoutWithV noLatin(std::nullopt);
    // A layout with no key that types v leaves the default code 9.
    EXPECT_EQ(Preferences(path(), &noLatin).hotkey(), (Hotkey{9, 0x900}));
}

TEST_F(PreferencesTest, HotkeyStorage) {
    {
        Preferences prefs(path());
        // Clearing the shortcut writes an empty byte array, which is not the same as a missing
        // key.
        prefs.setHotkey(std::nullopt);
    }
    EXPECT_NE(fileText().find("hotkey=@ByteArray()"), std::string::npos) << fileText();
    writeConf("hotkey=@ByteArray()\n");
    // An empty stored value means no shortcut, while a missing key, as in the last case below,
    // gives the default.
    EXPECT_EQ(Preferences(path()).hotkey(), std::nullopt) << "cleared stays cleared";

    struct Case {
        const char* stored;
        std::optional<Hotkey> expected;
    };
    // Cases: JSON in a quoted @ByteArray, plain quoted JSON, JSON missing carbonModifiers, text
    // that is not JSON, and no hotkey key at all; the last three fall back to the default.
    const Case cases[] = {
        {"hotkey=\"@ByteArray({\\\"keyCode\\\":0,\\\"carbonModifiers\\\":4352})\"\n",
         Hotkey{0, 4352}},
        {"hotkey=\"{\\\"keyCode\\\":49,\\\"carbonModifiers\\\":256}\"\n", Hotkey{49, 256}},
        {"hotkey=@ByteArray({\"keyCode\":3})\n", Hotkey{9, 0x900}},
        {"hotkey=@ByteArray(not json)\n", Hotkey{9, 0x900}},
        {"other=1\n", Hotkey{9, 0x900}},
    };
    for (const Case& c : cases) {
        // A new directory per case, so no earlier file or write can leak into the next read.
        test::TempDir fresh;
        test::writeFile(fresh / "h.conf", std::string("[General]\n") + c.stored);
        EXPECT_EQ(Preferences(QString::fromStdString((fresh / "h.conf").string())).hotkey(),
                  c.expected)
            << c.stored;
    }
}

TEST_F(PreferencesTest, UnreadableValuesFallBackToTheirDefaults) {
    // textSize and clearAge are out of range, the units are invalid, 12.5 and abc are not
    // integers, maybe is not a boolean and nan is not an opacity; fetchFavicons=false is valid and
    // is kept.
    writeConf("textSize=7\nclearAge=9\ncopyLimitUnit=5\nclearLargerUnit=1\nmaxMegabytes=12.5\n"
              "maxDays=abc\nkeepFileCopies=maybe\nfetchFavicons=false\npanelOpacity=nan\n"
              "limitSize=1\nlimitAge=yes\nclearLargerThan=-5\ncopyLimit=2\n");
    const Preferences prefs(path());
    EXPECT_EQ(prefs.textSize(), Preferences::TextSize::standard);
    EXPECT_EQ(prefs.clearAge(), Preferences::ClearAge::month);
    EXPECT_EQ(prefs.copyLimitUnit(), Preferences::SizeUnit::mb);
    EXPECT_EQ(prefs.clearLargerUnit(), Preferences::SizeUnit::gb);
    EXPECT_EQ(prefs.maxMegabytes(), 1000);
    EXPECT_EQ(prefs.maxDays(), 30);
    EXPECT_TRUE(prefs.keepFileCopies());
    EXPECT_FALSE(prefs.fetchFavicons());
    EXPECT_EQ(prefs.panelOpacity(), 0.6);
    // 1 and yes both read as true, so the limits below come from the fallbacks: 1000 MB gives
    // 1,000,000,000 bytes and 30 days gives 2,592,000 s.
    EXPECT_TRUE(prefs.limitSize());
    EXPECT_TRUE(prefs.limitAge());
    EXPECT_EQ(prefs.largeClear().largerThanBytes, 0) << "a negative size clears everything";
    EXPECT_EQ(prefs.storageLimits(), (StorageLimits{1'000'000'000, 2'592'000}));
}

TEST_F(PreferencesTest, BlacklistEditsReplaceTheDefaultWhole) {
    {
        Preferences prefs(path());
        prefs.setBlacklist({});
    }
    // An empty list is stored as such and does not bring back the default list.
    EXPECT_TRUE(Preferences(path()).blacklist().empty()) << "an emptied list stays empty";

    writeConf("blacklist=org.example.Only\n");
    EXPECT_EQ(Preferences(path()).blacklist(), std::vector<std::string>{"org.example.Only"});

    // QSettings splits the value at commas into a list; the quoted "a,b" stays one item.
    writeConf("blacklist=com.bitwarden.desktop, \"a,b\"\n");
    const Preferences prefs(path());
    EXPECT_EQ(prefs.blacklist(), (std::vector<std::string>{"com.bitwarden.desktop", "a,b"}));
    // Once a list is stored, the default entries no longer apply.
    EXPECT_FALSE(prefs.isBlacklisted("com.apple.Passwords"));
}

TEST_F(PreferencesTest, AHugeKeepForKeepsEveryEntry) {
    // The largest int64 in days would overflow when turned into seconds; the seconds value is
    // capped at the largest int64.
    writeConf("limitAge=true\nmaxDays=9223372036854775807\n");
    const Preferences prefs(path());
    EXPECT_EQ(prefs.storageLimits().maxAgeSeconds, std::numeric_limits<std::int64_t>::max());

    HistoryStore store(dir / "history");
    const std::int64_t now = HistoryStore::nowMillis();
    for (const char* text : {"oldest", "older", "newest"}) {
        store.insertOrTouch(ClipPayload::fromText(text), std::nullopt, now);
    }
    // With that cap every entry counts as young enough, so trim removes none of the three.
    EXPECT_EQ(store.trim(prefs.storageLimits(), now + 1000), 0);
    EXPECT_EQ(store.count(), 3);
}

TEST_F(PreferencesTest, DerivedRecordsAtTheirBoundaries) {
    Preferences prefs(path());
    prefs.setLimitSize(true);
    prefs.setLimitAge(true);
    // Zero and negative sizes or days give the same record as having no limits at all.
    for (const std::int64_t zeroish : {std::int64_t{0}, std::int64_t{-3}}) {
        prefs.setMaxMegabytes(zeroish);
        prefs.setMaxDays(zeroish);
        EXPECT_EQ(prefs.storageLimits(), StorageLimits{}) << zeroish;
    }
    prefs.setMaxMegabytes(1);
    prefs.setMaxDays(1);
    // 1 MB is 1,000,000 bytes and 1 day is 86,400 s.
    EXPECT_EQ(prefs.storageLimits(), (StorageLimits{1'000'000, 86'400}));
    prefs.setMaxMegabytes(std::numeric_limits<std::int64_t>::max());
    // Turning the largest int64 megabytes into bytes is capped, not wrapped.
    EXPECT_EQ(prefs.storageLimits().maxBytes, std::numeric_limits<std::int64_t>::max());

    prefs.setCopyLimit(0);
    // A copy limit of 0 means no copy policy; 2 GB gives 2,000,000,000 bytes.
    EXPECT_EQ(prefs.fileCopyPolicy(), std::nullopt);
    prefs.setCopyLimit(2);
    prefs.setCopyLimitUnit(Preferences::SizeUnit::gb);
    EXPECT_EQ(prefs.fileCopyPolicy(), FileCopyPolicy{2'000'000'000});
    prefs.setKeepFileCopies(false);
    // Turning file copies off removes the policy whatever the limit.
    EXPECT_EQ(prefs.fileCopyPolicy(), std::nullopt);

    prefs.setClearAge(Preferences::ClearAge::week);
    prefs.setClearOldImages(true);
    // A week is 604,800 s; clearing old images sets the record's last field.
    EXPECT_EQ(prefs.autoClear(), (CacheClear{604'800, std::nullopt, true}));
    prefs.setAutoClearOld(false);
    EXPECT_EQ(prefs.autoClear(), std::nullopt);
}

TEST_F(PreferencesTest, EverySetNotifiesAtOnceAndTheFileIsWrittenOnceChangesSettle) {
    FakeScheduler clock;
    Preferences prefs(path(), nullptr, &clock);
    QSignalSpy opacity(&prefs, &Preferences::panelOpacityChanged);

    // A slider dragged across its range: every step is seen at once, none is written yet.
    for (int step = 0; step <= 10; ++step) {
        prefs.setPanelOpacity(step / 10.0);
        EXPECT_EQ(prefs.panelOpacity(), step / 10.0);
        // One millisecond short of writeDelay after each set: the delay restarts on every change,
        // so no write happens during the drag.
        clock.advance(Preferences::writeDelay - std::chrono::milliseconds(1));
        QCoreApplication::processEvents(); // QSettings would write on the event loop
    }
    // Eleven steps, 0.0 to 1.0, each signalled right away.
    EXPECT_EQ(opacity.count(), 11);
    prefs.setTextSize(Preferences::TextSize::large);
    EXPECT_EQ(fileText().find("panelOpacity"), std::string::npos) << fileText();

    // Written straight through: the next start must know.
    prefs.setDidExplainPasting(true);
    // Written under the key didPromptAccessibility, not under the setter's name.
    EXPECT_NE(fileText().find("didPromptAccessibility=true"), std::string::npos);

    // A full writeDelay after the last change writes every pending value; large is stored as 2.
    clock.advance(Preferences::writeDelay);
    const std::string text = fileText();
    EXPECT_NE(text.find("panelOpacity=1"), std::string::npos) << text;
    EXPECT_NE(text.find("textSize=2"), std::string::npos) << text;
    EXPECT_EQ(Preferences(path()).panelOpacity(), 1.0);
}

TEST_F(PreferencesTest, PendingChangesAreWrittenWhenFlushedOrDestroyed) {
    FakeScheduler clock;
    {
        Preferences prefs(path(), nullptr, &clock);
        prefs.setMaxDays(3);
        // flush writes at once and cancels the scheduled write.
        prefs.flush();
        EXPECT_EQ(Preferences(path()).maxDays(), 3);
        EXPECT_EQ(clock.pending(), 0U) << "nothing left to write";
        prefs.setBlacklist({"org.example.Editor"});
    }
    // The blacklist set just before destruction was never flushed; the destructor wrote it.
    EXPECT_EQ(Preferences(path()).blacklist(), std::vector<std::string>{"org.example.Editor"});
}

} // namespace
} // namespace hollowmere
