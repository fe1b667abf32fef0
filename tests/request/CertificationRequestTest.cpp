/*
 * Checks the certification-request encoder against OpenSSL for all three GOST algorithms. For each
 * one a software key is generated through the engine, and its raw point and DER parameter sets are
 * encoded as key info. The sample content is turned into request pieces and then the request info,
 * which OpenSSL signs; the wrapped request must verify, and reversed or truncated copies must not.
 * Further tests fix the byte layout of the key info, the error code each bad input gives before
 * any key is involved, and the number of attributes in a request without a certificate period.
 */
#include "request/CertificationRequest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "HexBytes.h"
#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"

namespace quorvex {
namespace {

using test::bytesToHex;
using test::hexToBytes;

// Each row ties the encoder's algorithm to the OpenSSL NID, the engine's parameter-set name, the
// digest name and the two DER parameter sets used to build the key info.
struct AlgorithmCase {
    GostAlgorithm algorithm;
    int nid;
    const char* paramset;
    const char* digest;
    const char* parameterSet;  // DER, as a token reports it
    const char* hashParameterSet;
};

const AlgorithmCase kAlgorithms[] = {
    {kGost2001, NID_id_GostR3410_2001, "XA", "md_gost94", "06 07 2A 85 03 02 02 24 00",
     "06 07 2A 85 03 02 02 1E 01"},
    {kGost2012_256, NID_id_GostR3410_2012_256, "A", "md_gost12_256", "06 07 2A 85 03 02 02 23 01",
     "06 08 2A 85 03 07 01 01 02 02"},
    {kGost2012_512, NID_id_GostR3410_2012_512, "A", "md_gost12_512", "06 09 2A 85 03 07 01 02 01 02 01",
     "06 08 2A 85 03 07 01 01 02 03"},
};

// A software GOST key standing in for the token's.
struct SoftKey {
    EvpPkeyPtr key;
    std::string point;
};

// EXPECT is used instead of ASSERT, so a failed step still returns a SoftKey and the failure shows
// up later in the calling test.
SoftKey generate(const AlgorithmCase& c) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(c.nid, gostEngine()));
    EXPECT_TRUE(ctx);
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EXPECT_GT(EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", c.paramset), 0);
    EVP_PKEY* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &raw), 1);
    SoftKey out{EvpPkeyPtr(raw), {}};
    unsigned char* spki = nullptr;
    // A null output pointer makes i2d_PUBKEY allocate the encoding, which is released with
    // OPENSSL_free once it is copied.
    const int n = i2d_PUBKEY(raw, &spki);
    std::string bytes(reinterpret_cast<char*>(spki), static_cast<std::size_t>(n));
    OPENSSL_free(spki);
    // The point is the tail of the key's BIT STRING { OCTET STRING }.
    out.point = bytes.substr(bytes.size() - publicKeyPointSize(c.algorithm));
    return out;
}

