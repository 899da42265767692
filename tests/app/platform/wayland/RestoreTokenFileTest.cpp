/*
 * Tests RestoreTokenFile. The last token kept is on disk once the object is destroyed, the file
 * and its folder are open to the owner alone, no .new file is left behind, and keeping an empty
 * token removes the file. It also checks how defaultPath is built from HOME and XDG_STATE_HOME,
 * and restores both variables afterwards.
 */
#include "app/platform/wayland/RestoreTokenFile.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

TEST(RestoreTokenFileTest, KeepsTheNewestTokenForTheUserAloneUntilForgotten) {
    test::TempDir dir;
    const fs::path path = dir / "state" / "Hollowmere" / "remote-desktop-token";
    {
        RestoreTokenFile file(path);
        // A file that does not exist yet reads as the empty string.
        EXPECT_EQ(file.read(), "");
        file.keep("first");
        file.keep("second");
    } // written before it goes
    // A fresh object on the same path sees what the destroyed one wrote, and only the later of the
    // two tokens.
    RestoreTokenFile again(path);
    EXPECT_EQ(again.read(), "second");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
    {
        RestoreTokenFile file(path);
        // Keeping the empty string forgets the token, so the file is gone once this object is
        // destroyed.
        file.keep("");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(RestoreTokenFileTest, LivesInTheUsersStateFolder) {
    const char* home = std::getenv("HOME");
    const char* state = std::getenv("XDG_STATE_HOME");
    // Saved so later tests see the environment unchanged. An unset HOME comes back as an empty
    // one, while an unset XDG_STATE_HOME is unset again.
    const std::string savedHome = home ? home : "";
    const std::optional<std::string> savedState =
        state ? std::optional<std::string>(state) : std::nullopt;
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(RestoreTokenFile::defaultPath(), "/var/state/Hollowmere/remote-desktop-token");
    // Relative paths are not a state folder: the default one is used.
    ::setenv("XDG_STATE_HOME", "relative", 1);
    // With a relative XDG_STATE_HOME, the path falls back to HOME followed by .local/state.
    EXPECT_EQ(RestoreTokenFile::defaultPath(),
              "/home/someone/.local/state/Hollowmere/remote-desktop-token");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedState)
        ::setenv("XDG_STATE_HOME", savedState->c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

} // namespace
} // namespace hollowmere
