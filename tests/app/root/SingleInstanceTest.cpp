#include "app/root/SingleInstance.hpp"

#include "app/base/AppIdentity.hpp"

#include "support/TestSupport.hpp"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace hollowmere {
namespace {

TEST(SingleInstance, ASecondStartHandsOverTheReopenRequest) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.path().string());
    SingleInstance first(path);
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    // The second start blocks on the socket, so it runs beside the event loop of the first.
    auto second = std::async(std::launch::async, [&path] {
        SingleInstance other(path);
        return other.start();
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10'000));
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    EXPECT_EQ(reopened.count(), 1);
}

TEST(SingleInstance, LeftoversOfACrashedRunAreTakenOver) {
    test::TempDir dir;
    // A lock naming a process that no longer runs, and its socket file.
    const std::string name = AppIdentity::applicationId().toStdString();
    test::writeFile(dir / (name + ".lock"),
                    "999999999\nhollowmere\n" + QSysInfo::machineHostName().toStdString() + "\n");
    test::writeFile(dir / (name + ".socket"), "");
    SingleInstance instance(QString::fromStdString(dir.path().string()));
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary) << instance.error().toStdString();
}

} // namespace
} // namespace hollowmere
