#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "CryptoTestUtil.h"
#include "common/InputBudgets.h"
#include "crypto/CryptoErrors.h"
#include "crypto/OperatorCertificateFilter.h"
#include "crypto/PersonalStore.h"
#include "support/GostTestCertificates.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::kOperatorUsages;
using test::makeTestCertificate;
using Result = PersonalStore::ImportResult;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class PersonalStoreTest : public ::testing::Test {
protected:
    test::TempDirectory dir;
    PersonalStore store{dir / "nested" / "my"};
};

TEST_F(PersonalStoreTest, KeepsCertificatesWithPrivateKeysPrivately) {
    auto withKey = makeTestCertificate({.serial = 1});
    auto withoutKey = makeTestCertificate({.serial = 2});
    EXPECT_TRUE(store.certificates().empty());  // no directory yet
    ASSERT_EQ(store.add(*withKey.certificate(), withKey.keyPem), Result::Imported);
    ASSERT_EQ(store.add(*withoutKey.certificate(), std::nullopt), Result::Imported);

    auto all = store.certificates();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_LT(thumbprintOfDer(all[0]->der()), thumbprintOfDer(all[1]->der()));
    auto found = store.findByThumbprint(thumbprintOfDer(withKey.der));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->der(), withKey.der);
    ASSERT_TRUE(found->keyProviderInfo());
    EXPECT_FALSE(found->keyProviderInfo()->encrypted);
    auto bare = store.findByThumbprint(thumbprintOfDer(withoutKey.der));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->keyProviderInfo());
    EXPECT_FALSE(store.findByThumbprint(Thumbprint{}));

    EXPECT_EQ(modeOf(store.directory()), 0700u);
    EXPECT_EQ(modeOf(found->keyProviderInfo()->keyFile), 0600u);
    // Re-importing the certificate alone keeps its key.
    ASSERT_EQ(store.add(*withKey.certificate(), std::nullopt), Result::Imported);
    EXPECT_TRUE(store.findByThumbprint(thumbprintOfDer(withKey.der))->keyProviderInfo());

    EXPECT_TRUE(store.remove(thumbprintOfDer(withKey.der)));
    EXPECT_FALSE(store.remove(thumbprintOfDer(withKey.der)));
    EXPECT_EQ(store.certificates().size(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(store.directory()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
}

TEST_F(PersonalStoreTest, AnExistingFolderKeepsItsModeAndOneOthersMayWriteIsRefused) {
    auto cert = makeTestCertificate({.serial = 7});
    struct Case {
        mode_t mode;
        Result result;
    } cases[] = {{0750, Result::Imported},
                 {0755, Result::Imported},
                 {0770, Result::FolderNotPrivate},
                 {0777, Result::FolderNotPrivate},
                 {01777, Result::FolderNotPrivate}};
    for (const auto& c : cases) {
        const auto folder = dir / ("existing-" + std::to_string(c.mode));
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // A group of the user alone may write; make sure this one is not such a group.
        if ((c.mode & S_IWGRP) && !(c.mode & S_IWOTH) &&
            ::chown(folder.c_str(), static_cast<uid_t>(-1), 65534) != 0)
            continue;
        PersonalStore existing(folder);
        EXPECT_EQ(existing.add(*cert.certificate(), cert.keyPem), c.result) << std::oct << c.mode;
        EXPECT_EQ(existing.certificates().size(), c.result == Result::Imported ? 1u : 0u)
            << std::oct << c.mode;
        struct stat info {};
        ::stat(folder.c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "the folder's mode was changed";
        EXPECT_EQ(storeFolderMessage(existing).empty(), c.result == Result::Imported);
    }
    // A file where the folder should be.
    std::ofstream(dir / "plain-file") << "x";
    PersonalStore notAFolder(dir / "plain-file");
    EXPECT_EQ(notAFolder.add(*cert.certificate(), cert.keyPem), Result::FolderNotPrivate);
    EXPECT_FALSE(storeFolderMessage(notAFolder).empty());
}

// Another local user must not be able to slip a certificate or key into the
// store, nor make the store read or write through a link of theirs.
TEST_F(PersonalStoreTest, FoldersAndFilesAnotherUserCouldChangeAreNotUsed) {
    auto cert = makeTestCertificate({.serial = 9});
    const auto thumbprint = thumbprintOfDer(cert.der);
    const std::string base = thumbprintHex(thumbprint);

    // A link in place of the certificate is not followed when listing.
    ASSERT_EQ(store.add(*cert.certificate(), cert.keyPem), Result::Imported);
    const auto certificateFile = store.directory() / (base + ".cer");
    std::filesystem::rename(certificateFile, dir / "elsewhere.cer");
    std::filesystem::create_symlink(dir / "elsewhere.cer", certificateFile);
    EXPECT_TRUE(store.certificates().empty());
    EXPECT_FALSE(store.findByThumbprint(thumbprint));
    // Nor is a link in place of the key, nor written through on import.
    std::filesystem::remove(certificateFile);
    const auto keyFile = store.directory() / (base + ".key");
    std::filesystem::rename(keyFile, dir / "elsewhere.key");
    std::filesystem::create_symlink(dir / "elsewhere.key", keyFile);
    std::filesystem::copy_file(dir / "elsewhere.cer", certificateFile);
    const std::string linkedKey = test::readFile(dir / "elsewhere.key");
    ASSERT_TRUE(store.findByThumbprint(thumbprint));
    EXPECT_FALSE(store.findByThumbprint(thumbprint)->keyProviderInfo());
    EXPECT_EQ(store.add(*cert.certificate(), cert.keyPem), Result::WriteFailed);
    EXPECT_EQ(test::readFile(dir / "elsewhere.key"), linkedKey) << "written through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(keyFile));

    if (::geteuid() != 0) GTEST_SKIP() << "folders of another user need root to make: run the suite as root";
    const uid_t other = 65534;
    // The store folder itself, or a folder between it and the home folder, owned by another user.
    const auto home = dir / "home";
    std::filesystem::create_directories(home / ".local" / "share" / "quorvex" / "my");
    const struct {
        std::filesystem::path owned;
        std::filesystem::path store;
        std::filesystem::path home;
    } cases[] = {
        {dir / "foreign", dir / "foreign", ""},
        {home / ".local", home / ".local" / "share" / "quorvex" / "my", home},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(c.store);
        ASSERT_EQ(::chown(c.owned.c_str(), other, other), 0);
        const char* savedHome = std::getenv("HOME");
        const std::string saved = savedHome ? savedHome : "";
        if (!c.home.empty()) ::setenv("HOME", c.home.c_str(), 1);
        PersonalStore foreign(c.store);
        if (!c.home.empty()) savedHome ? ::setenv("HOME", saved.c_str(), 1) : ::unsetenv("HOME");
        EXPECT_EQ(foreign.add(*cert.certificate(), cert.keyPem), Result::FolderNotPrivate) << c.owned;
        EXPECT_TRUE(foreign.certificates().empty()) << c.owned;
        EXPECT_EQ(storeFolderMessage(foreign), "Личное хранилище сертификатов " + c.store.string() +
                                                   " не используется. «" + c.owned.string() +
                                                   "» принадлежит другому пользователю.");
    }
}

TEST_F(PersonalStoreTest, ChecksTheKeyOnImport) {
    auto made = makeTestCertificate();
    auto other = makeTestCertificate();
    auto certificate = made.certificate();
    EXPECT_EQ(store.add(*certificate, other.keyPem), Result::KeyMismatch);
    EXPECT_EQ(store.add(*certificate,
                        std::string_view("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")),
              Result::KeyUnreadable);
    EXPECT_EQ(store.add(*certificate, made.certificatePem), Result::KeyUnreadable);
    EXPECT_TRUE(store.certificates().empty());

    auto encrypted = made.encryptedKeyPem("пароль");
    test::ScriptedInteraction ui;
    EXPECT_EQ(store.add(*certificate, encrypted, nullptr), Result::Cancelled);
    ui.passwords = {std::nullopt};
    EXPECT_EQ(store.add(*certificate, encrypted, &ui), Result::Cancelled);
    ui.passwords = {"x", "y", "z"};
    EXPECT_EQ(store.add(*certificate, encrypted, &ui), Result::KeyUnreadable);
    ui.passwords = {"пароль"};
    ASSERT_EQ(store.add(*certificate, encrypted, &ui), Result::Imported);
    auto found = store.findByThumbprint(thumbprintOfDer(made.der));
    ASSERT_TRUE(found && found->keyProviderInfo());
    EXPECT_TRUE(found->keyProviderInfo()->encrypted);
    // Stored as given: the password still protects it.
    EXPECT_EQ(test::readFile(found->keyProviderInfo()->keyFile), encrypted);
}

// An encrypted PKCS #8 key whose scheme demands `iterations` PBKDF2 rounds
// (or scrypt with N = `iterations`, r = p = 8),
// made without deriving anything: the scheme is written as parameters and the
// "encrypted" bytes are filler, since the key is refused before decryption.
std::string keyDemanding(std::uint64_t iterations, int kdf = NID_id_pbkdf2) {
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* scheme = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(sig, &scheme, &data);
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[16] = {0};
    X509_ALGOR* made = kdf == NID_id_scrypt
                           ? PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, 8, iv, iterations, 8, 8)
                           : PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), static_cast<int>(iterations), salt, 8, iv,
                                               NID_hmacWithSHA256);
    EXPECT_NE(made, nullptr);
    const ASN1_OBJECT* oid = nullptr;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&oid, &type, &value, made);
    X509_ALGOR_set0(
        scheme, OBJ_dup(oid), type,
        type == V_ASN1_SEQUENCE ? ASN1_STRING_dup(static_cast<const ASN1_STRING*>(value)) : nullptr);
    X509_ALGOR_free(made);
    const unsigned char filler[48] = {0};
    ASN1_OCTET_STRING_set(data, filler, sizeof filler);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8(bio, sig);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    std::string pem(text, static_cast<std::size_t>(length));
    BIO_free(bio);
    X509_SIG_free(sig);
    return pem;
}

