// Tests of the Wayland backend against a stand-in compositor that each test starts.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Signals of the clipboard arrive through the event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
