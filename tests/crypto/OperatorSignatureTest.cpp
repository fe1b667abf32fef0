#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "CryptoTestUtil.h"
#include "common/Base64.h"
#include "crypto/CryptoErrors.h"
#include "crypto/OperatorRequestSignature.h"
#include "crypto/PersonalStore.h"
#include "support/GostTestCertificates.h"

namespace quorvex {
namespace {

using test::makeTestCertificate;

std::string oidText(const ASN1_OBJECT* object) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

class OperatorSignature : public ::testing::Test {
protected:
    CertificatePtr stored(const test::TestCertificate& made) {
        EXPECT_EQ(store.add(*made.certificate(), made.keyPem), PersonalStore::ImportResult::Imported);
        return store.findByThumbprint(thumbprintOfDer(made.der));
    }

    // Some bytes standing for a DER certificate request, with zeros and line
    // breaks that a text-mode signature would mangle.
    const std::string request =
        std::string("\x30\x82\x01\x0a\r\n\0\x01request body\n", 21) + std::string(300, 'R');
    test::TempDirectory dir;
    PersonalStore store{dir / "my"};
};

TEST_F(OperatorSignature, MakesAttachedSignedDataThatOpenSslVerifies) {
    struct Case {
        GostAlgorithm key;
        std::optional<GostAlgorithm> issuer;
        const char* digestOid;
    };
    for (const Case& c : {Case{kGost2001, std::nullopt, "1.2.643.2.2.9"},
                          Case{kGost2012_256, std::nullopt, "1.2.643.7.1.1.2.2"},
                          Case{kGost2012_512, std::nullopt, "1.2.643.7.1.1.2.3"}}) {
        SCOPED_TRACE(c.digestOid);
        auto made = makeTestCertificate({.keyAlgorithm = c.key, .issuerAlgorithm = c.issuer, .serial = 4242});
        auto certificate = stored(made);
        ASSERT_TRUE(certificate);
        auto base64 = signRequestAsOperator(
            certificate.get(), reinterpret_cast<const unsigned char*>(request.data()), request.size());
        ASSERT_TRUE(base64);
        EXPECT_EQ(base64->find_first_of("\r\n"), std::string::npos);
        auto der = decodeBase64Text(*base64).value();

        // Structure: signed data, the request inside, no certificates, one
        // signer by issuer and serial, no signed attributes, the table's digest.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_TRUE(cms);
        EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms.get())), NID_pkcs7_signed);
        EXPECT_EQ(OBJ_obj2nid(CMS_get0_eContentType(cms.get())), NID_pkcs7_data);
        ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
        ASSERT_TRUE(content && *content);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                              static_cast<std::size_t>(ASN1_STRING_length(*content))),
                  request);
        STACK_OF(X509)* certificates = CMS_get1_certs(cms.get());
        EXPECT_EQ(certificates, nullptr);
        sk_X509_pop_free(certificates, X509_free);
        STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
        ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
        EXPECT_EQ(CMS_signed_get_attr_count(signer), -1);
        ASN1_OCTET_STRING* keyId = nullptr;
        X509_NAME* issuer = nullptr;
        ASN1_INTEGER* serial = nullptr;
        ASSERT_EQ(CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial), 1);
        EXPECT_EQ(keyId, nullptr);
        EXPECT_EQ(X509_NAME_cmp(issuer, X509_get_issuer_name(certificate->x509())), 0);
        EXPECT_EQ(ASN1_INTEGER_get(serial), 4242);
        X509_ALGOR* digest = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
        const ASN1_OBJECT* digestObject = nullptr;
        int parameterType = 0;
        X509_ALGOR_get0(&digestObject, &parameterType, nullptr, digest);
        EXPECT_EQ(oidText(digestObject), c.digestOid);
        EXPECT_EQ(parameterType, V_ASN1_UNDEF);

        // And the openssl tool verifies it against the operator certificate.
        test::writeFile(dir / "signed.der", der);
        test::writeFile(dir / "operator.pem", made.certificatePem);
        auto result =
            test::runCommand("openssl cms -verify -engine gost -inform DER -in " +
                             (dir / "signed.der").string() + " -certfile " + (dir / "operator.pem").string() +
                             " -noverify -binary -out " + (dir / "content.bin").string());
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(test::readFile(dir / "content.bin"), request);
        auto printed = test::runCommand("openssl cms -cmsout -print -engine gost -inform DER -in " +
                                        (dir / "signed.der").string());
        EXPECT_EQ(printed.exitCode, 0) << printed.output;
        // Both the digest set and the signer's digest go without parameters.
        for (const char* field : {"digestAlgorithms:", "digestAlgorithm: "}) {
            auto at = printed.output.find(field);
            ASSERT_NE(at, std::string::npos) << field;
            auto parameter = printed.output.find("parameter: ", at);
            EXPECT_EQ(printed.output.compare(parameter, 19, "parameter: <ABSENT>"), 0) << field;
        }
    }
}

TEST_F(OperatorSignature, RefusesNonGostCertificatesMissingKeysAndArguments) {
    auto rsaSigned = makeTestCertificate({.issuerAlgorithm = kGostUnknown});
    // The digest follows the signature algorithm; a key of another family
    // cannot sign with it.
    auto mixed = makeTestCertificate({.keyAlgorithm = kGost2012_256, .issuerAlgorithm = kGost2001});
    auto good = makeTestCertificate();
    auto certificate = stored(good);
    auto bytes = reinterpret_cast<const unsigned char*>(request.data());
    struct Case {
        const char* what;
        CertificatePtr certificate;
        const unsigned char* bytes;
        std::size_t length;
        std::uint32_t error;
    };
    for (const Case& c : {
             Case{"not GOST", stored(rsaSigned), bytes, request.size(), crypto_error::kBadAlgorithm},
             Case{"key of another family", stored(mixed), bytes, request.size(), crypto_error::kFailure},
             Case{"no key", good.certificate(), bytes, request.size(), crypto_error::kBadKeyset},
             Case{"no certificate", nullptr, bytes, request.size(), crypto_error::kMissingArgument},
             Case{"no bytes", certificate, nullptr, request.size(), crypto_error::kMissingArgument},
             Case{"empty", certificate, bytes, 0, crypto_error::kMissingArgument},
         }) {
        auto signature = signRequestAsOperator(c.certificate.get(), c.bytes, c.length);
        ASSERT_FALSE(signature) << c.what;
        EXPECT_EQ(signature.error(), cryptoError(c.error)) << c.what;
    }
    EXPECT_TRUE(signRequestAsOperator(certificate.get(), bytes, request.size()));
}

}  // namespace
}  // namespace quorvex
