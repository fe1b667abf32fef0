#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "crypto/GostAlgorithm.h"
#include "request/RequestValidity.h"
#include "request/SubjectName.h"

namespace quorvex {

// Everything the PKCS #10 request is made of besides the key pair.
struct RequestContent {
    std::string tokenDescription;            // the token's model and serial number, "%s %s"
    std::optional<std::string> signingTool;  // the token's signing-tool text
    std::optional<NameComponents> subject;
    std::optional<std::vector<std::string>> eku;
    std::optional<std::string> certStartDate;
    std::optional<std::string> certExpirationDate;
    std::optional<std::string> certPeriod;
    std::optional<std::string> policyLevel;
    bool nonqualified = false;
    std::optional<std::string> templateOid;
    std::optional<std::int32_t> identificationKind;
    std::optional<NameComponents> altName;
};

// The request's pieces that do not depend on the public key, encoded. Made
// before the key pair is generated, so that a request that cannot be made
// leaves no key behind on the token.
struct RequestPieces {
    std::string subject;
    std::string keyCarrier;
    std::string extendedKeyUsage;
    std::string keyUsage;
    std::string signingTool;
    std::optional<std::string> certificateTemplate;
    std::optional<std::string> certificatePolicies;
    std::optional<std::string> identificationKind;
    std::optional<std::string> subjectAltName;
    std::vector<NameValuePair> nameValuePairs;
};

// Fails with the encoder's code when a required piece cannot be made: the
// subject, the key carrier, the extended key usages, the signing tool, or a
// validity date that would be sent. Optional extensions that cannot be made
// are left out.
[[nodiscard]] Result<RequestPieces> prepareRequestPieces(const RequestContent& content);

// GOST public key algorithm and signature identifiers by algorithm.
std::string_view publicKeyAlgorithmOid(GostAlgorithm algorithm);
std::string_view signatureAlgorithmOid(GostAlgorithm algorithm);
// The size of the public key point: 64 bytes, or 128 for 512-bit keys.
std::size_t publicKeyPointSize(GostAlgorithm algorithm);

// SubjectPublicKeyInfo { { key algorithm, SEQUENCE { parameter set as read,
// hash parameter set } }, BIT STRING { OCTET STRING point } }. Nothing when the
// point does not have the algorithm's size or the parameter set is not one
// complete element.
[[nodiscard]] std::optional<std::string> encodeSubjectPublicKeyInfo(GostAlgorithm algorithm,
                                                                    std::string_view point,
                                                                    std::string_view parameterSet,
                                                                    std::string_view hashParameterSet);

// CertificationRequestInfo: version 0, subject, key, and the attributes
// key carrier, extensions and (when there are any) name-value pairs.
[[nodiscard]] Result<std::string> encodeCertificationRequestInfo(const RequestPieces& pieces,
                                                                 std::string_view subjectPublicKeyInfo);

// The signed request: info, signature algorithm without parameters, and the
// signature bits exactly in the order the token gave them.
std::string encodeSignedRequest(std::string_view requestInfo, GostAlgorithm algorithm,
                                std::string_view signature);

// True when the request's signature verifies with the public key it carries.
[[nodiscard]] bool verifyRequestSignature(std::string_view request);

// The public key point a DER certificate carries (the contents of the OCTET
// STRING inside its key's BIT STRING); nothing when it cannot be decoded.
[[nodiscard]] std::optional<std::string> certificatePublicKeyPoint(std::string_view certificateDer);

}  // namespace quorvex
