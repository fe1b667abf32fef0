/*
 * Runs the built command-line tool, only when QUORVEX_CLI_PATH is defined, against a personal
 * store in a fresh temporary directory per test. It checks output and exit codes for thumbprint,
 * providers, store import, list and remove, sign-hash and sign-request. Exit code 0 means success,
 * 1 a failed operation, and 2 is what a missing argument gives.
 */
#include <gtest/gtest.h>

#include "CryptoTestUtil.h"
#include "common/Base64.h"
#include "crypto/Thumbprint.h"
#include "reqsys/ResultDocuments.h"
#include "support/GostTestCertificates.h"

#ifdef QUORVEX_CLI_PATH

namespace quorvex {
namespace {

class CryptoCli : public ::testing::Test {
protected:
    // QUORVEX_PERSONAL_STORE, set on each command line, points the tool at dir/my. Input goes
    // through a file redirected to standard input.
    test::CommandResult cli(const std::string& arguments, const std::string& input = "") {
        std::string command =
            "QUORVEX_PERSONAL_STORE=" + (dir / "my").string() + " " + QUORVEX_CLI_PATH + " " + arguments;
        if (!input.empty()) {
            test::writeFile(dir / "stdin", input);
            command += " < " + (dir / "stdin").string();
        } else {
            // With no input, standard input is /dev/null, so a password prompt reads end of input
            // instead of waiting.
            command += " < /dev/null";
        }
        return test::runCommand(command);
    }
    // Removed, with the store inside, when the fixture is destroyed.
    test::TempDirectory dir;
};

TEST_F(CryptoCli, ThumbprintAndProviders) {
    auto made = test::makeTestCertificate();
    test::writeFile(dir / "cert.der", made.der);
    auto result = cli("thumbprint " + (dir / "cert.der").string());
    EXPECT_EQ(result.exitCode, 0);
    // The tool prints the same hex thumbprint the library computes, followed by one line break.
    EXPECT_EQ(result.output, thumbprintHex(thumbprintOfDer(made.der)) + "\n");

    test::writeFile(dir / "junk", "junk");
    result = cli("thumbprint " + (dir / "junk").string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Не удалось прочитать сертификат"), std::string::npos);
    // No path at all exits with 2, apart from the 1 of a file that cannot be read.
    EXPECT_EQ(cli("thumbprint").exitCode, 2);

    result = cli("providers");
    EXPECT_EQ(result.exitCode, 0);
    // Providers are listed as name, tab, then a version; this one must start with 3.
    EXPECT_NE(result.output.find("OpenSSL ГОСТ\t3."), std::string::npos) << result.output;
}

TEST_F(CryptoCli, ImportListAndSignWithAnEncryptedOperatorKey) {
    auto made = test::makeTestCertificate({.extendedKeyUsages = test::kOperatorUsages});
    std::string thumbprint = thumbprintHex(thumbprintOfDer(made.der));
    test::writeFile(dir / "operator.pem", made.certificatePem);
    test::writeFile(dir / "operator.key", made.encryptedKeyPem("тайна"));

    auto result = cli("store import " + (dir / "operator.pem").string() + " --key " +
                          (dir / "operator.key").string() + " --password-stdin",
                      "тайна\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(thumbprint), std::string::npos);
    result = cli("store list");
    EXPECT_EQ(result.exitCode, 0);
    // One tab-separated line per certificate: thumbprint, family, key state, usage, then common
    // name.
    EXPECT_EQ(result.output, thumbprint + "\tgost2012-256\tkey:encrypted\toperator\tТестовый сертификат\n");

    std::string hash(32, '\x11');
    result = cli("sign-hash --thumbprint " + thumbprint + " " + base64Encode(hash) + " --password-stdin",
                 "тайна\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    auto signature = decodeBase64Text(result.output);
    ASSERT_TRUE(signature);
    // A 2012-256 key signs a 32-byte hash into 64 bytes, which come back as Base64 text.
    EXPECT_EQ(signature->size(), 64u);

    result =
        cli("sign-hash --thumbprint " + thumbprint + " " + base64Encode(hash.substr(1)) + " --password-stdin",
            "тайна\n");
    // A 31-byte hash does not fit the key, so the error code appears in the message.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Ошибка подписи документа 0x80090004"), std::string::npos) << result.output;

    // Only a certificate request, whole, is signed.
    const std::string request = std::string(QUORVEX_TEST_DATA_DIR) + "/forms/request.der";
    result = cli("sign-request --thumbprint " + thumbprint + " " + request + " --password-stdin", "тайна\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(decodeBase64Text(result.output));
    const std::string der = test::readFile(request);
    // Refused as not a request: plain text, the request with one extra byte, the request one byte
    // short, and a certificate's DER.
    for (const std::string& bytes :
         {std::string("request bytes"), der + "x", der.substr(0, der.size() - 1),
          test::readFile(std::string(QUORVEX_TEST_DATA_DIR) + "/forms/cert-plain.der")}) {
        test::writeFile(dir / "other", bytes);
        result = cli(
            "sign-request --thumbprint " + thumbprint + " " + (dir / "other").string() + " --password-stdin",
            "тайна\n");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("не является запросом на сертификат"), std::string::npos)
            << result.output;
    }

    EXPECT_EQ(cli("store remove " + thumbprint).exitCode, 0);
    EXPECT_EQ(cli("store list").output, "");
    // A second removal finds nothing and exits with 1.
    EXPECT_EQ(cli("store remove " + thumbprint).exitCode, 1);
}

}  // namespace
}  // namespace quorvex

#endif
