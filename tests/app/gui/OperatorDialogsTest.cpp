/*
 * Tests the operator dialogs and their settings in one program: the diagnostics report box, the
 * operator settings dialog, the certificate chooser and its import, the certificate viewer, and
 * settings that must survive a restart. The OperatorDialogs fixture gives each test its own
 * temporary folder, an operator certificate made inside it, an in-memory settings store and a
 * verifier that records every certificate it is asked about. The settings dialog is driven through
 * its buttons, and each step is checked in the labels, the buttons' enabled state, the outcome and
 * the store. The restart test starts this same test program again as a child process to read back
 * what it wrote.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "OperatorCertificates.h"
#include "app/DiagnosticsReportDialog.h"
#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "operator/CertificateChooser.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorSettingsDialog.h"
#include "operator/QtOperatorSettingsStore.h"
#include "operator/StoreImportDialog.h"
#include "support/ScriptedInteraction.h"

#include <openssl/pem.h>
#include <QLineEdit>
#include <QTimer>

namespace quorvex::gui {
namespace {

// QString::toStdString yields UTF-8, so the checks can compare against plain UTF-8 literals.
std::string utf8(const QString& s) {
    return s.toStdString();
}

// mkdtemp replaces the trailing XXXXXX with a unique name and creates the folder; the destructor
// removes it with everything inside.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-gui-XXXXXX").string();
        // Aborts on failure, since no test here can run without its folder.
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The report must show verbatim, stay read-only, and the copy button must put exactly the same
// text on the clipboard.
TEST(DiagnosticsReportBox, ShowsTheReportAsCopyableText) {
    const QString report = QStringLiteral("Сервер ЛК: req:443\nОтвет DNS-сервера: ОШИБКА\n");
    DiagnosticsReportDialog box(report);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Отчет"));
    EXPECT_EQ(box.textView()->toPlainText(), report);
    EXPECT_TRUE(box.textView()->isReadOnly());
    QTest::mouseClick(box.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), report);
}

class OperatorDialogs : public ::testing::Test {
protected:
    // The verifier records each certificate it is given; it returns nullptr when grant_ is false
    // and otherwise a result with agent mode on and a fixed token.
    OperatorVerifier verifier() {
        return [this](const CertificatePtr& c) -> std::shared_ptr<verifyClientResult> {
            verified_.push_back(c);
            if (!grant_) return nullptr;
            auto r = std::make_shared<verifyClientResult>();
            r->agentMode = true;
            r->authToken = "tok";
            return r;
        };
    }

    TempDir dir_;
    // Members are built in declaration order, so dir_ above exists before the certificate is made
    // inside it.
    CertificatePtr operator_ = quorvex::test::makeOperatorCertificate(dir_.path()).certificate;
    // An in-memory store, so these dialog tests never write the settings files that the restart
    // test reads.
    MemoryOperatorSettingsStore store_;
    std::vector<CertificatePtr> verified_;
    bool grant_ = true;
};

TEST_F(OperatorDialogs, ChooseApplyClearThroughTheButtons) {
    CertificatePtr offered = operator_;
    int views = 0;
    // The chooser callback always returns `offered`, and the viewer callback only counts how many
    // times it was opened.
    OperatorSettingsDialog dialog(
        OperatorState{}, &store_, verifier(), [&](QWidget*) { return offered; },
        [&](QWidget*, const CertificatePtr&) { ++views; });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Настройка сертификата оператора"));
    EXPECT_EQ(utf8(dialog.ownerLabel()->text()), "Сертификат не выбран");
    EXPECT_FALSE(dialog.viewButton()->isEnabled());
    EXPECT_FALSE(dialog.clearButton()->isEnabled());
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    // The save box starts checked; the other buttons stay disabled until a certificate is present.
    EXPECT_TRUE(dialog.saveBox()->isChecked());

    QTest::mouseClick(dialog.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(utf8(dialog.ownerLabel()->text()), "Владелец: Петров Пётр Петрович, ООО Ромашка");
    EXPECT_TRUE(utf8(dialog.validityLabel()->text()).starts_with("Действителен с "));
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
    QTest::mouseClick(dialog.viewButton(), Qt::LeftButton);
    EXPECT_EQ(views, 1);

    // Clicking the block box turns it on, which is why the outcome below carries blockCarrier 1.
    QTest::mouseClick(dialog.blockBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    // Apply calls the verifier exactly once for the chosen certificate.
    ASSERT_EQ(verified_.size(), 1u);
    auto outcome = dialog.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->certificate, operator_);
    EXPECT_TRUE(outcome->agentMode());
    EXPECT_EQ(outcome->blockCarrier, 1u);
    // Apply disables itself afterwards until something changes again.
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    const auto thumbprint = certificateThumbprint(operator_.get());
    // The store holds the raw thumbprint bytes, not their hex text.
    EXPECT_EQ(store_.agentCertificate(), std::string(thumbprint->begin(), thumbprint->end()));

    // Clear then apply stores the cleared form, a single zero byte, instead of leaving the old
    // thumbprint.
    QTest::mouseClick(dialog.clearButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    outcome = dialog.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->certificate);
    EXPECT_FALSE(outcome->verification);  // no rights beside an empty certificate
    EXPECT_FALSE(outcome->agentMode());
    EXPECT_EQ(store_.agentCertificate(), std::string(1, '\0'));
}

TEST_F(OperatorDialogs, CloseWithoutApplyChangesNothing) {
    // The dialog starts with a certificate already set, so View is enabled; the chooser callback
    // returns nullptr, as a cancelled choice does.
    OperatorSettingsDialog dialog(OperatorState{operator_, nullptr, 0}, &store_, verifier(),
                                  [&](QWidget*) { return nullptr; }, {});
    EXPECT_TRUE(dialog.viewButton()->isEnabled());
    QTest::mouseClick(dialog.chooseButton(), Qt::LeftButton);  // cancelled
    EXPECT_EQ(utf8(dialog.ownerLabel()->text()), "Владелец: Петров Пётр Петрович, ООО Ромашка");
    QTest::mouseClick(dialog.blockBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    // Close accepts the dialog, yet without Apply there is no outcome, the verifier is never
    // called and the store stays empty.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.outcome());
    EXPECT_TRUE(verified_.empty());
    EXPECT_FALSE(store_.agentCertificate());
}

TEST_F(OperatorDialogs, ChooserOffersOnlyOperatorCandidates) {
    PersonalStore personal(dir_.path() / "my");
    // Each spec makes a certificate and adds it to the personal store, with its key only when
    // withKey is set; every add must report Imported.
    auto add = [&](quorvex::test::OperatorCertificateSpec params) {
        auto made = quorvex::test::makeOperatorCertificate(dir_.path(), params);
        ASSERT_EQ(
            personal.add(*made.certificate,
                         params.withKey ? std::optional<std::string>(readFile(made.keyFile)) : std::nullopt),
            PersonalStore::ImportResult::Imported);
    };
    // Of the four certificates only the first qualifies; the others have no key, only clientAuth
    // usage, or the gost2001 algorithm.
    add({.subject = {"CN=Годный оператор"}});
    add({.subject = {"CN=Без ключа"}, .withKey = false});
    add({.subject = {"CN=Только клиент"}, .extendedKeyUsage = "clientAuth"});
    add({.algorithm = "gost2001", .subject = {"CN=Старый ГОСТ"}});

    const auto candidates = operatorCertificateCandidates(personal);
    ASSERT_EQ(candidates.size(), 1u);
    CertificateChooser chooser(candidates);
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Выберите сертификат"));
    ASSERT_EQ(chooser.list()->topLevelItemCount(), 1);
    EXPECT_EQ(utf8(chooser.list()->topLevelItem(0)->text(0)), "Годный оператор");
    // OK with nothing selected by hand takes the single listed item.
    chooser.okButton()->click();
    ASSERT_TRUE(chooser.chosen());
    EXPECT_EQ(chooser.chosen()->der(), candidates[0]->der());

    // A rejected chooser has no chosen certificate.
    CertificateChooser cancelled(candidates);
    cancelled.reject();
    EXPECT_FALSE(cancelled.chosen());
}

TEST_F(OperatorDialogs, ViewerListsTheFieldsWithDisplayTexts) {
    CertificateViewer viewer(operator_);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Просмотр сертификата"));
    std::map<std::string, std::string> rows, listed;
    // `rows` maps each field name to the value kept under Qt::UserRole, `listed` to the text the
    // table shows.
    for (int r = 0; r < viewer.fieldTable()->rowCount(); ++r) {
        const std::string name = utf8(viewer.fieldTable()->item(r, 0)->text());
        rows[name] = utf8(viewer.fieldTable()->item(r, 1)->data(Qt::UserRole).toString());
        listed[name] = utf8(viewer.fieldTable()->item(r, 1)->text());
    }
    // The list shows every component of a name on its one line, not only the first.
    for (const char* name : {"Субъект", "Издатель"}) {
        EXPECT_NE(listed[name].find(", "), std::string::npos) << name << ": " << listed[name];
        EXPECT_EQ(listed[name].find('\n'), std::string::npos) << name;
    }
    EXPECT_NE(listed["Субъект"].find("Петров Пётр Петрович"), std::string::npos) << listed["Субъект"];
    EXPECT_EQ(rows["Версия"], "V3");
    EXPECT_EQ(rows["Отпечаток"], certificateThumbprintHex(operator_.get()));
    EXPECT_NE(rows["Субъект"].find("Петров Пётр Петрович"), std::string::npos);
    EXPECT_TRUE(rows["Действителен по"].ends_with(" UTC"));
    EXPECT_FALSE(rows["Алгоритм подписи"].empty());
    viewer.fieldTable()->setCurrentCell(int(std::distance(rows.begin(), rows.find("Субъект"))), 0);
    // Selecting a cell in the table fills the detail view.
    EXPECT_FALSE(viewer.detail()->toPlainText().isEmpty());
}

// The key file in DER PKCS #8, plain or encrypted under `password`.
std::string derKey(const std::filesystem::path& pemKey, const char* password) {
    // The PEM key is read with no password callback, since the file made by the fixture is
    // unencrypted.
    std::unique_ptr<BIO, decltype(&BIO_free_all)> in(BIO_new_file(pemKey.c_str(), "r"), BIO_free_all);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free_all)> out(BIO_new(BIO_s_mem()), BIO_free_all);
    // With a password the PKCS #8 output is encrypted under AES-256-CBC; with nullptr it is
    // written plain.
    EXPECT_EQ(i2d_PKCS8PrivateKey_bio(out.get(), key.get(), password ? EVP_aes_256_cbc() : nullptr,
                                      const_cast<char*>(password), password ? int(strlen(password)) : 0,
                                      nullptr, nullptr),
              1);
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
    // before `out` is freed.
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, std::size_t(size));
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    // Binary mode, so DER bytes are written unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
}

// The chooser's "Импорт…" takes a certificate and its key in PEM or DER, asks
// an encrypted key's password, and lists and selects what it stored.
TEST_F(OperatorDialogs, ImportAddsCertificateAndKeyToThePersonalStore) {
    // The certificate is made in its own subfolder so its files do not collide with the ones
    // written here.
    std::filesystem::create_directories(dir_.path() / "made");
    const auto made = quorvex::test::makeOperatorCertificate(dir_.path() / "made");
    writeFile(dir_.path() / "operator.der", made.certificate->der());
    writeFile(dir_.path() / "plain.der", derKey(made.keyFile, nullptr));
    writeFile(dir_.path() / "locked.der", derKey(made.keyFile, "пароль"));
    struct Case {
        std::string certificate, key;
        std::vector<std::string> passwords;  // answers to the password prompts
        bool imported;
        std::string message;
    };
    const std::string added = "Сертификат добавлен в личное хранилище.";
    const std::string unreadable = "Не удалось прочитать закрытый ключ (неверный формат или пароль).";
    // The cases cover a PEM pair, a DER pair, an encrypted key with the right password, a wrong
    // password followed by the right one, a certificate given as the key, and a missing
    // certificate file.
    const std::vector<Case> cases = {
        {made.certificateFile.string(), made.keyFile.string(), {}, true, added},
        {"operator.der", "plain.der", {}, true, added},
        {"operator.der", "locked.der", {"пароль"}, true, added},
        {"operator.der", "locked.der", {"другой", "пароль"}, true, added},  // asked again
        {"operator.der", "operator.der", {}, false, unreadable},
        {"missing.cer",
         "plain.der",
         {},
         false,
         "Не удалось прочитать сертификат из файла " + (dir_.path() / "missing.cer").string() + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate + " + " + c.key);
        // A fresh store for each case, so the counts of 0 or 1 below refer to this case alone.
        TempDir storeDir;
        PersonalStore store(storeDir.path());
        quorvex::test::ScriptedInteraction ui;
        // Each queued password answers one prompt; the later check that none are left proves the
        // wrong-then-right case was asked twice.
        for (const auto& password : c.passwords) ui.passwords.push_back(password);
        auto path = [&](const std::string& name) {
            return QString::fromStdString((dir_.path() / name).string());
        };
        CertificateChooser chooser(operatorCertificateCandidates(store));
        // The first callback performs the import, the second reloads the candidate list from the
        // store afterwards.
        chooser.offerImport(
            [&](QWidget* over) {
                StoreImportDialog dialog(over);
                dialog.certificateField()->setText(path(c.certificate));
                // OK stays disabled until both the certificate and the key paths are filled in.
                EXPECT_FALSE(dialog.okButton()->isEnabled());
                dialog.keyField()->setText(path(c.key));
                EXPECT_TRUE(dialog.okButton()->isEnabled());
                return importCertificateFiles(dialog.certificatePath(), dialog.keyPath(), store, ui);
            },
            [&] { return operatorCertificateCandidates(store); });
        ASSERT_TRUE(chooser.importButton()->isVisibleTo(&chooser));
        EXPECT_EQ(chooser.importButton()->text().remove(QLatin1Char('&')), QStringLiteral("Импорт…"));
        chooser.importButton()->click();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.message);
        // Success is reported under the caption "Внимание", failure under "Ошибка".
        EXPECT_EQ(ui.messages[0].caption, c.imported ? "Внимание" : "Ошибка");
        EXPECT_EQ(chooser.list()->topLevelItemCount(), c.imported ? 1 : 0);
        EXPECT_EQ(store.certificates().size(), c.imported ? 1u : 0u);
        EXPECT_TRUE(ui.passwords.empty());
        if (c.imported) {
            // After a successful import the chooser selects the new certificate, and it carries
            // key provider information from the key stored with it.
            ASSERT_TRUE(chooser.chosenOrNull());
            EXPECT_EQ(chooser.chosenOrNull()->der(), made.certificate->der());
            EXPECT_TRUE(chooser.chosenOrNull()->keyProviderInfo());
        }
    }
}

// Pictures of the windows for a look, not a test: scripts/screenshots runs it.
TEST_F(OperatorDialogs, DISABLED_Screenshots) {
    const QString dir = qEnvironmentVariable("QUORVEX_SCREENSHOT_DIR");
    // Without a target folder there is nothing to save, so the test is skipped.
    if (dir.isEmpty()) GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR not set";
    OperatorSettingsDialog settings(OperatorState{operator_, nullptr, 1}, &store_, verifier(), {}, {});
    settings.show();
    EXPECT_TRUE(settings.grab().save(dir + QStringLiteral("/operator-settings.png")));
    CertificateViewer viewer(operator_);
    viewer.show();
    EXPECT_TRUE(viewer.grab().save(dir + QStringLiteral("/certificate-viewer.png")));
    DiagnosticsReportDialog report(
        QStringLiteral("Сервер ЛК: req.ostrelin.ru:443\nОтвет DNS-сервера: ОШИБКА\n"
                       "HTTP прокси сервер: отсутствует\n"));
    report.show();
    EXPECT_TRUE(report.grab().save(dir + QStringLiteral("/diagnostics-report.png")));
}

// Settings written by one run of the program are what the next run reads: the
// writer test starts this program again to read them back.
TEST(OperatorSettingsStorage, SurviveARestart) {
    // In the child process this writer test skips itself, so the child does not start yet another
    // process.
    if (qEnvironmentVariableIsSet("QUORVEX_SETTINGS_READER")) GTEST_SKIP() << "runs only as the writer";
    QtOperatorSettingsStore store;
    ASSERT_TRUE(store.open());
    std::string thumbprint(20, '\0');
    // Byte i is 0xF0 + i % 16, so byte 0 is 0xF0 and byte 19 is 0xF0 + 3 = 0xF3, the two values
    // the reader checks.
    for (int i = 0; i < 20; ++i) thumbprint[std::size_t(i)] = char(0xF0 + (i % 16));
    store.setAgentCertificate(thumbprint);
    store.setBlockCarrier(1);

    QProcess reader;
    // systemEnvironment includes the variables main set, so the child uses the same private
    // settings folder and does not create one of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEX_SETTINGS_READER"), QStringLiteral("1"));
    reader.setProcessEnvironment(env);
    reader.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OperatorSettingsStorage.ReadByTheNextRun")});
    // Waits up to 60 s for the child to exit.
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString output = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_EQ(reader.exitCode(), 0) << utf8(output);
    // A skipped test also exits with 0, so the "1 test" passed line proves the reader test really
    // ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << utf8(output);

    // And the cleared form: one zero byte, which start-up ignores.
    store.setAgentCertificate(std::string(1, '\0'));
    // A new store instance reads from storage rather than from the writer's object.
    QtOperatorSettingsStore again;
    const auto stored = readOperatorSettings(again);
    // The single zero byte reads back as no thumbprint, while the block carrier setting stays at
    // 1.
    EXPECT_FALSE(stored.thumbprint);
    EXPECT_EQ(stored.blockCarrier, 1u);
}

TEST(OperatorSettingsStorage, ReadByTheNextRun) {
    // Only the child started with QUORVEX_SETTINGS_READER runs this; in a normal run it skips.
    if (!qEnvironmentVariableIsSet("QUORVEX_SETTINGS_READER"))
        GTEST_SKIP() << "runs only in the reader process";
    QtOperatorSettingsStore store;
    const auto stored = readOperatorSettings(store);
    ASSERT_TRUE(stored.thumbprint);
    EXPECT_EQ((*stored.thumbprint)[0], 0xF0);
    EXPECT_EQ((*stored.thumbprint)[19], 0xF3);
    EXPECT_EQ(stored.blockCarrier, 1u);
}

}  // namespace
}  // namespace quorvex::gui
