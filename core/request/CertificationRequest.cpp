/*
 * Builds and checks a GOST PKCS #10 certification request in DER. prepareRequestPieces encodes the
 * parts that do not depend on the key before a key pair exists. Once the token yields the public
 * point and parameters, encodeSubjectPublicKeyInfo wraps them. encodeCertificationRequestInfo then
 * adds a key identifier and the attributes, and encodeSignedRequest joins that info with the
 * token's signature. verifyRequestSignature and certificatePublicKeyPoint read a finished request
 * or an issued certificate back through OpenSSL.
 */
#include "request/CertificationRequest.h"

#include <openssl/x509.h>

#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "request/RequestExtensions.h"

namespace quorvex {
namespace {

// The content of a DER OCTET STRING that fills `bytes` exactly.
std::optional<std::string> octetStringContent(std::string_view bytes) {
    // The element must fill the input exactly: trailing bytes, a truncated element or another tag
    // all give nothing.
    auto header = der::readHeader(bytes);
    if (!header || header->tag != der::kOctetString ||
        header->headerSize + header->contentSize != bytes.size())
        return std::nullopt;
    return std::string(bytes.substr(header->headerSize));
}

}  // namespace

namespace {

// Drops the error code; used only for extensions whose absence is allowed.
std::optional<std::string> valueOrNothing(Result<std::string>&& result) {
    if (!result) return std::nullopt;
    return std::move(result).value();
}

}  // namespace

// Required pieces are tried in a fixed order: subject, key carrier, extended key usages, signing
// tool, then name-value pairs. The first failure's error is returned and later pieces are not
// attempted.
Result<RequestPieces> prepareRequestPieces(const RequestContent& content) {
    RequestPieces pieces;
    auto subject = encodeSubjectName(content.subject);
    if (!subject) return subject.error();
    pieces.subject = std::move(*subject);

    auto carrier = encodeKeyCarrier(content.tokenDescription);
    if (!carrier) return carrier.error();
    pieces.keyCarrier = std::move(*carrier);

    auto eku = encodeExtendedKeyUsage(content.eku);
    if (!eku) return eku.error();
    pieces.extendedKeyUsage = std::move(*eku);

    // Key usage takes no input and is never a failure.
    pieces.keyUsage = encodeKeyUsage();

    auto tool = encodeSigningTool(content.signingTool);
    if (!tool) return tool.error();
    pieces.signingTool = std::move(*tool);

    // Optional extensions: one that cannot be made is left out.
    pieces.certificateTemplate = valueOrNothing(
        encodeCertificateTemplate(requestTemplateOid(content.templateOid, content.nonqualified)));
    pieces.certificatePolicies = valueOrNothing(encodeCertificatePolicies(content.policyLevel));
    pieces.identificationKind = valueOrNothing(encodeIdentificationKind(content.identificationKind));
    pieces.subjectAltName = valueOrNothing(encodeSubjectAltName(content.altName));

    // The validity fields become name-value pairs; an error here fails the whole preparation,
    // unlike the optional extensions above.
    auto pairs = requestNameValuePairs(content.certStartDate, content.certExpirationDate, content.certPeriod);
    if (!pairs) return pairs.error();
    pieces.nameValuePairs = std::move(*pairs);
    return pieces;
}

std::string_view publicKeyAlgorithmOid(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2012_256:
            return "1.2.643.7.1.1.1.1";
        case kGost2012_512:
            return "1.2.643.7.1.1.1.2";
        // Every algorithm value other than the two 2012 ones falls to this pair of identifiers.
        default:
            return "1.2.643.2.2.19";
    }
}

std::string_view signatureAlgorithmOid(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2012_256:
            return "1.2.643.7.1.1.3.2";
        case kGost2012_512:
            return "1.2.643.7.1.1.3.3";
        default:
            return "1.2.643.2.2.3";
    }
}

std::size_t publicKeyPointSize(GostAlgorithm algorithm) {
    // For example, kGost2012_512 needs a 128-byte point; every other value expects 64 bytes.
    return algorithm == kGost2012_512 ? 128 : 64;
}

