#include <gtest/gtest.h>

#include <QApplication>

#include "app/DesktopIdentity.h"

// One QApplication for every test of the program, on the offscreen platform
// unless a display was chosen on purpose (screenshots).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's own texts in Russian, as the program has them.
    quorvex::gui::installRussianQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
