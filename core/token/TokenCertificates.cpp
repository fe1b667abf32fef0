/*
 * Lists the X.509 certificates stored on a token and marks those whose public key is also on the
 * token. readTokenCertificates opens a serial session and uses findAll and attributeOf to collect
 * the CKA_VALUE of every token public key. It then reads the value, identifier and label of each
 * certificate and matches the key point taken from the certificate against those values. Any PKCS
 * #11 failure other than an unanswered attribute ends the whole listing with that code.
 */
#include "token/TokenCertificates.h"

#include <algorithm>
#include <optional>

#include "request/CertificationRequest.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

// Every token object matching the template, in the order the token lists them.
Result<std::vector<CK_OBJECT_HANDLE>> findAll(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                              CK_ATTRIBUTE* search, CK_ULONG count) {
    CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_FindObjectsInit, session, search, count);
    if (rv != CKR_OK) return pkcs11Error(rv);
    std::vector<CK_OBJECT_HANDLE> found;
    while (true) {
        // Objects come in batches of 16. The loop stops at an error or at the first empty batch.
        CK_OBJECT_HANDLE batch[16];
        CK_ULONG n = 0;
        rv = connector.call(&CK_FUNCTION_LIST::C_FindObjects, session, batch, CK_ULONG{16}, &n);
        if (rv != CKR_OK || n == 0) break;
        // The min keeps a library that reports more than 16 from reading past the batch.
        found.insert(found.end(), batch, batch + std::min<CK_ULONG>(n, 16));
    }
    // Called even after a failed C_FindObjects, so the search never stays active on the session.
    const CK_RV finalRv = connector.call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session);
    // A failure of C_FindObjects is reported ahead of a failure of C_FindObjectsFinal.
    if (rv != CKR_OK) return pkcs11Error(rv);
    if (finalRv != CKR_OK) return pkcs11Error(finalRv);
    return found;
}

// An attribute of any size, empty when the token does not answer it: a
// missing label or identifier does not make a certificate unreadable.
Result<std::string> attributeOf(PKCSConnector& connector, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_TYPE type) {
    // With a null pValue, the first call only asks for the length.
    CK_ATTRIBUTE a{type, nullptr, 0};
    CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1});
    // Only these two answers become an empty value. Every other failure aborts the caller.
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) return std::string();
    if (rv != CKR_OK) return pkcs11Error(rv);
    // A certificate is a few kilobytes; a length beyond 1 MiB is not one.
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > (1u << 20)) return std::string();
    std::string value(a.ulValueLen, '\0');
    a.pValue = value.empty() ? nullptr : value.data();
    rv = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1});
    if (rv != CKR_OK) return pkcs11Error(rv);
    // Trims to what the second call wrote. For example, 1200 bytes reserved and 1190 written gives
    // 1190.
    value.resize(std::min<std::size_t>(a.ulValueLen, value.size()));
    return value;
}

}  // namespace

Result<std::vector<TokenCertificate>> readTokenCertificates(PKCSConnector& connector, CK_SLOT_ID slot) {
    TokenSession session(connector, slot, CKF_SERIAL_SESSION);
    if (!session.isOpen()) return session.opened().error();

    CK_BBOOL yes = CK_TRUE;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE keySearch[] = {{CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_TOKEN, &yes, sizeof yes}};
    auto keys = findAll(connector, session.handle(), keySearch, 2);
    if (!keys) return keys.error();
    std::vector<std::string> keyPoints;
    for (CK_OBJECT_HANDLE key : *keys) {
        auto point = attributeOf(connector, session.handle(), key, CKA_VALUE);
        if (!point) return point.error();
        // Empty values are skipped, so a certificate point can never match an unanswered key.
        if (!point->empty()) keyPoints.push_back(std::move(*point));
    }

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_ATTRIBUTE certificateSearch[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                                        {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                                        {CKA_TOKEN, &yes, sizeof yes}};
    auto objects = findAll(connector, session.handle(), certificateSearch, 3);
    if (!objects) return objects.error();
    std::vector<TokenCertificate> certificates;
    for (CK_OBJECT_HANDLE object : *objects) {
        TokenCertificate certificate;
        for (auto [type, field] : {std::pair{CKA_VALUE, &certificate.der}, std::pair{CKA_ID, &certificate.id},
                                   std::pair{CKA_LABEL, &certificate.label}}) {
            auto value = attributeOf(connector, session.handle(), object, type);
            if (!value) return value.error();
            *field = std::move(*value);
        }
        // A certificate whose value was unanswered, unavailable or over 1 MiB is left out.
        if (certificate.der.empty()) continue;
        const std::optional<std::string> point = certificatePublicKeyPoint(certificate.der);
        // True only when a point could be taken from the certificate and it equals one public
        // key's CKA_VALUE byte for byte.
        certificate.keyPairPresent =
            point && std::find(keyPoints.begin(), keyPoints.end(), *point) != keyPoints.end();
        certificates.push_back(std::move(certificate));
    }
    return certificates;
}

}  // namespace quorvex