std::optional<std::string> encodeSubjectPublicKeyInfo(GostAlgorithm algorithm, std::string_view point,
                                                      std::string_view parameterSet,
                                                      std::string_view hashParameterSet) {
    if (point.size() != publicKeyPointSize(algorithm)) return std::nullopt;
    // Only the key parameter set is checked to be one complete OID; the hash parameter set is
    // appended as given and may be empty.
    auto header = der::readHeader(parameterSet);
    if (!header || header->tag != der::kOid ||
        header->headerSize + header->contentSize != parameterSet.size())
        return std::nullopt;
    std::string parameters = der::sequence(std::string(parameterSet) + std::string(hashParameterSet));
    std::string algorithmId = der::sequence(*der::oid(publicKeyAlgorithmOid(algorithm)) + parameters);
    // The point is first wrapped in an OCTET STRING and that encoding becomes the BIT STRING's
    // content; certificatePublicKeyPoint undoes this nesting.
    return der::sequence(algorithmId + der::bitString(der::octetString(point)));
}

Result<std::string> encodeCertificationRequestInfo(const RequestPieces& pieces,
                                                   std::string_view subjectPublicKeyInfo) {
    // The key identifier is derived from the whole SubjectPublicKeyInfo encoding, which is why
    // this piece is made only here, after the key exists.
    auto keyIdentifier = encodeKeyIdentifier(std::string(subjectPublicKeyInfo));
    if (!keyIdentifier) return keyIdentifier.error();

    ExtensionValues extensions{
        pieces.keyUsage,           pieces.extendedKeyUsage,    *keyIdentifier,
        pieces.signingTool,        pieces.certificateTemplate, pieces.certificatePolicies,
        pieces.identificationKind, pieces.subjectAltName};

    std::vector<std::string> attributes;
    attributes.push_back(*encodeAttribute(kOidEnrollmentCspProvider, {pieces.keyCarrier}));
    attributes.push_back(*encodeAttribute(kOidCertificateExtensions, {encodeExtensionList(extensions)}));
    // With no pairs the attribute is left out entirely rather than sent as an empty set.
    if (!pieces.nameValuePairs.empty()) {
        std::vector<std::string> values;
        for (const auto& pair : pieces.nameValuePairs) values.push_back(encodeNameValuePair(pair));
        attributes.push_back(*encodeAttribute(kOidEnrollmentNameValuePair, std::move(values)));
    }
    // attributes [0] IMPLICIT SET OF Attribute
    std::string attributeSet = der::setOf(std::move(attributes));
    // Replacing the universal SET tag byte with 0xA0 turns the set into the context-specific [0];
    // the length bytes that follow stay valid because only the tag changes.
    attributeSet[0] = static_cast<char>(0xA0);

    // Field order follows CertificationRequestInfo: version, subject, key, attributes.
    return der::sequence(der::integer(0) + pieces.subject + std::string(subjectPublicKeyInfo) + attributeSet);
}

std::string encodeSignedRequest(std::string_view requestInfo, GostAlgorithm algorithm,
                                std::string_view signature) {
    // The algorithm identifier carries only the OID, with no parameters element.
    return der::sequence(std::string(requestInfo) +
                         der::sequence(*der::oid(signatureAlgorithmOid(algorithm))) +
                         der::bitString(signature));
}

bool verifyRequestSignature(std::string_view request) {
    // GOST keys can be parsed and verified only through the engine, so without it every request is
    // rejected.
    if (!gostEngine()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(request.data());
    X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size())));
    // The parser must have consumed every byte; a valid request followed by trailing data is
    // rejected.
    if (!req || p != reinterpret_cast<const unsigned char*>(request.data()) + request.size()) return false;
    EVP_PKEY* key = X509_REQ_get0_pubkey(req.get());
    // X509_REQ_verify returns 1 only on a good signature; 0 and negative error values both give
    // false.
    return key && X509_REQ_verify(req.get(), key) == 1;
}

std::optional<std::string> certificatePublicKeyPoint(std::string_view certificateDer) {
    const auto* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    if (!certificate) return std::nullopt;
    const unsigned char* key = nullptr;
    int keyLength = 0;
    // This yields the raw content of the key's BIT STRING, which for these keys is still a DER
    // OCTET STRING.
    if (!X509_PUBKEY_get0_param(nullptr, &key, &keyLength, nullptr, X509_get_X509_PUBKEY(certificate.get())))
        return std::nullopt;
    return octetStringContent(
        std::string_view(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength)));
}

}  // namespace quorvex
