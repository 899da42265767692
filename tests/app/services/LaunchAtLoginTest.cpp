/*
 * Tests LaunchAtLogin against a temporary folder whose "user" and "system" subfolders stand for
 * the user and system-wide autostart folders. Enabling writes a desktop entry named after the app
 * id into the user folder, with the program in its Exec line quoted as the format requires.
 * Disabling removes that entry, or, when a system-wide entry exists, writes a user entry with
 * Hidden=true over it. A user entry marked hidden counts as off. A user folder that cannot be
 * created makes setEnabled return an error. Each case builds a fresh Fixture, so none sees files
 * left by another.
 */
#include "app/services/LaunchAtLogin.hpp"

#include "support/TestSupport.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// The entry file is named after this id: org.example.Clips.desktop.
constexpr char appId[] = "org.example.Clips";

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Gives an empty string when the file cannot be opened, so checks on content then fail instead of
// throwing.
QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Fixture {
    test::TempDir dir;
    LaunchAtLogin login(const QString& program = "/usr/bin/clips") const {
        // The user folder comes first, then the list of system-wide folders, then the id and the
        // program for Exec.
        return LaunchAtLogin(qpath(dir / "user"), {qpath(dir / "system")}, appId, program);
    }
};

TEST(LaunchAtLogin, EnablingWritesAnEntryThatStartsTheProgramAndDisablingRemovesIt) {
    Fixture f;
    LaunchAtLogin login = f.login();
    EXPECT_FALSE(login.isEnabled());

    ASSERT_EQ(login.setEnabled(true), std::nullopt);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(login.userEntryPath(), qpath(f.dir / "user" / "org.example.Clips.desktop"));
    const QString entry = read(login.userEntryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nExec=/usr/bin/clips\n"));

    // Desktop shells reject entries that break the format.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        QProcess validate;
        validate.start("desktop-file-validate", {login.userEntryPath()});
        ASSERT_TRUE(validate.waitForFinished());
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }

    ASSERT_EQ(login.setEnabled(false), std::nullopt);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_FALSE(QFile::exists(login.userEntryPath()));
    // Disabling what is not enabled is no error.
    EXPECT_EQ(login.setEnabled(false), std::nullopt);
}

TEST(LaunchAtLogin, ProgramPathsAreQuotedAsExecRequires) {
    const struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/clips/bin/clips", "Exec=/opt/clips/bin/clips\n"},
        {"/home/a b/bin/clips", "Exec=\"/home/a b/bin/clips\"\n"},
        {"/home/100%/clips", "Exec=/home/100%%/clips\n"},
        // A dollar sign is escaped inside the quotes, and that backslash once more as a string.
        {"/home/$x/clips", "Exec=\"/home/\\\\$x/clips\"\n"},
    };
    // A new Fixture per case, so each program is written into an empty folder.
    for (const Case& c : cases) {
        Fixture f;
        LaunchAtLogin login = f.login(c.program);
        ASSERT_EQ(login.setEnabled(true), std::nullopt);
        EXPECT_TRUE(read(login.userEntryPath()).contains(c.exec)) << c.program;
    }
}

TEST(LaunchAtLogin, ASystemWideEntryIsSwitchedOffByAHiddenEntryOfTheUser) {
    Fixture f;
    // A system-wide entry alone, with no user entry, already counts as enabled.
    test::writeFile(f.dir / "system" / "org.example.Clips.desktop",
                    "[Desktop Entry]\nType=Application\nName=Clips\nExec=clips\n");
    LaunchAtLogin login = f.login();
    EXPECT_TRUE(login.isEnabled());

    // The system file is left alone; instead a user entry with Hidden=true is written to override
    // it.
    ASSERT_EQ(login.setEnabled(false), std::nullopt);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_TRUE(read(login.userEntryPath()).contains("\nHidden=true\n"));

    // Enabling again has to remove or replace the hidden user entry for the system entry to count
    // again.
    ASSERT_EQ(login.setEnabled(true), std::nullopt);
    EXPECT_TRUE(login.isEnabled());
}

TEST(LaunchAtLogin, AnEntryHiddenByTheUserCountsAsOff) {
    Fixture f;
    test::writeFile(f.dir / "user" / "org.example.Clips.desktop",
                    "[Desktop Entry]\nType=Application\nName=Clips\nExec=clips\nHidden=true\n");
    EXPECT_FALSE(f.login().isEnabled());
}

TEST(LaunchAtLogin, AnUnwritableDirectoryIsReported) {
    Fixture f;
    // A plain file where the user folder should be makes the folder impossible to create, so
    // writing the entry fails.
    test::writeFile(f.dir / "user", "a file where the folder should be");
    LaunchAtLogin login = f.login();
    const auto error = login.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    // The error leaves no entry behind, so the state reads as off.
    EXPECT_FALSE(login.isEnabled());
}

} // namespace
} // namespace hollowmere
