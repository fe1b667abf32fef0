/*
 * Encodes the DER values of the certificate request's extensions and attributes from fields of a
 * request description. Each encoder returns the encoded value or an encoder error code: missing
 * input when its optional is empty, and an OID or corrupt-value code when the text or key does not
 * parse. encodeExtensionList wraps the finished values, each under its extension OID, into one
 * SEQUENCE in a fixed order. Its last four extensions appear only when present.
 */
#include "request/RequestExtensions.h"

#include <openssl/sha.h>

#include "common/AsciiText.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// type must parse as a dotted OID, because der::oid's result is used directly; only the kOid
// constants are passed here.
std::string extension(std::string_view type, bool critical, const std::string& value) {
    std::string content = *der::oid(type);
    if (critical) content += der::boolean(true);  // DER leaves out the default FALSE
    content += der::octetString(value);
    return der::sequence(content);
}

ErrorCode fail(std::uint32_t code) {
    return encoderError(code);
}

}  // namespace

Result<std::string> encodeKeyCarrier(const std::optional<std::string>& cspName) {
    if (!cspName) return fail(kEncodeMissingInput);
    // Builds SEQUENCE { INTEGER 1, the name as a UTF-16 BMPString, an empty BIT STRING 03 01 00 }.
    return der::sequence(der::integer(1) + der::bmpString(utf8ToUtf16(*cspName)) + der::bitString(""));
}

Result<std::string> encodeExtendedKeyUsage(const std::optional<std::vector<std::string>>& eku) {
    if (!eku) return fail(kEncodeMissingInput);
    // An empty list gives the empty SEQUENCE 30 00; a single bad OID fails the whole value.
    std::string content;
    for (const auto& purpose : *eku) {
        auto id = der::oid(purpose);
        if (!id) return fail(kEncodeInvalidOid);
        content += *id;
    }
    return der::sequence(content);
}

// Takes no input: the usage bits are fixed, and the result is always 03 02 04 F0.
std::string encodeKeyUsage() {
    // Bits 0-3 set: one content byte F0, its four trailing zero bits unused.
    return der::bitString("\xF0", 4);
}

Result<std::string> encodeKeyIdentifier(const std::optional<std::string>& subjectPublicKeyInfo) {
    if (!subjectPublicKeyInfo) return fail(kEncodeMissingInput);
    // SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier, BIT STRING }.
    std::string_view spki = *subjectPublicKeyInfo;
    auto outer = der::readHeader(spki);
    // Any readHeader failure, or an outer tag other than SEQUENCE, maps to the corrupt-value code;
    // bytes after the outer element are ignored.
    if (!outer || outer->tag != der::kSequence) return fail(kEncodeInvalidHexValue);
    std::string_view inner = spki.substr(outer->headerSize, outer->contentSize);
    auto algorithm = der::readHeader(inner);
    if (!algorithm) return fail(kEncodeInvalidHexValue);
    // The algorithm element is skipped whatever its tag. readHeader has checked that its content
    // fits, so the removal stays within inner.
    inner.remove_prefix(algorithm->headerSize + algorithm->contentSize);
    auto bits = der::readHeader(inner);
    if (!bits || bits->tag != der::kBitString || bits->contentSize < 1) return fail(kEncodeInvalidHexValue);
    // Skips the unused-bits byte, so the identifier is the SHA-1 of the key bits alone; a BIT
    // STRING holding only that byte hashes empty input.
    std::string_view key = inner.substr(bits->headerSize + 1, bits->contentSize - 1);

    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return der::octetString(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<std::string> encodeSigningTool(const std::optional<std::string>& toolText) {
    if (!toolText) return fail(kEncodeMissingInput);
    // The tool text goes in as a UTF8String, unchecked.
    return der::element(der::kUtf8String, *toolText);
}

Result<std::string> encodeCertificateTemplate(const std::optional<std::string>& templateOid) {
    if (!templateOid) return fail(kEncodeMissingInput);
    auto id = der::oid(*templateOid);
    if (!id) return fail(kEncodeInvalidOid);
    // Builds SEQUENCE { template OID, INTEGER 1 }.
    return der::sequence(*id + der::integer(1));
}

Result<std::string> encodeCertificatePolicies(const std::optional<std::string>& policyLevel) {
    if (!policyLevel) return fail(kEncodeMissingInput);
    // KC1 is always listed. KC2 is added when policyLevel equals "KC2" ignoring case; any other
    // level gives KC1 alone.
    std::string content = der::sequence(*der::oid(kOidPolicyKC1));
    if (equalsIgnoringCase(*policyLevel, "KC2")) content += der::sequence(*der::oid(kOidPolicyKC2));
    return der::sequence(content);
}

Result<std::string> encodeIdentificationKind(const std::optional<std::int32_t>& kind) {
    if (!kind) return fail(kEncodeMissingInput);
    // A bare INTEGER, not wrapped in a SEQUENCE.
    return der::integer(*kind);
}

Result<std::string> encodeSubjectAltName(const std::optional<NameComponents>& altName) {
    auto name = encodeSubjectName(altName);
    if (!name) return name.error();
    // Errors from encodeSubjectName pass through unchanged; the name goes under tag [4], byte A4,
    // inside a SEQUENCE.
    return der::sequence(der::explicitTag(4, *name));
}

std::optional<std::string> requestTemplateOid(const std::optional<std::string>& templateOid,
                                              bool nonqualified) {
    // An explicit template OID wins and nonqualified supplies a default; with neither, the
    // template extension is left out of the list.
    if (templateOid) return templateOid;
    if (nonqualified) return std::string(kOidNonQualifiedTemplate);
    return std::nullopt;
}

std::optional<std::string> signingToolText(TokenFamily family, const std::optional<std::string>& model16,
                                           const std::optional<std::uint8_t>& hardwareMajor) {
    const TokenFamilyTraits* row = findTokenFamily(family);
    // An unknown family yields nothing; otherwise the family's row produces the text.
    if (!row) return std::nullopt;
    return row->signingTool(model16, hardwareMajor);
}

std::string encodeExtensionList(const ExtensionValues& values) {
    // The first four extensions are always present, and key usage alone is marked critical; the
    // rest follow in this order only when set.
    std::string content = extension(kOidKeyUsage, true, values.keyUsage);
    content += extension(kOidExtendedKeyUsage, false, values.extendedKeyUsage);
    content += extension(kOidSubjectKeyIdentifier, false, values.keyIdentifier);
    content += extension(kOidSigningTool, false, values.signingTool);
    if (values.certificateTemplate)
        content += extension(kOidCertificateTemplate, false, *values.certificateTemplate);
    if (values.certificatePolicies)
        content += extension(kOidCertificatePolicies, false, *values.certificatePolicies);
    if (values.identificationKind)
        content += extension(kOidIdentificationKind, false, *values.identificationKind);
    if (values.subjectAltName) content += extension(kOidSubjectAltName, false, *values.subjectAltName);
    return der::sequence(content);
}

std::optional<std::string> encodeAttribute(std::string_view type, std::vector<std::string> values) {
    auto id = der::oid(type);
    // Builds Attribute { type OID, SET OF values }, with setOf putting the values in DER order; a
    // bad OID yields nothing rather than an error code.
    if (!id) return std::nullopt;
    return der::sequence(*id + der::setOf(std::move(values)));
}

}  // namespace quorvex
