/*
 * Checks how a certificate's GOST family is chosen, and the hash identifier, hash size and CMS
 * digest OID each family maps to. The SHA-1 thumbprint is compared with the openssl command-line
 * tool, and hex thumbprints are parsed. It also covers reading certificates from DER, PEM or
 * Base64 text, strict Base64 decoding and random bytes. Test certificates come from
 * makeTestCertificate, whose options set the key algorithm and, separately, the issuer's signature
 * algorithm.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "CryptoTestUtil.h"
#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/RandomBytes.h"
#include "crypto/Thumbprint.h"
#include "reqsys/ResultDocuments.h"
#include "support/GostTestCertificates.h"

namespace quorvex {
namespace {

using test::makeTestCertificate;
using test::TestCertificateOptions;

TEST(CertificateAlgorithm, FollowsTheIssuersSignatureNotTheSubjectKey) {
    struct Case {
        GostAlgorithm key;
        std::optional<GostAlgorithm> issuer;
        GostAlgorithm expected;
    };
    // With no issuer algorithm the expected family is the key's own. With one, the issuer's wins,
    // whatever the key is, even kGostUnknown.
    for (const Case& c :
         {Case{kGost2001, std::nullopt, kGost2001}, Case{kGost2012_256, std::nullopt, kGost2012_256},
          Case{kGost2012_512, std::nullopt, kGost2012_512}, Case{kGost2001, kGost2012_256, kGost2012_256},
          Case{kGost2012_512, kGost2012_256, kGost2012_256}, Case{kGost2012_256, kGost2001, kGost2001},
          Case{kGost2012_256, kGostUnknown, kGostUnknown}}) {
        auto made = makeTestCertificate({.keyAlgorithm = c.key, .issuerAlgorithm = c.issuer});
        auto certificate = made.certificate();
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificateAlgorithm(certificate.get()), c.expected)
            << "key " << c.key << " issuer " << c.issuer.value_or(c.key);
    }
    // A null certificate yields kGostUnknown, not a failure.
    EXPECT_EQ(certificateAlgorithm(static_cast<const Certificate*>(nullptr)), kGostUnknown);
}

TEST(CertificateAlgorithm, ComparesDottedOidsExactly) {
    EXPECT_EQ(gostAlgorithmFromSignatureOid("1.2.643.7.1.1.3.2"), kGost2012_256);
    EXPECT_EQ(gostAlgorithmFromSignatureOid("1.2.643.7.1.1.3.3"), kGost2012_512);
    EXPECT_EQ(gostAlgorithmFromSignatureOid("1.2.643.2.2.3"), kGost2001);
    // The match is exact. A trailing space, a shorter prefix, other GOST arcs, an RSA signature
    // OID and the empty string all give kGostUnknown.
    for (const char* other : {"1.2.643.7.1.1.3.2 ", "1.2.643.7.1.1.3", "1.2.643.2.2.19", "1.2.643.7.1.1.1.1",
                              "1.2.840.113549.1.1.11", ""})
        EXPECT_EQ(gostAlgorithmFromSignatureOid(other), kGostUnknown) << other;
}

TEST(CertificateAlgorithm, HashIdentifiersAndDigestOidsByFamily) {
    EXPECT_EQ(hashAlgorithmIdFor(kGost2012_256), 0x8021u);
    EXPECT_EQ(hashAlgorithmIdFor(kGost2012_512), 0x8022u);
    EXPECT_EQ(hashAlgorithmIdFor(kGost2001), 0x801Eu);
    // An unknown family falls back to the 2001 hash identifier, yet cmsDigestOidFor gives no OID
    // for it.
    EXPECT_EQ(hashAlgorithmIdFor(kGostUnknown), 0x801Eu);
    EXPECT_EQ(hashSizeOf(0x801E), 32u);
    EXPECT_EQ(hashSizeOf(0x8021), 32u);
    EXPECT_EQ(hashSizeOf(0x8022), 64u);
    EXPECT_EQ(cmsDigestOidFor(kGost2001), "1.2.643.2.2.9");
    EXPECT_EQ(cmsDigestOidFor(kGost2012_256), "1.2.643.7.1.1.2.2");
    EXPECT_EQ(cmsDigestOidFor(kGost2012_512), "1.2.643.7.1.1.2.3");
    EXPECT_FALSE(cmsDigestOidFor(kGostUnknown));
}

TEST(Thumbprint, EqualsOpenSslFingerprintForEveryFamily) {
    test::TempDirectory dir;
    for (GostAlgorithm family : {kGost2001, kGost2012_256, kGost2012_512}) {
        auto made = makeTestCertificate({.keyAlgorithm = family});
        auto certificate = made.certificate();
        // Forty characters are the 20 bytes of SHA-1, written in upper-case hex digits only.
        auto hex = certificateThumbprintHex(certificate.get());
        ASSERT_TRUE(hex);
        ASSERT_EQ(hex->size(), 40u);
        for (char c : *hex)
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));

        auto file = dir / "cert.pem";
        test::writeFile(file, made.certificatePem);
        auto result = test::runCommand("openssl x509 -noout -fingerprint -sha1 -in " + file.string());
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // openssl prints a label, '=', then colon-separated pairs and a line end. The text after
        // '=' must parse for the assertion to hold.
        auto expected = parseThumbprintHex(result.output.substr(result.output.find('=') + 1));
        ASSERT_TRUE(expected) << result.output;
        // Both the hex form and the byte form must agree with openssl.
        EXPECT_EQ(thumbprintHex(*expected), *hex);
        EXPECT_EQ(certificateThumbprint(certificate.get()), expected);
    }
    EXPECT_FALSE(certificateThumbprint(nullptr));
    EXPECT_FALSE(certificateThumbprintHex(nullptr));
}

TEST(Thumbprint, ParsesHexInEitherCaseWithSeparators) {
    auto upper = parseThumbprintHex("8CAE88BBFD404A7A53630864F9033606E1DC45E2");
    ASSERT_TRUE(upper);
    EXPECT_EQ((*upper)[0], 0x8C);
    EXPECT_EQ((*upper)[19], 0xE2);
    // Lower-case digits with colon separators parse to the same 20 bytes.
    EXPECT_EQ(parseThumbprintHex("8c:ae:88:bb:fd:40:4a:7a:53:63:08:64:f9:03:36:06:e1:dc:45:e2"), upper);
    // Refused: empty, far too short, 21 bytes, a non-hex 'G', and 39 digits, which is an odd
    // count.
    for (const char* bad :
         {"", "8CAE", "8CAE88BBFD404A7A53630864F9033606E1DC45E2FF",
          "8CAE88BBFD404A7A53630864F9033606E1DC45EG", "8CAE88BBFD404A7A53630864F9033606E1DC45E"})
        EXPECT_FALSE(parseThumbprintHex(bad)) << bad;
}

TEST(Certificate, ReadsDerPemAndBase64AndRefusesTheRest) {
    auto made = makeTestCertificate();
    std::string base64 = base64Encode(made.der);
    std::string wrapped;
    // Wraps the Base64 at 64 characters with CRLF, so fromBytes has to skip line breaks inside the
    // text.
    for (std::size_t i = 0; i < base64.size(); i += 64) wrapped += base64.substr(i, 64) + "\r\n";
    for (const std::string& text : {made.der, made.certificatePem, base64, wrapped}) {
        auto certificate = Certificate::fromBytes(text);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->der(), made.der);
    }
    EXPECT_EQ(Certificate::fromBytes(made.der)->subjectCommonName(), "Тестовый сертификат");
    // Refused: empty input, plain text, DER one byte short, DER with one byte too many, Base64
    // missing its last quad, and a private key PEM.
    for (const std::string& bad :
         {std::string(), std::string("garbage"), made.der.substr(0, made.der.size() - 1), made.der + "x",
          base64.substr(0, base64.size() - 4), made.keyPem})
        EXPECT_FALSE(Certificate::fromBytes(bad));
}

TEST(Base64Text, RoundTripsAndRejectsMalformedText) {
    for (const std::string& bytes :
         std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(decodeBase64Text(base64Encode(bytes)), bytes);
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
    // Refused: three characters with no padding, a character outside the alphabet, padding
    // followed by more data, and leading padding.
    for (const char* bad : {"Zm9", "Zm9v!A==", "Zg==Zg==", "=Zg="})
        EXPECT_FALSE(decodeBase64Text(bad)) << bad;
}

TEST(RandomBytes, GivesTheRequestedNumberOfDistinctBytes) {
    auto a = randomBytes(32);
    auto b = randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two draws that differ and are not all zero. With 32 bytes, a false failure is negligible.
    EXPECT_NE(*a, *b);
    EXPECT_NE(*a, std::string(32, '\0'));
    // A request for zero bytes succeeds with an empty string.
    EXPECT_EQ(randomBytes(0), std::string());
}

}  // namespace
}  // namespace quorvex