TEST_F(PersonalStoreTest, AKeyDemandingTooManyRoundsIsRefusedBeforeAnyPasswordIsAsked) {
    auto made = makeTestCertificate();
    auto certificate = made.certificate();
    struct Case {
        const char* what;
        std::string pem;
        std::optional<std::uint64_t> rounds;
        bool refused;
    } cases[] = {
        {"2^31 - 1 PBKDF2 iterations", keyDemanding(2147483647), 2147483647, true},
        {"one more than the bound", keyDemanding(kMaxKeyDerivationRounds + 1), kMaxKeyDerivationRounds + 1,
         true},
        {"scrypt N·r·p = 2^14·8·8", keyDemanding(1 << 14, NID_id_scrypt), std::uint64_t{1} << 20, true},
        // The detector: at the bound the password is asked for (and this filler does not decrypt).
        {"exactly the bound", keyDemanding(kMaxKeyDerivationRounds), kMaxKeyDerivationRounds, false},
        {"what OpenSSL writes", made.encryptedKeyPem("пароль"), 2048, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(privateKeyDerivationRounds(c.pem), c.rounds) << c.what;
        test::ScriptedInteraction ui;
        ui.passwords = {"wrong"};
        const auto result = store.add(*certificate, c.pem, &ui);
        EXPECT_EQ(result == Result::KeyTooCostly, c.refused) << c.what;
        EXPECT_EQ(ui.passwords.size(), c.refused ? 1u : 0u) << c.what << ": password asked";
        auto loaded = loadPrivateKeyPem(c.pem, &ui, "Пароль:");
        EXPECT_EQ(!loaded && loaded.error() == cryptoError(crypto_error::kKeyTooCostly), c.refused) << c.what;
    }
    EXPECT_EQ(
        importResultMessage(Result::KeyTooCostly, keyDemanding(2147483647)),
        "Файл закрытого ключа требует 2\u00A0147\u00A0483\u00A0647 итераций для проверки пароля, больше "
        "допустимого (1\u00A0000\u00A0000). Такой ключ не открывается: пересохраните его с меньшим числом "
        "итераций.");
    EXPECT_TRUE(store.certificates().empty());
}

TEST_F(PersonalStoreTest, APlainKeyCanBeProtectedWithANewPassword) {
    auto made = makeTestCertificate();
    auto certificate = made.certificate();
    test::ScriptedInteraction ui;
    EXPECT_EQ(store.add(*certificate, made.keyPem, nullptr, true), Result::Cancelled);
    ui.passwords = {"один", "другой"};
    EXPECT_EQ(store.add(*certificate, made.keyPem, &ui, true), Result::PasswordMismatch);
    ui.passwords = {"новый", std::nullopt};
    EXPECT_EQ(store.add(*certificate, made.keyPem, &ui, true), Result::Cancelled);
    EXPECT_TRUE(store.certificates().empty());

    ui.passwords = {"новый", "новый"};
    ASSERT_EQ(store.add(*certificate, made.keyPem, &ui, true), Result::Imported);
    auto found = store.findByThumbprint(thumbprintOfDer(made.der));
    ASSERT_TRUE(found && found->keyProviderInfo());
    EXPECT_TRUE(found->keyProviderInfo()->encrypted);
    auto stored = test::readFile(found->keyProviderInfo()->keyFile);
    EXPECT_NE(stored.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(stored.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    ui.passwords = {"новый"};
    EXPECT_TRUE(found->privateKey(&ui));
}

TEST_F(PersonalStoreTest, AKeyFileThatDoesNotLoadGivesNoKeyProviderInformation) {
    auto made = makeTestCertificate();
    auto other = makeTestCertificate();
    ASSERT_EQ(store.add(*made.certificate(), made.keyPem), Result::Imported);
    auto keyFile = store.findByThumbprint(thumbprintOfDer(made.der))->keyProviderInfo()->keyFile;
    for (const std::string& broken : {std::string("not a key"), other.keyPem, std::string()}) {
        test::writeFile(keyFile, broken);
        auto found = store.findByThumbprint(thumbprintOfDer(made.der));
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->keyProviderInfo());
    }
    // A certificate file under a foreign name is not found by that name.
    auto wrongName = store.directory() / (thumbprintHex(thumbprintOfDer(other.der)) + ".cer");
    std::filesystem::copy_file(store.directory() / (thumbprintHex(thumbprintOfDer(made.der)) + ".cer"),
                               wrongName);
    EXPECT_FALSE(store.findByThumbprint(thumbprintOfDer(other.der)));
}

TEST(PersonalStoreLocation, EnvironmentThenXdgThenHome) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"QUORVEX_PERSONAL_STORE", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("QUORVEX_PERSONAL_STORE", "/tmp/override", 1);
    setenv("XDG_DATA_HOME", "/xdg", 1);
    setenv("HOME", "/home/user", 1);
    EXPECT_EQ(PersonalStore::defaultLocation(), "/tmp/override");
    unsetenv("QUORVEX_PERSONAL_STORE");
    EXPECT_EQ(PersonalStore::defaultLocation(), "/xdg/quorvex/my");
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(PersonalStore::defaultLocation(), "/home/user/.local/share/quorvex/my");
    for (const auto& s : saved) s.value ? setenv(s.name, s.value->c_str(), 1) : unsetenv(s.name);
}

TEST_F(PersonalStoreTest, OperatorCandidatesNeedBothUsagesA2012SignatureAndAKey) {
    struct Case {
        const char* what;
        test::TestCertificateOptions options;
        bool withKey;
        bool offered;
    };
    const std::string other = "1.3.6.1.5.5.7.3.1";
    const std::string client = kOperatorUsages[0], email = kOperatorUsages[1];
    const Case cases[] = {
        {"operator 2012-256",
         {.keyAlgorithm = kGost2012_256, .extendedKeyUsages = kOperatorUsages},
         true,
         true},
        {"operator 2012-512",
         {.keyAlgorithm = kGost2012_512, .extendedKeyUsages = kOperatorUsages},
         true,
         true},
        {"with a third usage", {.extendedKeyUsages = {email, other, client}}, true, true},
        {"signed with 2001", {.keyAlgorithm = kGost2001, .extendedKeyUsages = kOperatorUsages}, true, false},
        {"2001 key, 2012 signature",
         {.keyAlgorithm = kGost2001, .issuerAlgorithm = kGost2012_256, .extendedKeyUsages = kOperatorUsages},
         true,
         true},
        {"2012 key, 2001 signature",
         {.keyAlgorithm = kGost2012_256, .issuerAlgorithm = kGost2001, .extendedKeyUsages = kOperatorUsages},
         true,
         false},
        {"RSA signature",
         {.issuerAlgorithm = kGostUnknown, .extendedKeyUsages = kOperatorUsages},
         true,
         false},
        {"client authentication only", {.extendedKeyUsages = {client}}, true, false},
        {"secure e-mail only", {.extendedKeyUsages = {email, other}}, true, false},
        {"no usages", {}, true, false},
        {"no private key", {.extendedKeyUsages = kOperatorUsages}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = makeTestCertificate(c.options);
        ASSERT_EQ(store.add(*made.certificate(),
                            c.withKey ? std::optional<std::string_view>(made.keyPem) : std::nullopt),
                  Result::Imported);
        auto certificate = store.findByThumbprint(thumbprintOfDer(made.der));
        ASSERT_TRUE(certificate);
        EXPECT_EQ(isOperatorCertificateCandidate(certificate.get()), c.offered);
    }
    EXPECT_FALSE(isOperatorCertificateCandidate(nullptr));
}

}  // namespace
}  // namespace quorvex
