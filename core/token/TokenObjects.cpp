#include "token/TokenObjects.h"

#include <openssl/x509.h>

#include "crypto/Certificate.h"
#include "crypto/OpenSslPtr.h"
#include "reqsys/ResultDocuments.h"
#include "request/CertificationRequest.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "token/TokenObjectErrors.h"
#include "token/TokenOperations.h"
#include "ui/Interaction.h"

namespace quorvex {
namespace {

template <std::size_t N>
std::string bytesOf(const pkcs11::Oid<N>& oid) {
    return std::string(reinterpret_cast<const char*>(oid.data()), N);
}

CK_ATTRIBUTE attribute(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t size) {
    return CK_ATTRIBUTE{type, const_cast<void*>(value), static_cast<CK_ULONG>(size)};
}

CK_ATTRIBUTE textAttribute(CK_ATTRIBUTE_TYPE type, const std::string& text) {
    return attribute(type, text.empty() ? nullptr : text.data(), text.size());
}

// A fixed-size attribute read: the bytes, or nothing with the return value recorded.
std::optional<std::string> readAttribute(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                         CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                         std::size_t capacity) {
    std::string buffer(capacity, '\0');
    CK_ATTRIBUTE a = attribute(type, buffer.data(), buffer.size());
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}) != CKR_OK)
        return std::nullopt;
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > capacity) return std::nullopt;
    buffer.resize(a.ulValueLen);
    return buffer;
}

// An attribute of any size: its length first, then its bytes.
std::optional<std::string> readWholeAttribute(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                              CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a = attribute(type, nullptr, 0);
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}) != CKR_OK ||
        a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > (1u << 24))
        return std::nullopt;
    std::string buffer(a.ulValueLen, '\0');
    a.pValue = buffer.empty() ? nullptr : buffer.data();
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}) != CKR_OK ||
        a.ulValueLen != buffer.size())
        return std::nullopt;
    return buffer;
}

// The serial number INTEGER and the subject Name exactly as the certificate
// encodes them: TBSCertificate { [0] version OPTIONAL, serial, signature,
// issuer, validity, subject, ... }.
struct CertificateFields {
    std::string serialNumber;
    std::string subject;
};

std::optional<CertificateFields> certificateFields(std::string_view certificate) {
    auto outer = der::readHeader(certificate);
    if (!outer || outer->tag != der::kSequence) return std::nullopt;
    std::string_view body = certificate.substr(outer->headerSize, outer->contentSize);
    auto tbs = der::readHeader(body);
    if (!tbs || tbs->tag != der::kSequence) return std::nullopt;
    std::string_view fields = body.substr(tbs->headerSize, tbs->contentSize);
    std::vector<std::string_view> elements;
    while (!fields.empty() && elements.size() < 7) {
        auto h = der::readHeader(fields);
        if (!h) return std::nullopt;
        elements.push_back(fields.substr(0, h->headerSize + h->contentSize));
        fields.remove_prefix(h->headerSize + h->contentSize);
    }
    const std::size_t first = !elements.empty() && static_cast<unsigned char>(elements[0][0]) == 0xA0 ? 1 : 0;
    if (elements.size() < first + 5 || static_cast<unsigned char>(elements[first][0]) != der::kInteger ||
        static_cast<unsigned char>(elements[first + 4][0]) != der::kSequence)
        return std::nullopt;
    return CertificateFields{std::string(elements[first]), std::string(elements[first + 4])};
}

bool decodesAsCertificate(std::string_view certificate) {
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.data());
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())));
    return x509 && p == reinterpret_cast<const unsigned char*>(certificate.data()) + certificate.size();
}

}  // namespace

GostKeyParameters gostKeyParameters(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2012_256:
            return {CKM_GOSTR3410_KEY_PAIR_GEN, bytesOf(pkcs11::kCryptoProA), bytesOf(pkcs11::kStreebog256)};
        case kGost2012_512:
            return {pkcs11::CKM_GOSTR3410_512_KEY_PAIR_GEN, bytesOf(pkcs11::kTc26_512A),
                    bytesOf(pkcs11::kStreebog512)};
        default:
            return {CKM_GOSTR3410_KEY_PAIR_GEN, bytesOf(pkcs11::kCryptoProXchA),
                    bytesOf(pkcs11::kGostR3411_94CryptoPro)};
    }
}

