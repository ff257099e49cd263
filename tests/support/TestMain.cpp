// The main of every test executable: offscreen platform, settings in test mode (no test
// touches the user's settings), and a QApplication so async tests can run the event loop.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TolvikTests");
    QApplication::setApplicationName("tolvik-tests");
    return RUN_ALL_TESTS();
}
