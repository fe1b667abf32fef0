/*
 * Tests openCertificateFile against files written into a temporary directory for this process,
 * with scripted interaction and windows that record what would have been shown. One test opens the
 * same certificate as DER and as PEM. It expects two view-only forms whose HTML, converted from
 * cp1251, contains the subject, and no rendered file left in the directory. The other test feeds
 * paths that cannot be opened or read, and checks the exact error texts, their caption, and that
 * no form appears.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/GostTestCertificates.h"
#include "support/ScriptedInteraction.h"
#include "support/ScriptedWizardWindows.h"
#include "wizard/PrintCertificate.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

struct PrintCertificateTest : ::testing::Test {
    // The process id keeps concurrently running test processes from sharing a directory. SetUp
    // creates the directory and TearDown removes it with everything in it.
    fs::path dir = fs::temp_directory_path() / ("quorvex-print-" + std::to_string(::getpid()));
    test::ScriptedInteraction ui;
    test::ScriptedWizardWindows windows;

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        auto path = dir / name;
        // The temporary stream is flushed and closed at the end of the statement, before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

TEST_F(PrintCertificateTest, ShowsTheFormViewOnlyForDerAndPemAndDeletesItAfterwards) {
    auto certificate = test::makeTestCertificate({.subject = {{"CN", "Петров Пётр"}}});
    for (const auto& path : {write("c.cer", certificate.der), write("c.pem", certificate.certificatePem)}) {
        ASSERT_TRUE(openCertificateFile(ui, windows, path));
    }
    ASSERT_EQ(windows.forms.size(), 2u);
    for (const auto& form : windows.forms) {
        EXPECT_EQ(form.options.mode, FormMode::ViewOnly);
        EXPECT_NE(cp1251ToUtf8(form.html).find("Петров"), std::string::npos);
    }
    EXPECT_TRUE(ui.messages.empty());
    // Only the two certificate files remain: the rendered forms are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(PrintCertificateTest, UnopenableAndUnreadableFiles) {
    struct Case {
        std::string path;
        std::vector<std::string> texts;
    };
    // The first three cases cannot be opened: an empty path, a missing file and a directory. The
    // empty file and the non-certificate bytes are opened but not read; the bytes also report an
    // XML failure first.
    for (const Case& c : {
             Case{"", {"Невозможно открыть файл сертификата"}},
             Case{(dir / "missing.cer").string(), {"Невозможно открыть файл сертификата"}},
             Case{dir.string(), {"Невозможно открыть файл сертификата"}},
             Case{write("empty.cer", ""), {"Не удается прочитать файл сертификата"}},
             Case{write("junk.cer", "not a certificate"),
                  {"Ошибка создания XML файла", "Не удается прочитать файл сертификата"}},
         }) {
        // A fresh interaction for each case keeps the messages of the cases apart. windows is
        // shared, so the final check covers all cases at once.
        test::ScriptedInteraction fresh;
        EXPECT_FALSE(openCertificateFile(fresh, windows, c.path)) << c.path;
        EXPECT_EQ(fresh.texts(), c.texts) << c.path;
        for (const auto& shown : fresh.messages) EXPECT_EQ(shown.caption, "Ошибка");
    }
    EXPECT_TRUE(windows.forms.empty());
}

}  // namespace
}  // namespace quorvex
