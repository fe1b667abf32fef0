// The request the wizard's own encoders build from a served description is
// accepted by the request system as it stands, and the certificate issued for
// it carries the request's extensions: the two sides agree on the wire.
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include "common/Base64.h"
#include "crypto/GostEngine.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ResultDocuments.h"
#include "request/CertificationRequest.h"
#include "request/RequestDescription.h"
#include "request/SubjectName.h"
#include "support/GostTestCertificates.h"
#include "support/ReqsysPeer.h"

namespace quorvex {
namespace {

// A missing body yields empty text, so failure messages can always stream it.
std::string bodyText(const CallResult& r) {
    return r.body ? r.body->contents() : std::string();
}

// The public key point of an OpenSSL GOST key, as a token would give it.
std::string publicKeyPoint(EVP_PKEY* key) {
    // X509_PUBKEY_set builds the key info from the key. Its bit-string contents hold a DER OCTET
    // STRING wrapping the point, which d2i unwraps. Any failure returns an empty string.
    X509_PUBKEY* pub = nullptr;
    if (X509_PUBKEY_set(&pub, key) != 1) return {};
    const unsigned char* bits = nullptr;
    int length = 0;
    // bits points into pub and is only borrowed, so the point is copied out before pub is freed.
    X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, pub);
    ASN1_OCTET_STRING* point = d2i_ASN1_OCTET_STRING(nullptr, &bits, length);
    std::string out =
        point ? std::string(reinterpret_cast<char*>(point->data), point->length) : std::string();
    ASN1_OCTET_STRING_free(point);
    X509_PUBKEY_free(pub);
    return out;
}

// The digest is GOST R 34.11-2012 256-bit whatever the key is. The bytes are OpenSSL's own
// signature output, which verifyRequestSignature must accept.
std::string signInX509Order(EVP_PKEY* key, const std::string& data) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t length = 0;
    const EVP_MD* md = EVP_get_digestbyname(SN_id_GostR3411_2012_256);
    // The first EVP_DigestSign call, with a null output, only reports the size needed.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
        return {};
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return {};
    // The buffer is trimmed because the second call may write fewer bytes than first reported.
    signature.resize(length);
    return signature;
}

TEST(WizardRequest, RequestFromTheWizardsEncodersIsAcceptedAndIssued) {
    // The GOST engine must be loaded, or no key or digest below can be made.
    ASSERT_NE(gostEngine(), nullptr);
    test::ReqsysPeer peer;
    test::MarkerSpec params;
    params.policyLevel = "KC2";
    params.identificationKind = 1;
    params.certPeriod = "1 Years";
    params.nonqualified = true;
    params.subjectAltName = "2.5.4.3=Иванов Иван";
    // The marker returned here identifies this request in every endpoint call that follows.
    std::string marker = peer.createMarker(params);

    // The description served for the marker is what the wizard would receive. Its fields feed the
    // request content below.
    CallResult subject = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    ASSERT_EQ(subject.status, 200);
    auto parsed = parseRequestDescription(*subject.body);
    ASSERT_TRUE(parsed.ok());
    const auto& d = *parsed.value();

    // Only the token description and signing tool are local. Every other field is copied from the
    // served description.
    RequestContent content;
    content.tokenDescription = "Rutoken ECP 3A2B1C0D";
    content.signingTool = "«Рутокен ЭЦП 3.0»";
    // subject_quoted and subjectAltName are read with the client's own name parser, which tests
    // that the two sides agree on quoting.
    content.subject = parseNameString(d.subject_quoted);
    content.eku = d.eku;
    content.certPeriod = d.certPeriod;
    content.policyLevel = d.policyLevel;
    content.nonqualified = d.nonqualified;
    content.identificationKind = d.identificationKind;
    content.altName = parseNameString(d.subjectAltName);
    auto pieces = prepareRequestPieces(content);
    ASSERT_TRUE(pieces) << pieces.error().value;

    EvpPkeyPtr key = test::makeGostKey(kGost2012_256);
    // The parameter sets are given as DER bytes, in the form a token reports them.
    const std::string paramSet("\x06\x07\x2A\x85\x03\x02\x02\x23\x01", 9);
    const std::string hashParamSet("\x06\x08\x2A\x85\x03\x07\x01\x01\x02\x02", 10);
    auto spki = encodeSubjectPublicKeyInfo(kGost2012_256, publicKeyPoint(key.get()), paramSet, hashParamSet);
    ASSERT_TRUE(spki);
    auto info = encodeCertificationRequestInfo(*pieces, *spki);
    ASSERT_TRUE(info) << info.error().value;
    std::string request = encodeSignedRequest(*info, kGost2012_256, signInX509Order(key.get(), *info));
    // The request is verified locally before sending, so a refusal by the server cannot come from
    // a bad signature.
    ASSERT_TRUE(verifyRequestSignature(request));

    // The pincode call comes before SetRequest. The code sent below is read from the peer
    // afterwards, and an empty string is sent if none is found.
    ASSERT_EQ(callEndpoint(Endpoint::GetPincode, {{"marker", marker}}).status, 200);
    CallResult sent = callEndpoint(Endpoint::SetRequest, {{"code", peer.latestSmsCode(marker).value_or("")},
                                                          {"marker", marker},
                                                          {"key_type", "Rutoken ECP"},
                                                          {"key_serial", "3A2B1C0D"},
                                                          {"container", "wizard-container"},
                                                          {"request", base64Encode(request)}});
    ASSERT_EQ(sent.status, 200) << bodyText(sent);
    // Issuing is done through the peer, after which the certificate becomes available from
    // GetCertificate.
    ASSERT_TRUE(peer.issueCertificate(marker));

    CallResult got = callEndpoint(Endpoint::GetCertificate, {{"marker", marker}});
    ASSERT_EQ(got.status, 200);
    auto data = parseCertificateData(*got.body);
    ASSERT_TRUE(data.ok());
    std::string der = base64Decode(data.value()->certificate);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(cert);
    // The issued certificate must carry exactly the public point the request was built from.
    EXPECT_EQ(certificatePublicKeyPoint(der), publicKeyPoint(key.get()));
    for (int nid : {NID_key_usage, NID_ext_key_usage, NID_subject_key_identifier, NID_certificate_policies,
                    NID_subject_alt_name, NID_authority_key_identifier}) {
        // Passing -1 searches from the first extension, and an index of 0 or more means the
        // extension was found.
        EXPECT_GE(X509_get_ext_by_NID(cert.get(), nid, -1), 0) << OBJ_nid2sn(nid);
    }
    // The Russian extensions come over by OID: signing tool and identification kind.
    for (const char* oid : {"1.2.643.100.111", "1.2.643.100.114", "1.3.6.1.4.1.311.21.7"}) {
        // With the flag set to 1, OBJ_txt2obj accepts only the dotted numeric form.
        Asn1ObjectPtr object(OBJ_txt2obj(oid, 1));
        EXPECT_GE(X509_get_ext_by_OBJ(cert.get(), object.get(), -1), 0) << oid;
    }
    // A year from now, as the period asked.
    int days = 0, seconds = 0;
    // ASN1_TIME_diff returns 1 on success and splits the span into whole days plus leftover
    // seconds.
    ASSERT_EQ(
        ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    // A "1 Years" period must come out as exactly 365 days between notBefore and notAfter.
    EXPECT_EQ(days, 365);
}

}  // namespace
}  // namespace quorvex