KeyPairTemplates::KeyPairTemplates(GostAlgorithm algorithm, std::string_view identifier,
                                   std::string_view label)
    : parameters_(gostKeyParameters(algorithm)), identifier_(identifier), label_(label) {
    mechanism = CK_MECHANISM{parameters_.keyPairMechanism, nullptr, 0};
    const auto& sign = parameters_.signatureParameters;
    const auto& hash = parameters_.hashParameters;
    publicKey = {
        attribute(CKA_CLASS, &publicClass_, sizeof publicClass_),
        attribute(CKA_TOKEN, &true_, sizeof true_),
        attribute(CKA_GOSTR3410_PARAMS, sign.data(), sign.size()),
        attribute(CKA_GOSTR3411_PARAMS, hash.data(), hash.size()),
        textAttribute(CKA_ID, identifier_),
        textAttribute(CKA_LABEL, label_),
        attribute(CKA_PRIVATE, &false_, sizeof false_),
        attribute(CKA_DERIVE, &true_, sizeof true_),
        attribute(CKA_VERIFY, &true_, sizeof true_),
    };
    privateKey = {
        attribute(CKA_CLASS, &privateClass_, sizeof privateClass_),
        attribute(CKA_TOKEN, &true_, sizeof true_),
        attribute(CKA_GOSTR3410_PARAMS, sign.data(), sign.size()),
        attribute(CKA_GOSTR3411_PARAMS, hash.data(), hash.size()),
        textAttribute(CKA_ID, identifier_),
        textAttribute(CKA_LABEL, label_),
        attribute(CKA_PRIVATE, &true_, sizeof true_),
        attribute(CKA_DERIVE, &true_, sizeof true_),
        attribute(CKA_SIGN, &true_, sizeof true_),
    };
}

bool generateKeyPair(PKCSConnector& connector, GostAlgorithm algorithm, CK_SESSION_HANDLE session,
                     std::string_view identifier, std::string_view label, CK_OBJECT_HANDLE& publicKey,
                     CK_OBJECT_HANDLE& privateKey) {
    KeyPairTemplates templates(algorithm, identifier, label);
    publicKey = privateKey = CK_INVALID_HANDLE;
    return connector.call(&CK_FUNCTION_LIST::C_GenerateKeyPair, session, &templates.mechanism,
                          templates.publicKey.data(), static_cast<CK_ULONG>(templates.publicKey.size()),
                          templates.privateKey.data(), static_cast<CK_ULONG>(templates.privateKey.size()),
                          &publicKey, &privateKey) == CKR_OK;
}

std::optional<std::string> readPublicKeyPoint(PKCSConnector& connector, GostAlgorithm algorithm,
                                              CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey) {
    if (publicKey == CK_INVALID_HANDLE) return std::nullopt;
    auto point = readAttribute(connector, session, publicKey, CKA_VALUE, 1024);
    if (!point) return std::nullopt;
    // Anything but the algorithm's point size would make a request the CA
    // cannot use, or betray a token that answers in another format.
    if (point->size() != publicKeyPointSize(algorithm)) {
        connector.setLastReturnValue(kErrorPublicKeyValue);
        return std::nullopt;
    }
    return point;
}

std::optional<std::string> readPublicKeyInfo(PKCSConnector& connector, GostAlgorithm algorithm,
                                             CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey) {
    auto point = readPublicKeyPoint(connector, algorithm, session, publicKey);
    if (!point) return std::nullopt;
    auto parameterSet = readAttribute(connector, session, publicKey, CKA_GOSTR3410_PARAMS, 64);
    if (!parameterSet) return std::nullopt;
    auto info = encodeSubjectPublicKeyInfo(algorithm, *point, *parameterSet,
                                           gostKeyParameters(algorithm).hashParameters);
    if (!info) connector.setLastReturnValue(kErrorPublicKeyValue);
    return info;
}

bool findPublicKey(PKCSConnector& connector, CK_SESSION_HANDLE session,
                   const std::optional<std::string>& identifier, CK_OBJECT_HANDLE& handle) {
    handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_ATTRIBUTE> search = {attribute(CKA_CLASS, &publicClass, sizeof publicClass),
                                        attribute(CKA_TOKEN, &yes, sizeof yes)};
    if (identifier) search.push_back(textAttribute(CKA_ID, *identifier));
    if (connector.call(&CK_FUNCTION_LIST::C_FindObjectsInit, session, search.data(),
                       static_cast<CK_ULONG>(search.size())) != CKR_OK)
        return false;

    bool result = false;
    while (true) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        CK_ULONG count = 0;
        if (connector.call(&CK_FUNCTION_LIST::C_FindObjects, session, &object, CK_ULONG{1}, &count) != CKR_OK)
            break;
        if (count == 0) {
            result = true;
            break;
        }
        if (identifier) {
            handle = object;
            result = true;
            break;
        }
        // Without an identifier: the first key of ours, not a ViPNet container's.
        auto id = readAttribute(connector, session, object, CKA_ID, 1024);
        if (id && !id->empty() && id->rfind("VPKO", 0) != 0) {
            handle = object;
            result = true;
            break;
        }
    }
    connector.call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session);
    return result;
}

