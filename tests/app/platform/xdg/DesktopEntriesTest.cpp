#include "app/platform/xdg/DesktopEntries.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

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
    DesktopEntries entries({user.path(), system.path(), system / "missing"});

    EXPECT_EQ(entries.idForWindowClass("Editor", "editor"), "org.example.Editor");
    EXPECT_EQ(entries.idForWindowClass("Vault", "vault-window"), "kde-vault")
        << "the instance name is tried after the class; subfolders join with a dash";
    EXPECT_EQ(entries.idForWindowClass("Shadowed", ""), std::nullopt)
        << "the user's file hides the system one of the same id";
    EXPECT_EQ(entries.idForWindowClass("Gone", ""), std::nullopt);
    EXPECT_EQ(entries.idForWindowClass("Wrong", ""), std::nullopt) << "only the main group counts";
    EXPECT_EQ(entries.idForWindowClass("editor", ""), std::nullopt) << "classes compare exactly";
}

TEST(DesktopEntries, AnIdNamedLikeTheWindowClassOrInstanceMatchesAfterClaims) {
    // As Debian installs them: no StartupWMClass, the id is the program's name.
    const auto plain = [](const std::string& name) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n";
    };
    test::TempDir user, system;
    for (const char* name : {"chromium", "featherpad", "pcmanfm", "abiword", "Mixed", "mixed"})
        test::writeFile(system / (std::string(name) + ".desktop"), plain(name));
    test::writeFile(system / "org.example.Terminal.desktop", plain("terminal"));
    test::writeFile(system / "org.example.Claims.desktop", entry("Claimed"));
    test::writeFile(system / "claimed.desktop", plain("claimed"));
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
    for (const auto& c : cases)
        EXPECT_EQ(entries.idForWindowClass(c.windowClass, c.instance), c.id)
            << c.windowClass << " / " << c.instance;
}

} // namespace
} // namespace hollowmere
