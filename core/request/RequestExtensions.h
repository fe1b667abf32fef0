#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "common/TokenFamily.h"
#include "request/SubjectName.h"

namespace quorvex {

// The encoders of the request's attributes and extension values. Each returns
// the DER bytes, or an encoder error (kEncodeMissingInput when an input is
// absent, else the encoder's code).

inline constexpr std::string_view kOidEnrollmentCspProvider = "1.3.6.1.4.1.311.13.2.2";
inline constexpr std::string_view kOidCertificateExtensions = "1.3.6.1.4.1.311.2.1.14";
inline constexpr std::string_view kOidEnrollmentNameValuePair = "1.3.6.1.4.1.311.13.2.1";

inline constexpr std::string_view kOidKeyUsage = "2.5.29.15";
inline constexpr std::string_view kOidExtendedKeyUsage = "2.5.29.37";
inline constexpr std::string_view kOidSubjectKeyIdentifier = "2.5.29.14";
inline constexpr std::string_view kOidSigningTool = "1.2.643.100.111";
inline constexpr std::string_view kOidCertificateTemplate = "1.3.6.1.4.1.311.21.7";
inline constexpr std::string_view kOidCertificatePolicies = "2.5.29.32";
inline constexpr std::string_view kOidIdentificationKind = "1.2.643.100.114";
inline constexpr std::string_view kOidSubjectAltName = "2.5.29.17";

inline constexpr std::string_view kOidPolicyKC1 = "1.2.643.100.113.1";
inline constexpr std::string_view kOidPolicyKC2 = "1.2.643.100.113.2";
inline constexpr std::string_view kOidNonQualifiedTemplate = "1.2.643.3.227.7.5";

// `CSPProvider` { keySpec 1, cspName as BMPString, empty signature }.
[[nodiscard]] Result<std::string> encodeKeyCarrier(const std::optional<std::string>& cspName);
// `ExtKeyUsageSyntax`, one KeyPurposeId per entry in order.
[[nodiscard]] Result<std::string> encodeExtendedKeyUsage(const std::optional<std::vector<std::string>>& eku);
// `KeyUsage` with digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment.
std::string encodeKeyUsage();
// OCTET STRING of SHA-1 over the subjectPublicKey bits of a DER SubjectPublicKeyInfo.
[[nodiscard]] Result<std::string> encodeKeyIdentifier(const std::optional<std::string>& subjectPublicKeyInfo);
// UTF8String with the token's signing-tool text.
[[nodiscard]] Result<std::string> encodeSigningTool(const std::optional<std::string>& toolText);
// `CertificateTemplate` { OID, major version 1 }.
[[nodiscard]] Result<std::string> encodeCertificateTemplate(const std::optional<std::string>& templateOid);
// `CertificatePolicies`: KC1, and KC2 too when the level is "KC2" in any case.
[[nodiscard]] Result<std::string> encodeCertificatePolicies(const std::optional<std::string>& policyLevel);
[[nodiscard]] Result<std::string> encodeIdentificationKind(const std::optional<std::int32_t>& kind);
// `GeneralNames` with one directoryName.
[[nodiscard]] Result<std::string> encodeSubjectAltName(const std::optional<NameComponents>& altName);

// The template OID the request names: `templateOid` when present (even
// empty), else the non-qualified template when that flag is set, else none.
std::optional<std::string> requestTemplateOid(const std::optional<std::string>& templateOid,
                                              bool nonqualified);

// The signing-tool text of a token: its family's, from the 16-byte model
// field and the hardware major version recorded for its slot. Nothing for a
// number that is no family.
std::optional<std::string> signingToolText(TokenFamily family, const std::optional<std::string>& model16,
                                           const std::optional<std::uint8_t>& hardwareMajor);

// The extension values, each optional one absent when it was not made.
struct ExtensionValues {
    std::string keyUsage;
    std::string extendedKeyUsage;
    std::string keyIdentifier;
    std::string signingTool;
    std::optional<std::string> certificateTemplate;
    std::optional<std::string> certificatePolicies;
    std::optional<std::string> identificationKind;
    std::optional<std::string> subjectAltName;
};

// `Extensions` in the fixed order; key usage the only critical one.
std::string encodeExtensionList(const ExtensionValues& values);

// One `Attribute` { type, SET OF values }.
[[nodiscard]] std::optional<std::string> encodeAttribute(std::string_view type,
                                                         std::vector<std::string> values);

}  // namespace quorvex
