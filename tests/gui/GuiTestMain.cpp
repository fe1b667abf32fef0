#include <gtest/gtest.h>

#include <QApplication>

// One QApplication for every test of the program, on the offscreen platform
// unless a display was chosen on purpose (screenshots).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