// The signature uses the row's digest, computed through the engine. The first call sizes the
// output and the second writes it.
std::string sign(const SoftKey& key, const AlgorithmCase& c, const std::string& data) {
    EvpMdCtxPtr md(EVP_MD_CTX_new());
    EXPECT_EQ(
        EVP_DigestSignInit(md.get(), nullptr, EVP_get_digestbyname(c.digest), gostEngine(), key.key.get()),
        1);
    std::size_t n = 0;
    EXPECT_EQ(EVP_DigestSign(md.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size()),
              1);
    std::string signature(n, '\0');
    EXPECT_EQ(EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &n,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    signature.resize(n);
    return signature;
}

// The subject includes a quoted value containing a comma plus two numeric-only attributes. It is
// the valid baseline that the failure cases below alter one field at a time.
RequestContent sampleContent() {
    RequestContent content;
    content.tokenDescription = "Rutoken ECP 0169552957";
    content.signingTool = "«Рутокен ЭЦП 2.0»";
    content.subject = parseNameString(std::optional<std::string>(
        "2.5.4.3=\"Иванов, Иван\",2.5.4.6=RU,1.2.643.100.3=11122233344,1.2.643.3.131.1.1=500300600901"));
    content.eku = std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"};
    content.certPeriod = "12";
    content.policyLevel = "KC2";
    return content;
}

TEST(CertificationRequest, SignedWithEachAlgorithmVerifies) {
    ASSERT_NE(gostEngine(), nullptr);
    for (const auto& c : kAlgorithms) {
        // The digest name is attached to every failure message in this iteration, showing which
        // algorithm failed.
        SCOPED_TRACE(c.digest);
        SoftKey key = generate(c);
        auto spki = encodeSubjectPublicKeyInfo(c.algorithm, key.point, hexToBytes(c.parameterSet),
                                               hexToBytes(c.hashParameterSet));
        ASSERT_TRUE(spki);
        auto pieces = prepareRequestPieces(sampleContent());
        ASSERT_TRUE(pieces);
        auto info = encodeCertificationRequestInfo(*pieces, *spki);
        ASSERT_TRUE(info);
        const std::string signature = sign(key, c, *info);
        // The signature holds r and s at the key size: 64 bytes for the 256-bit algorithms and 128
        // for 2012-512.
        EXPECT_EQ(signature.size(), c.algorithm == kGost2012_512 ? 128u : 64u);
        const std::string request = encodeSignedRequest(*info, c.algorithm, signature);
        EXPECT_TRUE(verifyRequestSignature(request));

        // The signature algorithm carries no parameters.
        const std::string tail =
            der::sequence(*der::oid(signatureAlgorithmOid(c.algorithm))) + der::bitString(signature);
        // The request must end in an AlgorithmIdentifier holding only the OID, followed by the
        // signature as a BIT STRING.
        EXPECT_EQ(request.substr(request.size() - tail.size()), tail);

        // A token returning r and s the other way round is caught here.
        std::string reversed(signature.rbegin(), signature.rend());
        EXPECT_FALSE(verifyRequestSignature(encodeSignedRequest(*info, c.algorithm, reversed)));
        // Dropping the last byte leaves the outer length claiming more than is present, so the
        // request no longer verifies.
        EXPECT_FALSE(verifyRequestSignature(request.substr(0, request.size() - 1)));
    }
}

TEST(CertificationRequest, PublicKeyInfoLayout) {
    // A 2001 key: parameters 30 12, the set as read, then the fixed hash set.
    auto spki = encodeSubjectPublicKeyInfo(kGost2001, std::string(64, '\x01'),
                                           hexToBytes(kAlgorithms[0].parameterSet),
                                           hexToBytes(kAlgorithms[0].hashParameterSet));
    ASSERT_TRUE(spki);
    // The expected hex runs through the first byte of the point. The other 63 bytes of the 64-byte
    // point follow it.
    EXPECT_EQ(bytesToHex(spki->substr(0, 38)),
              "30 63 30 1C 06 06 2A 85 03 02 02 13 30 12 06 07 2A 85 03 02 02 24 00 06 07 2A 85 03 02 02 1E "
              "01 03 43 "
              "00 04 40 01");
    auto spki512 = encodeSubjectPublicKeyInfo(kGost2012_512, std::string(128, '\x01'),
                                              hexToBytes(kAlgorithms[2].parameterSet),
                                              hexToBytes(kAlgorithms[2].hashParameterSet));
    ASSERT_TRUE(spki512);
    // A 128-byte point needs long-form lengths. The OCTET STRING is 04 81 80, and the BIT STRING
    // is 1 unused-bits byte + 3 header bytes + 128 = 132 bytes, hence 03 81 84.
    EXPECT_NE(spki512->find(hexToBytes("03 81 84 00 04 81 80 01")), std::string::npos);

    // Wrong point sizes and malformed parameter sets are refused.
    const std::string p256 = hexToBytes(kAlgorithms[1].parameterSet);
    const std::string h256 = hexToBytes(kAlgorithms[1].hashParameterSet);
    // For 2012-256 only a 64-byte point is accepted. Empty, short, 65-byte and 128-byte points are
    // all refused.
    for (std::size_t size : {0, 32, 63, 65, 128})
        EXPECT_FALSE(encodeSubjectPublicKeyInfo(kGost2012_256, std::string(size, '\x01'), p256, h256))
            << size;
    EXPECT_FALSE(encodeSubjectPublicKeyInfo(kGost2012_512, std::string(64, '\x01'), p256, h256));
    // A parameter set followed by even one extra byte, or an empty one, is refused.
    EXPECT_FALSE(encodeSubjectPublicKeyInfo(kGost2012_256, std::string(64, '\x01'),
                                            p256 + std::string(1, '\0'), h256));
    EXPECT_FALSE(encodeSubjectPublicKeyInfo(kGost2012_256, std::string(64, '\x01'), "", h256));
}

TEST(CertificationRequest, PiecesFailBeforeAnyKeyForBadInputs) {
    struct Case {
        const char* what;
        void (*change)(RequestContent&);
        std::uint32_t error;
    };
    // Each case changes one field of the valid sample and names the encoder error it must produce.
    const Case cases[] = {
        {"no subject", [](RequestContent& c) { c.subject.reset(); }, kEncodeMissingInput},
        {"letter in INN",
         [](RequestContent& c) {
             c.subject->push_back({"1.2.643.3.131.1.1", "12A", "12A"});
         },
         kEncodeInvalidNumericString},
        {"no eku", [](RequestContent& c) { c.eku.reset(); }, kEncodeMissingInput},
        {"bad eku", [](RequestContent& c) { c.eku->push_back("1.3.6.1.5.5.7.3.x"); }, kEncodeInvalidOid},
        {"no tool", [](RequestContent& c) { c.signingTool.reset(); }, kEncodeMissingInput},
        {"bad date", [](RequestContent& c) { c.certStartDate = "01.03.2024"; }, kErrorInvalidDate},
    };
    for (const auto& c : cases) {
        // A fresh sample for each case keeps the changes from piling up.
        RequestContent content = sampleContent();
        c.change(content);
        auto pieces = prepareRequestPieces(content);
        ASSERT_FALSE(pieces) << c.what;
        EXPECT_EQ(pieces.error(), encoderError(c.error)) << c.what;
    }
    // Optional extensions that cannot be made are simply left out.
    RequestContent content = sampleContent();
    // An unusable template OID or alternative name makes no error. The extension is simply missing
    // from the pieces.
    content.templateOid = "not an oid";
    content.altName = parseNameString(std::optional<std::string>("2.5.4.6=Россия"));
    auto pieces = prepareRequestPieces(content);
    ASSERT_TRUE(pieces);
    EXPECT_FALSE(pieces->certificateTemplate);
    EXPECT_FALSE(pieces->subjectAltName);
    // The certificate policies extension is still built from the rest of the sample.
    EXPECT_TRUE(pieces->certificatePolicies);
}

TEST(CertificationRequest, AttributesWithoutPairsAreTwo) {
    RequestContent content = sampleContent();
    // Without a certificate period, the request must carry exactly two attributes.
    content.certPeriod.reset();
    auto pieces = prepareRequestPieces(content);
    ASSERT_TRUE(pieces);
    auto info = encodeCertificationRequestInfo(
        *pieces, *encodeSubjectPublicKeyInfo(kGost2012_256, std::string(64, '\x02'),
                                             hexToBytes(kAlgorithms[1].parameterSet),
                                             hexToBytes(kAlgorithms[1].hashParameterSet)));
    ASSERT_TRUE(info);
    // Read through a whole request to count its attributes.
    const std::string request = encodeSignedRequest(*info, kGost2012_256, std::string(64, '\x00'));
    const auto* p = reinterpret_cast<const unsigned char*>(request.data());
    // OpenSSL parses the whole request, which also confirms the outer encoding is well-formed.
    X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size())));
    ASSERT_TRUE(req);
    EXPECT_EQ(X509_REQ_get_attr_count(req.get()), 2);
    // The zero signature must fail, so verification checks the signature itself and not just the
    // shape.
    EXPECT_FALSE(verifyRequestSignature(request));
}

}  // namespace
}  // namespace quorvex
