/*
 * Tests SingleInstance, which keeps a lock file and a local socket in a folder so that one process
 * is primary and later starts hand their requests to it. A second start or send runs on another
 * thread through std::async. Meanwhile the test's thread waits with qWaitFor, whose event
 * processing lets the primary answer. Further tests cover taking over the leftovers of a crashed
 * run, and how privateDirectory picks a folder that only the user may enter.
 */
#include "app/root/SingleInstance.hpp"

#include "app/base/AppIdentity.hpp"

#include "support/TestSupport.hpp"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>

namespace hollowmere {
namespace {

TEST(SingleInstance, ASecondStartHandsOverTheReopenRequest) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.path().string());
    SingleInstance first(path);
    // The folder is empty, so the first start becomes primary; its spies are attached only after
    // that.
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    // The second start blocks on the socket, so it runs beside the event loop of the first.
    auto second = std::async(std::launch::async, [&path] {
        SingleInstance other(path);
        // The second object's start() reaches the first, which must count exactly one
        // reopenRequested, and must return secondary.
        return other.start();
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10'000));
    // get() is called only once the future is ready, so the main thread never blocks while the
    // first instance still has to serve the socket.
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    EXPECT_EQ(reopened.count(), 1);
}

// The command-line commands each reach the running instance as their own signal, and none
// starts an instance where none runs.
TEST(SingleInstance, CommandsReachTheRunningInstanceOnly) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.path().string());
    using Request = SingleInstance::Request;
    {
        SingleInstance nobodyRunning(path);
        // With no instance listening, send reports notRunning rather than becoming primary itself.
        EXPECT_EQ(nobodyRunning.send(Request::toggle), SingleInstance::Delivery::notRunning);
    }
    SingleInstance first(path);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    QSignalSpy toggled(&first, &SingleInstance::toggleRequested);
    QSignalSpy settings(&first, &SingleInstance::settingsRequested);
    QSignalSpy quits(&first, &SingleInstance::quitRequested);
    const struct {
        Request request;
        // Each spy is held by reference, so a case counts against the same spy that the total
        // check at the end reads.
        QSignalSpy& spy;
    } cases[] = {{Request::toggle, toggled}, {Request::settings, settings}, {Request::quit, quits}};
    for (const auto& c : cases) {
        const int before = c.spy.count();
        // The request is copied into the lambda and path is taken by reference. Each future is
        // finished inside its loop pass, so path outlives it.
        auto sent = std::async(std::launch::async, [&path, request = c.request] {
            SingleInstance other(path);
            return other.send(request);
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            10'000));
        EXPECT_EQ(sent.get(), SingleInstance::Delivery::delivered);
        EXPECT_EQ(c.spy.count(), before + 1);
    }
    // Three signals in total and no reopen show that each request raised only its own signal.
    EXPECT_EQ(toggled.count() + settings.count() + quits.count(), 3);
    EXPECT_EQ(reopened.count(), 0);
}

TEST(SingleInstance, LeftoversOfACrashedRunAreTakenOver) {
    test::TempDir dir;
    // A lock naming a process that no longer runs, and its socket file.
    const std::string name = AppIdentity::applicationId().toStdString();
    test::writeFile(dir / (name + ".lock"),
                    "999999999\nhollowmere\n" + QSysInfo::machineHostName().toStdString() + "\n");
    test::writeFile(dir / (name + ".socket"), "");
    SingleInstance instance(QString::fromStdString(dir.path().string()));
    // start() must take over the stale lock and the socket file and become primary.
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary) << instance.error().toStdString();
}

// Without a private runtime folder the lock and the socket go to a folder of the user's own
// that nobody else may enter: never to a shared, a relative or someone else's place.
TEST(SingleInstance, TheLockAndSocketFolderIsPrivateToTheUser) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const auto q = [](const fs::path& p) { return QString::fromStdString(p.string()); };
    // The folder is created and then set to exactly the given mode, because create_directories is
    // subject to the umask.
    const auto folder = [](const fs::path& p, mode_t mode) {
        fs::create_directories(p);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    };
    folder(dir / "private", 0700);
    folder(dir / "open", 0755);
    // The per-user folder name under the temporary folder, built from the effective user id, for
    // example "hollowmere-1000".
    const std::string own = "hollowmere-" + std::to_string(::geteuid());
    struct Case {
        const char* what;
        QString runtime;
        QString session;
        std::function<void(const fs::path& temporary)> prepare;
        // Under the case's temporary folder when relative; empty: refused.
        std::string expected;
    };
    // A runtime folder is used only when it is absolute and closed to others; otherwise the
    // session folder is tried. Failing both, the user's own folder under the temporary folder is
    // used, and it ends up mode 0700 even when it was 0777. A link or a file in that place is
    // refused.
    const Case cases[] = {
        {"a private runtime folder", q(dir / "private"), q(dir / "none"), {}, "private"},
        {"the session's folder", "", q(dir / "private"), {}, "private"},
        {"a runtime folder open to others", q(dir / "open"), "", {}, own},
        {"a relative runtime folder", "private", "", {}, own},
        {"our folder left open to others", "", "",
         [&](const fs::path& t) { folder(t / own, 0777); }, own},
        {"a link in our folder's place", "", "",
         [&](const fs::path& t) { fs::create_directory_symlink(dir / "private", t / own); }, ""},
        {"a file in our folder's place", "", "",
         [&](const fs::path& t) { test::writeFile(t / own, ""); }, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path temporary = dir / ("tmp" + std::to_string(n++));
        // Each case gets a fresh temporary folder with mode 01777, sticky and writable by all,
        // like a system temp folder.
        folder(temporary, 01777);
        if (c.prepare)
            c.prepare(temporary);
        QString problem;
        const QString chosen =
            SingleInstance::privateDirectory(c.runtime, c.session, q(temporary), &problem);
        if (c.expected.empty()) {
            EXPECT_TRUE(chosen.isEmpty()) << chosen.toStdString();
            EXPECT_FALSE(problem.isEmpty());
            continue;
        }
        const fs::path expected =
            c.expected == "private" ? dir / "private" : temporary / c.expected;
        EXPECT_EQ(chosen, q(expected));
        struct stat facts {};
        // lstat is used so that a symbolic link would show as a link and fail the directory check.
        // The mode must end up 0700.
        ASSERT_EQ(::lstat(expected.c_str(), &facts), 0);
        EXPECT_TRUE(S_ISDIR(facts.st_mode));
        EXPECT_EQ(facts.st_mode & 0777, 0700u);
    }

    // Someone else's folder in our folder's place is refused (only root can make one here).
    if (::geteuid() == 0) {
        const fs::path temporary = dir / "shared";
        folder(temporary / own, 0700);
        // The folder is handed to another owner, so its 0700 mode alone must not make it
        // acceptable.
        ASSERT_EQ(::chown((temporary / own).c_str(), 65534, 65534), 0);
        QString problem;
        EXPECT_TRUE(SingleInstance::privateDirectory("", "", q(temporary), &problem).isEmpty());
        EXPECT_TRUE(problem.contains("another user")) << problem.toStdString();
    }

    // An empty folder path must make start() report failed.
    SingleInstance nowhere{QString()};
    EXPECT_EQ(nowhere.start(), SingleInstance::Role::failed);
}

} // namespace
} // namespace hollowmere
