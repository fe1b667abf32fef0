#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include "app/DesktopIdentity.h"

// One QApplication for the program, offscreen, with the user's settings kept
// in a private folder so tests never touch the real ones.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string created;  // removed at the end by the process that made it
    if (qEnvironmentVariableIsEmpty("QUORVEX_TEST_CONFIG_HOME")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-config-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        qputenv("QUORVEX_TEST_CONFIG_HOME", pattern.c_str());
        created = pattern;
    }
    qputenv("XDG_CONFIG_HOME", qgetenv("QUORVEX_TEST_CONFIG_HOME"));
    QApplication app(argc, argv);
    // Qt's own texts in Russian, as the program has them.
    quorvex::gui::installRussianQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!created.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(created, ignored);
    }
    return result;
}
