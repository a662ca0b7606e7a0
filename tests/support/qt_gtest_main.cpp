// gtest main for tests that need a QApplication. The offscreen platform is the
// default; a test that needs a real X server sets QT_QPA_PLATFORM=xcb and
// DISPLAY itself before the application is created (see tests/support/xvfb.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
