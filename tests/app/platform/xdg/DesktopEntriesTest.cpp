/*
 * Checks how `DesktopEntries` maps an X window's class or instance to a desktop-file id, and how
 * `readAll` lists entries with localized names and icons. Folders are given first to last, and a
 * file in an earlier folder hides one with the same id in a later folder. A file in a subfolder
 * gets an id joined with a dash. Only the `[Desktop Entry]` group is read. Entries marked `Hidden`
 * are skipped. A lookup may be told not to read files, and then it answers from its last reading.
 */
#include "app/platform/xdg/DesktopEntries.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace hollowmere {
namespace {

// The main group claims `wmClass`, while a trailing action group claims "Wrong", so a reader that
// also took other groups would be caught. `extra` lands inside the main group, before the claim.
std::string entry(const std::string& wmClass, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=X\n" + extra + "StartupWMClass=" + wmClass +
           "\n\n[Desktop Action new]\nStartupWMClass=Wrong\n";
}

TEST(DesktopEntries, FindsTheIdThatClaimsAWindowClass) {
    test::TempDir user, system;
    test::writeFile(user / "org.example.Editor.desktop", entry("Editor"));
    test::writeFile(system / "org.example.Editor.desktop", entry("Shadowed"));
    test::writeFile(system / "kde" / "vault.desktop", entry("vault-window"));
    test::writeFile(system / "gone.desktop", entry("Gone", "Hidden=true\n"));
    test::writeFile(system / "notes.txt", "StartupWMClass=Notes\n");
    // The third folder does not exist, and the lookups below still work.
    DesktopEntries entries({user.path(), system.path(), system / "missing"});

    EXPECT_EQ(entries.idForWindowClass("Editor", "editor"), "org.example.Editor");
    // The class "Vault" is claimed by no file, so the instance is tried next. `kde/vault.desktop`
    // claims it and gives the id "kde-vault".
    EXPECT_EQ(entries.idForWindowClass("Vault", "vault-window"), "kde-vault")
        << "the instance name is tried after the class; subfolders join with a dash";
    EXPECT_EQ(entries.idForWindowClass("Shadowed", ""), std::nullopt)
        << "the user's file hides the system one of the same id";
    // The `Hidden=true` added by `extra` takes the entry out of the lookup.
    EXPECT_EQ(entries.idForWindowClass("Gone", ""), std::nullopt);
    EXPECT_EQ(entries.idForWindowClass("Wrong", ""), std::nullopt) << "only the main group counts";
    EXPECT_EQ(entries.idForWindowClass("editor", ""), std::nullopt) << "classes compare exactly";
}

// The third argument `false` forbids reading files, so the lookup only consults what an earlier
// lookup read.
TEST(DesktopEntries, ALookupThatMayNotReadFilesAnswersFromTheLastReading) {
    test::TempDir dir;
    test::writeFile(dir / "org.example.Editor.desktop", entry("Editor"));
    DesktopEntries entries({dir.path()});
    // No lookup has read the folder yet, so the existing file is not seen.
    EXPECT_EQ(entries.idForWindowClass("Editor", "", false), std::nullopt) << "nothing read yet";
    // The default form reads the folder, which fills what the lookups with `false` answer from.
    EXPECT_EQ(entries.idForWindowClass("Editor", ""), "org.example.Editor");
    test::writeFile(dir / "org.example.Viewer.desktop", entry("Viewer"));
    EXPECT_EQ(entries.idForWindowClass("Editor", "", false), "org.example.Editor");
    EXPECT_EQ(entries.idForWindowClass("Viewer", "", false), std::nullopt)
        << "a file added since is not read without leave";
}

// `readAll` takes the folders and a list of locales, most preferred first, and picks for each
// entry the first `Name[locale]` found, else the plain `Name`.
TEST(DesktopEntries, ReadsNamesInTheUsersLanguageAndIcons) {
    test::TempDir user, system;
    // `Name[de_AT]` carries a `\s` escape, and the French name matches none of the locales asked
    // for below.
    test::writeFile(user / "editor.desktop", "[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\n"
                                             "Name[de_AT]=Editor\\sAT\nName[fr]=\xC3\x89" "diteur\n"
                                             "Icon=accessories-text-editor\n");
    test::writeFile(system / "editor.desktop", "[Desktop Entry]\nName=Shadowed\n");
    test::writeFile(system / "tools" / "viewer.desktop",
                    "[Desktop Entry]\nIcon=/opt/viewer/icon.png\nName=Viewer\n"
                    "[Desktop Action x]\nName=Wrong\n");
    test::writeFile(system / "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
    test::writeFile(system / "helper.desktop", "[Desktop Entry]\nName=Helper\nNoDisplay=true\n");

    // "de_DE" has no key, so `Name[de]` "Bearbeiter" wins. The system "editor" is hidden by the
    // user's, "gone" is dropped as Hidden, "helper" stays with its fifth field true, and the
    // Viewer's action group name is ignored.
    auto entries = DesktopEntries::readAll({user.path(), system.path()}, {"de_DE", "de"});
    // Sorted by id because the order `readAll` returns is not under test.
    std::sort(entries.begin(), entries.end(),
              [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    EXPECT_EQ(entries, (std::vector<DesktopEntry>{
                           {"editor", "Bearbeiter", "accessories-text-editor", std::nullopt},
                           {"helper", "Helper", "", std::nullopt, true},
                           {"tools-viewer", "Viewer", "/opt/viewer/icon.png", std::nullopt}}));

    // "de_AT" comes first, so `Name[de_AT]` beats `Name[de]`, and its `\s` reads as a space.
    const auto austrian = DesktopEntries::readAll({user.path()}, {"de_AT", "de"});
    ASSERT_EQ(austrian.size(), 1u);
    EXPECT_EQ(austrian[0].name, "Editor AT") << "the closest translation, escapes read";
    // No Japanese name exists, so the plain `Name` is used.
    EXPECT_EQ(DesktopEntries::readAll({user.path()}, {"ja"})[0].name, "Editor");
}

// Entries with no `StartupWMClass` are matched by id against the class, then the instance,
// ignoring case. Any entry that claims the class still wins first.
TEST(DesktopEntries, AnIdNamedLikeTheWindowClassOrInstanceMatchesAfterClaims) {
    // As Debian installs them: no StartupWMClass, the id is the program's name.
    const auto plain = [](const std::string& name) {
        // No `StartupWMClass` line, so these entries can only match through their id.
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n";
    };
    test::TempDir user, system;
    // Both "Mixed" and "mixed" exist, to check that an exact-case id beats one that differs only
    // in case.
    for (const char* name : {"chromium", "featherpad", "pcmanfm", "abiword", "Mixed", "mixed"})
        test::writeFile(system / (std::string(name) + ".desktop"), plain(name));
    // The id keeps its capital T while the class below is all lower case, so the match on the full
    // id ignores case.
    test::writeFile(system / "org.example.Terminal.desktop", plain("terminal"));
    // Claims "Claimed", while "claimed.desktop" only matches by name, so the claim must take
    // precedence.
    test::writeFile(system / "org.example.Claims.desktop", entry("Claimed"));
    test::writeFile(system / "claimed.desktop", plain("claimed"));
    // The user's hidden entry hides the system "hidden.desktop" of the same id, so no window
    // matches it.
    test::writeFile(user / "hidden.desktop", plain("hidden") + "Hidden=true\n");
    test::writeFile(system / "hidden.desktop", plain("hidden"));
    DesktopEntries entries({user.path(), system.path()});

    struct Case {
        const char* windowClass;
        const char* instance;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"Chromium", "chromium", "chromium"},
        {"FeatherPad", "featherpad", "featherpad"},
        {"Pcmanfm", "pcmanfm", "pcmanfm"},
        {"AbiWord", "abiword", "abiword"},
        {"Chromium", "", "chromium"},        // the class alone, in another case
        {"Browser", "CHROMIUM", "chromium"}, // the instance when the class names nothing
        {"org.example.terminal", "", "org.example.Terminal"},
        {"Mixed", "", "Mixed"},                       // an exact match before one in another case
        {"MIXED", "", "Mixed"},                       // else the first of them
        {"Claimed", "claimed", "org.example.Claims"}, // a claim beats a matching name
        {"Hidden", "hidden", std::nullopt},           // hidden by the user's entry of that id
        {"Gedit", "gedit", std::nullopt},
    };
    // Each case's class and instance are printed on failure to say which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(entries.idForWindowClass(c.windowClass, c.instance), c.id)
            << c.windowClass << " / " << c.instance;
}

} // namespace
} // namespace hollowmere
