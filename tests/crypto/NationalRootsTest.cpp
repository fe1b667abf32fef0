#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "CryptoTestUtil.h"
#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/CryptoErrors.h"
#include "crypto/NationalRoots.h"
#include "support/GostTestCertificates.h"

namespace quorvex {
namespace {

std::string fixtureRootDer(const std::string& file) {
    auto pem = test::readFile(std::filesystem::path(QUORVEX_TEST_DATA_DIR) / "roots" / file);
    auto certificate = Certificate::fromBytes(pem);
    return certificate ? certificate->der() : std::string();
}

// Verifies a self-signed root at a fixed moment (the 2001 root expires in July 2027).
bool verifiesAt(const Certificate& root, std::time_t when) {
    OpenSslPtr<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
    X509_STORE_add_cert(store.get(), root.x509());
    X509_STORE_CTX_init(context.get(), store.get(), root.x509(), nullptr);
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_CHECK_SS_SIGNATURE);
    X509_STORE_CTX_set_time(context.get(), 0, when);
    bool ok = X509_verify_cert(context.get()) == 1;
    ERR_clear_error();
    return ok;
}

TEST(NationalRoots, EmbeddedRootsAreTheSuppliedOnes) {
    struct Case {
        const NationalRoot& root;
        const char* file;
        const char* thumbprint;
        std::size_t derSize, base64Size;
        GostAlgorithm signature;
    };
    for (const Case& c : {Case{nationalRoot2001(), "root-gost2001.pem",
                               "8CAE88BBFD404A7A53630864F9033606E1DC45E2", 1309, 1748, kGost2001},
                          Case{nationalRoot2012(), "root-gost2012.pem",
                               "4BC6DC14D97010C41A26E058AD851F81C842415A", 1304, 1740, kGost2012_256}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.root.base64.size(), c.base64Size);
        auto der = decodeBase64Text(c.root.base64);
        ASSERT_TRUE(der);
        EXPECT_EQ(der->size(), c.derSize);
        EXPECT_EQ(*der, fixtureRootDer(c.file));
        EXPECT_EQ(thumbprintHex(c.root.thumbprint), c.thumbprint);
        EXPECT_EQ(thumbprintOfDer(*der), c.root.thumbprint);
        auto certificate = Certificate::fromDer(*der);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificateAlgorithm(certificate.get()), c.signature);
        EXPECT_TRUE(verifiesAt(*certificate, 1735689600));   // 2025-01-01
        EXPECT_FALSE(verifiesAt(*certificate, 1262304000));  // 2010-01-01, before both
    }
}

TEST(MachineRootStore, InstallsAndFindsRootsByThumbprint) {
    test::TempDirectory dir;
    MachineRootStore store(dir.path(), dir.path(), false);
    const auto& r2001 = nationalRoot2001();
    const auto& r2012 = nationalRoot2012();
    EXPECT_TRUE(store.opens());
    EXPECT_FALSE(store.contains(r2001));

    ASSERT_TRUE(store.install(r2012.base64));
    EXPECT_TRUE(store.contains(r2012));
    EXPECT_FALSE(store.contains(r2001));
    // Installing again replaces the same file; PEM and DER input work as well.
    auto der = decodeBase64Text(r2001.base64).value();
    ASSERT_TRUE(store.install(der));
    ASSERT_TRUE(store.install(r2012.base64));
    EXPECT_TRUE(store.contains(r2001));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".crt");
        EXPECT_NE(test::readFile(entry.path()).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    }
    EXPECT_EQ(files, 2u);
}

// The trusted directory is looked up by subject hash, as OpenSSL and
// update-ca-certificates lay it out, never scanned: a root under any other
// name is not seen until `openssl rehash` links it.
TEST(MachineRootStore, TrustedRootsAreFoundBySubjectHashLinks) {
    const auto& root = nationalRoot2012();
    auto other = test::makeTestCertificate();
    test::TempDirectory install, trusted;
    MachineRootStore store(install.path(), trusted.path(), false);
    ASSERT_TRUE(store.install(root.base64));
    const std::string pem = test::readFile(install / ("quorvex-" + thumbprintHex(root.thumbprint) + ".crt"));
    test::writeFile(trusted / "other.pem", other.certificatePem);
    test::writeFile(trusted / "national-root.pem", pem);
    EXPECT_FALSE(store.contains(root));

    const std::string rehash = "openssl rehash " + trusted.path().string() + " 2>/dev/null";
    ASSERT_EQ(std::system(rehash.c_str()), 0);
    std::string link;
    for (const auto& entry : std::filesystem::directory_iterator(trusted.path()))
        if (entry.is_symlink() && std::filesystem::read_symlink(entry.path()) == "national-root.pem")
            link = entry.path().filename().string();
    ASSERT_EQ(link.size(), 10u) << link;  // eight hex digits and ".0"
    EXPECT_TRUE(store.contains(root));
    EXPECT_FALSE(store.contains(nationalRoot2001()));

    // Another certificate on the same hash comes first; a gap in the numbers ends the links.
    const std::string stem = link.substr(0, 8);
    for (auto [number, found] : {std::pair{1, true}, std::pair{2, false}}) {
        test::TempDirectory collision;
        test::writeFile(collision / (stem + ".0"), other.certificatePem);
        test::writeFile(collision / (stem + "." + std::to_string(number)), pem);
        EXPECT_EQ(MachineRootStore(install.path(), collision.path(), false).contains(root), found) << number;
    }
}

TEST(MachineRootStore, FailuresAreReported) {
    test::TempDirectory dir;
    MachineRootStore missing(dir / "absent", dir / "absent", false);
    EXPECT_FALSE(missing.opens());
    EXPECT_FALSE(missing.contains(nationalRoot2001()));
    const Status absent = missing.install(nationalRoot2001().base64);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), systemError(ENOENT));
    EXPECT_FALSE(isAccessDenied(absent.error()));

    MachineRootStore store(dir.path(), dir.path(), false);
    for (std::string_view bad : {std::string_view(), std::string_view("not a certificate")}) {
        const Status refused = store.install(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), cryptoError(crypto_error::kFailure));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(MachineRootStore, AWriteRefusedForLackOfRightsIsAccessDenied) {
    test::TempDirectory dir;
    auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0555);
    MachineRootStore store(locked, locked, false);
    auto attempt = [&] {
        const Status installed = store.install(nationalRoot2012().base64);
        return !installed && isAccessDenied(installed.error());
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
        return;
    }
    // Root writes anywhere: try as an ordinary user in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MachineRootStore, EnvironmentPointsTheMachineStoreAtOneDirectory) {
    const char* saved = std::getenv("QUORVEX_ROOT_STORE");
    std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    test::TempDirectory dir;
    setenv("QUORVEX_ROOT_STORE", dir.path().c_str(), 1);
    auto store = MachineRootStore::machine();
    EXPECT_EQ(store.installDirectory(), dir.path());
    EXPECT_EQ(store.trustedDirectory(), dir.path());
    EXPECT_TRUE(installRootCertificate(nationalRoot2001().base64));
    EXPECT_TRUE(store.contains(nationalRoot2001()));
    unsetenv("QUORVEX_ROOT_STORE");
    EXPECT_EQ(MachineRootStore::machine().installDirectory(), "/usr/local/share/ca-certificates");
    EXPECT_EQ(MachineRootStore::machine().trustedDirectory(), "/etc/ssl/certs");
    if (previous) setenv("QUORVEX_ROOT_STORE", previous->c_str(), 1);
}

}  // namespace
}  // namespace quorvex