namespace {

bool createCertificateObject(PKCSConnector& connector, CK_SESSION_HANDLE session, std::string_view identifier,
                             std::string_view label, std::string_view certificateDer,
                             CK_OBJECT_HANDLE& created) {
    created = CK_INVALID_HANDLE;
    auto fields = certificateFields(certificateDer);
    if (!fields || !decodesAsCertificate(certificateDer)) {
        // Written all the same, a certificate nobody can read would sit on
        // the token as if it were the holder's.
        connector.setLastReturnValue(kErrorCertificateUndecodable);
        return false;
    }
    const std::string id(identifier), text(label), value(certificateDer);
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE object[] = {
        attribute(CKA_CLASS, &certificateClass, sizeof certificateClass),
        attribute(CKA_CERTIFICATE_TYPE, &x509, sizeof x509),
        attribute(CKA_TOKEN, &yes, sizeof yes),
        textAttribute(CKA_ID, id),
        textAttribute(CKA_LABEL, text),
        textAttribute(CKA_VALUE, value),
        textAttribute(CKA_SERIAL_NUMBER, fields->serialNumber),
        textAttribute(CKA_SUBJECT, fields->subject),
    };
    return connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, object, CK_ULONG{8}, &created) ==
           CKR_OK;
}

}  // namespace

bool createCertificateObject(PKCSConnector& connector, CK_SESSION_HANDLE session, std::string_view identifier,
                             std::string_view label, std::string_view certificateDer) {
    CK_OBJECT_HANDLE created;
    return createCertificateObject(connector, session, identifier, label, certificateDer, created);
}

namespace {

// The checks and the writing inside the caller's logged-in session; false
// with the reason in the connector.
bool writeVerifiedCertificate(PKCSConnector& connector, CK_SESSION_HANDLE session,
                              const std::string& container, const std::string& certificateDer) {
    // The token may have been swapped since the key was found: the key with
    // the container's identifier must be on this token, and be the
    // certificate's key, before anything is written.
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    if (!findPublicKey(connector, session, container, publicKey)) return false;
    if (publicKey == CK_INVALID_HANDLE) {
        connector.setLastReturnValue(kErrorContainerKeyMissing);
        return false;
    }
    auto tokenPoint = readWholeAttribute(connector, session, publicKey, CKA_VALUE);
    if (!tokenPoint) return false;
    auto certificatePoint = certificatePublicKeyPoint(certificateDer);
    if (!certificatePoint) {
        connector.setLastReturnValue(kErrorCertificateUndecodable);
        return false;
    }
    if (*certificatePoint != *tokenPoint) {
        connector.setLastReturnValue(kErrorCertificateKeyMismatch);
        return false;
    }

    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    if (!createCertificateObject(connector, session, container, container, certificateDer, created))
        return false;

    // Read the object back: what the token holds must be this certificate.
    auto stored = readWholeAttribute(connector, session, created, CKA_VALUE);
    if (!stored || *stored != certificateDer || certificatePublicKeyPoint(*stored) != tokenPoint) {
        connector.call(&CK_FUNCTION_LIST::C_DestroyObject, session, created);
        connector.setLastReturnValue(kErrorCertificateReadBack);
        return false;
    }
    return true;
}

}  // namespace

bool writeCertificate(Interaction& ui, PKCSConnector& connector, CK_SLOT_ID slot,
                      const remoteCertificateData& certificate) {
    bool written = false;
    {
        TokenSession session(connector, slot);
        if (session.isOpen() && session.login(ui)) {
            BusyScope busy(ui);
            auto decoded =
                certificate.certificate.empty() ? nullptr : Certificate::fromBytes(certificate.certificate);
            if (!decoded) {
                connector.setLastReturnValue(kErrorCertificateUndecodable);
            } else {
                written = writeVerifiedCertificate(connector, session.handle(),
                                                   certificate.container.value_or(""), decoded->der());
            }
        }
        if (written) {
            infoBox(ui, kCertificateWrittenMessage);
        } else {
            infoBox(ui, formatMessage(kCertificateWriteFailedMessage,
                                      {tokenFailureText(connector.lastReturnValue())}));
        }
    }
    return written;
}

}  // namespace quorvex
