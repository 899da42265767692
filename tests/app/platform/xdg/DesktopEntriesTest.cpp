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

} // namespace
} // namespace hollowmere
