// Tests of the X11 desktop backend against a private Xvfb started by this process.
#include "X11TestSupport.hpp"
#include "XvfbServer.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time needs no server.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    hollowmere::test::XvfbServer server;
    if (!server.running()) {
        std::cerr << "could not start Xvfb\n";
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    hollowmere::test::stopWindowManager();
    return result;
}
