// The application's tests need a Qt application object (widgets, clipboard, event loop).
#include "app/root/Translations.hpp"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests run against the fake desktop and need no display, also when ctest lists them.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The texts in English, whatever the machine's language, with their singular forms.
    hollowmere::Translations::installEnglish(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
