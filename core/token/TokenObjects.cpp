/*
 * Creates and inspects GOST key pairs and X.509 certificate objects on a PKCS #11 token, through
 * PKCSConnector::call in a session handle passed in. Key generation builds KeyPairTemplates whose
 * attributes point into that object, and retries with bare templates when the library refuses the
 * protective attributes. A certificate must pass two decodings before C_CreateObject: a DER walk
 * that yields its serial, issuer and subject, and OpenSSL. CertificateWriter keeps one
 * TokenSession through holdsKey, then prepare (login and container check), then write (check
 * again, skip a certificate already stored, create, read back, label the keys).
 */
#include "token/TokenObjects.h"
#include "ui/BusySteps.h"

#include <openssl/x509.h>

#include "common/InputBudgets.h"
#include "common/OpenSslPtr.h"
#include "crypto/Certificate.h"
#include "reqsys/ResultDocuments.h"
#include "request/CertificationRequest.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "token/TokenObjectErrors.h"
#include "token/TokenOperations.h"
#include "ui/Interaction.h"

namespace quorvex {
namespace {

// Copies the N bytes of the identifier array unchanged into a string, which the templates then
// point into as a parameter attribute value.
template <std::size_t N>
std::string bytesOf(const pkcs11::Oid<N>& oid) {
    return std::string(reinterpret_cast<const char*>(oid.data()), N);
}

CK_ATTRIBUTE attribute(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t size) {
    // The const_cast only fits CK_ATTRIBUTE's non-const pValue; the reading helpers pass buffers
    // that really are writable.
    return CK_ATTRIBUTE{type, const_cast<void*>(value), static_cast<CK_ULONG>(size)};
}

CK_ATTRIBUTE textAttribute(CK_ATTRIBUTE_TYPE type, const std::string& text) {
    // Empty text goes out as a null pointer with length zero, never as a pointer into an empty
    // string.
    return attribute(type, text.empty() ? nullptr : text.data(), text.size());
}

// A fixed-size attribute read.
Result<std::string> readAttribute(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::size_t capacity) {
    // The buffer is sized to the caller's cap; a value longer than that is answered by the library
    // with an error, which is returned as is.
    std::string buffer(capacity, '\0');
    CK_ATTRIBUTE a = attribute(type, buffer.data(), buffer.size());
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}))
        return pkcs11Error(rv);
    // The length check guards the resize; a 64-byte point read into a 1024-byte buffer is cut down
    // to 64 bytes here.
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > capacity)
        return pkcs11Error(CKR_ATTRIBUTE_VALUE_INVALID);
    buffer.resize(a.ulValueLen);
    return buffer;
}

// An attribute of any size: its length first, then its bytes.
Result<std::string> readWholeAttribute(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                       CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    // A null pValue asks the library only for the value's length; the bytes come in the second
    // call.
    CK_ATTRIBUTE a = attribute(type, nullptr, 0);
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}))
        return pkcs11Error(rv);
    // The announced length is capped by the TokenAnswer budget, so a token cannot make this
    // allocate without bound.
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        a.ulValueLen > static_cast<CK_ULONG>(inputBudget(BudgetedInput::TokenAnswer).maxBytes))
        return pkcs11Error(CKR_ATTRIBUTE_VALUE_INVALID);
    std::string buffer(a.ulValueLen, '\0');
    // A zero-length value is fetched with a null pointer, as in the first call.
    a.pValue = buffer.empty() ? nullptr : buffer.data();
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}))
        return pkcs11Error(rv);
    // A length that changed between the two calls (the object altered meanwhile) is refused rather
    // than returned short.
    if (a.ulValueLen != buffer.size()) return pkcs11Error(CKR_ATTRIBUTE_VALUE_INVALID);
    return buffer;
}

// A CK_BBOOL attribute, absent when the token does not answer it.
std::optional<bool> readFlag(PKCSConnector& connector, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                             CK_ATTRIBUTE_TYPE type) {
    // Any error, or an answer that is not exactly one CK_BBOOL, gives nullopt; any non-zero byte
    // counts as true.
    CK_BBOOL value = CK_FALSE;
    CK_ATTRIBUTE a = attribute(type, &value, sizeof value);
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, CK_ULONG{1}) != CKR_OK ||
        a.ulValueLen != sizeof value)
        return std::nullopt;
    return value != CK_FALSE;
}

// The serial number INTEGER and the subject Name exactly as the certificate
// encodes them: TBSCertificate { [0] version OPTIONAL, serial, signature,
// issuer, validity, subject, ... }.
struct CertificateFields {
    std::string serialNumber;
    std::string issuer;
    std::string subject;
};

// Walks the outer Certificate SEQUENCE into the TBSCertificate SEQUENCE and splits at most its
// first seven elements, each kept with its own DER header. Only the serial, issuer and subject are
// returned, as complete encodings.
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
    // A leading [0] element is the explicit version. In a v3 certificate the elements are version,
    // serial, signature, issuer, validity, subject, so first is 1 and the serial, issuer and
    // subject are elements 1, 3 and 5; without a version they are 0, 2 and 4.
    const std::size_t first = !elements.empty() && static_cast<unsigned char>(elements[0][0]) == 0xA0 ? 1 : 0;
    // Only the tags of these three fields are checked; the signature and validity elements are
    // counted but not inspected.
    if (elements.size() < first + 5 || static_cast<unsigned char>(elements[first][0]) != der::kInteger ||
        static_cast<unsigned char>(elements[first + 2][0]) != der::kSequence ||
        static_cast<unsigned char>(elements[first + 4][0]) != der::kSequence)
        return std::nullopt;
    return CertificateFields{std::string(elements[first]), std::string(elements[first + 2]),
                             std::string(elements[first + 4])};
}

// OpenSSL must both parse the bytes and stop exactly at their end, so trailing data after a valid
// certificate also fails.
bool decodesAsCertificate(std::string_view certificate) {
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.data());
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())));
    return x509 && p == reinterpret_cast<const unsigned char*>(certificate.data()) + certificate.size();
}

}  // namespace

// Each of the two 2012 algorithms has its own mechanism and parameter sets; any other value takes
// the default branch, with the 256-bit mechanism and the other pair of sets.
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

// The attribute vectors point into parameters_, identifier_, label_ and the class and flag
// members, which is why copying is deleted. The vectors are filled in the body, after those
// members are initialised.
KeyPairTemplates::KeyPairTemplates(GostAlgorithm algorithm, std::string_view identifier,
                                   std::string_view label, bool protective)
    : parameters_(gostKeyParameters(algorithm)), identifier_(identifier), label_(label) {
    // The generation mechanism takes no parameter of its own; the parameter sets travel as
    // attributes of both templates.
    mechanism = CK_MECHANISM{parameters_.keyPairMechanism, nullptr, 0};
    const auto& sign = parameters_.signatureParameters;
    const auto& hash = parameters_.hashParameters;
    // The public key is marked not private, so it can be found without logging in, as holdsKey()
    // and the certificate listing rely on.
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
    // Both templates carry the same parameter sets, identifier and label, so that findObjects()
    // later finds both keys under the container name.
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
    // With protective set, the private template grows from nine attributes to eleven.
    if (protective) {
        privateKey.push_back(attribute(CKA_SENSITIVE, &true_, sizeof true_));
        privateKey.push_back(attribute(CKA_EXTRACTABLE, &false_, sizeof false_));
    }
}

namespace {

// The library will not take a template with these attributes (some makers'
// libraries refuse the protective ones they set by themselves).
bool refusesTemplate(CK_RV rv) {
    // Only these attribute and template errors lead to the retry with bare templates; any other
    // failure, such as a missing login, is returned from the first attempt.
    switch (rv) {
        case CKR_ATTRIBUTE_TYPE_INVALID:
        case CKR_ATTRIBUTE_VALUE_INVALID:
        case CKR_ATTRIBUTE_READ_ONLY:
        case CKR_TEMPLATE_INCOMPLETE:
        case CKR_TEMPLATE_INCONSISTENT:
            return true;
        default:
            return false;
    }
}

CK_RV generateWith(PKCSConnector& connector, CK_SESSION_HANDLE session, KeyPairTemplates& templates,
                   KeyPairHandles& keys) {
    // On success the library writes the two new handles into keys.
    return connector.call(&CK_FUNCTION_LIST::C_GenerateKeyPair, session, &templates.mechanism,
                          templates.publicKey.data(), static_cast<CK_ULONG>(templates.publicKey.size()),
                          templates.privateKey.data(), static_cast<CK_ULONG>(templates.privateKey.size()),
                          &keys.publicKey, &keys.privateKey);
}

}  // namespace

Result<KeyPairHandles> generateKeyPair(PKCSConnector& connector, GostAlgorithm algorithm,
                                       CK_SESSION_HANDLE session, std::string_view identifier,
                                       std::string_view label) {
    KeyPairHandles keys;
    KeyPairTemplates templates(algorithm, identifier, label);
    CK_RV rv = generateWith(connector, session, templates, keys);
    // Only a refusal of the protective template leads to a second generation, made with the bare
    // templates.
    if (refusesTemplate(rv)) {
        // The key is judged afterwards by what the token reports of it.
        KeyPairTemplates plain(algorithm, identifier, label, false);
        // Handles left by the refused attempt are cleared, so a failed retry cannot leave stale
        // ones in keys.
        keys = KeyPairHandles{};
        rv = generateWith(connector, session, plain, keys);
        // The flag is set whether or not the retry works, but a failed retry returns only its
        // error, so callers see the flag only on success.
        keys.protectiveTemplateRefused = true;
    }
    if (rv != CKR_OK) return pkcs11Error(rv);
    return keys;
}

// Each of the four flags is read separately; a token that answers none of them yields a
// KeyProtection with all four absent.
KeyProtection readKeyProtection(PKCSConnector& connector, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    // One attribute per call: a token that does not know one of them answers
    // the whole call with an error.
    KeyProtection protection;
    protection.sensitive = readFlag(connector, session, key, CKA_SENSITIVE);
    protection.extractable = readFlag(connector, session, key, CKA_EXTRACTABLE);
    protection.neverExtractable = readFlag(connector, session, key, CKA_NEVER_EXTRACTABLE);
    protection.alwaysSensitive = readFlag(connector, session, key, CKA_ALWAYS_SENSITIVE);
    return protection;
}

// The names come in a fixed order; a token that reports only CKA_SENSITIVE gives the other three.
std::vector<std::string_view> KeyProtection::unreported() const {
    std::vector<std::string_view> names;
    if (!sensitive) names.push_back("CKA_SENSITIVE");
    if (!extractable) names.push_back("CKA_EXTRACTABLE");
    if (!neverExtractable) names.push_back("CKA_NEVER_EXTRACTABLE");
    if (!alwaysSensitive) names.push_back("CKA_ALWAYS_SENSITIVE");
    return names;
}

Result<std::string> readPublicKeyPoint(PKCSConnector& connector, GostAlgorithm algorithm,
                                       CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey) {
    // An invalid handle is refused before any library call is made.
    if (publicKey == CK_INVALID_HANDLE) return pkcs11Error(CKR_KEY_HANDLE_INVALID);
    // 1024 bytes leaves room beyond either point size; a longer value fails in readAttribute().
    auto point = readAttribute(connector, session, publicKey, CKA_VALUE, 1024);
    if (!point) return point.error();
    // Anything but the algorithm's point size would make a request the CA
    // cannot use, or betray a token that answers in another format.
    if (point->size() != publicKeyPointSize(algorithm)) return encoderError(kErrorPublicKeyValue);
    return point;
}

Result<std::string> readPublicKeyInfo(PKCSConnector& connector, GostAlgorithm algorithm,
                                      CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey) {
    // The point is checked for the algorithm's size before the parameter set is read.
    auto point = readPublicKeyPoint(connector, algorithm, session, publicKey);
    if (!point) return point.error();
    // The signature parameter set comes from the token itself, but the hash set comes from the
    // algorithm's table, not from the token.
    auto parameterSet = readAttribute(connector, session, publicKey, CKA_GOSTR3410_PARAMS, 64);
    if (!parameterSet) return parameterSet.error();
    auto info = encodeSubjectPublicKeyInfo(algorithm, *point, *parameterSet,
                                           gostKeyParameters(algorithm).hashParameters);
    // Any encoder failure is reported as the wrong-length public key error, the same error
    // readPublicKeyPoint() gives.
    if (!info) return encoderError(kErrorPublicKeyValue);
    return std::move(*info);
}

// Matches on class, token object and exact CKA_ID. An empty identifier is sent as a zero-length
// CKA_ID, so it matches objects with an empty identifier and no others.
Result<std::vector<CK_OBJECT_HANDLE>> findObjects(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                                  CK_OBJECT_CLASS objectClass, std::string_view identifier) {
    std::vector<CK_OBJECT_HANDLE> found;
    const std::string id(identifier);
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE search[] = {attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                             attribute(CKA_TOKEN, &yes, sizeof yes), textAttribute(CKA_ID, id)};
    CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_FindObjectsInit, session, search, CK_ULONG{3});
    if (rv != CKR_OK) return pkcs11Error(rv);
    while (true) {
        CK_OBJECT_HANDLE batch[16];
        CK_ULONG count = 0;
        rv = connector.call(&CK_FUNCTION_LIST::C_FindObjects, session, batch, CK_ULONG{16}, &count);
        if (rv != CKR_OK || count == 0) break;
        // The min keeps a library that reports more than the 16 slots from copying past the batch.
        found.insert(found.end(), batch, batch + std::min<CK_ULONG>(count, 16));
        // A library that never says "no more" is not followed for ever.
        if (found.size() > static_cast<std::size_t>(inputBudget(BudgetedInput::TokenAnswer).maxEntries)) {
            rv = CKR_GENERAL_ERROR;
            break;
        }
    }
    // Final is called after every loop exit, errors included, so the session can search again. A
    // search failure is reported ahead of a failure to close.
    const CK_RV finalRv = connector.call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session);
    if (rv != CKR_OK) return pkcs11Error(rv);
    if (finalRv != CKR_OK) return pkcs11Error(finalRv);
    return found;
}

Result<std::optional<CK_OBJECT_HANDLE>> findPublicKey(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                                      const std::optional<std::string>& identifier) {
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_ATTRIBUTE> search = {attribute(CKA_CLASS, &publicClass, sizeof publicClass),
                                        attribute(CKA_TOKEN, &yes, sizeof yes)};
    if (identifier) search.push_back(textAttribute(CKA_ID, *identifier));
    CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_FindObjectsInit, session, search.data(),
                              static_cast<CK_ULONG>(search.size()));
    if (rv != CKR_OK) return pkcs11Error(rv);

    std::optional<CK_OBJECT_HANDLE> handle;
    while (true) {
        // Objects are fetched one at a time, so the search stops at the first match without
        // reading the rest.
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        CK_ULONG count = 0;
        rv = connector.call(&CK_FUNCTION_LIST::C_FindObjects, session, &object, CK_ULONG{1}, &count);
        if (rv != CKR_OK || count == 0) break;
        // With an identifier the token's exact CKA_ID match is taken as it stands.
        if (identifier) {
            handle = object;
            break;
        }
        // Without an identifier: the first key of ours, not a ViPNet container's.
        auto id = readAttribute(connector, session, object, CKA_ID, 1024);
        if (id && !id->empty() && id->rfind("VPKO", 0) != 0) {
            handle = object;
            break;
        }
    }
    // The key found stays found: a search the token will not close only
    // matters to the next search in this session, which reports it.
    static_cast<void>(connector.call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session));
    // A match is only made after a successful fetch, so an error here means no key was found.
    if (rv != CKR_OK) return pkcs11Error(rv);
    return handle;
}

namespace {

Result<CK_OBJECT_HANDLE> createCertificate(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                           std::string_view identifier, std::string_view label,
                                           std::string_view certificateDer) {
    // The DER walk supplies the serial, issuer and subject attributes; OpenSSL must also accept
    // the whole encoding.
    auto fields = certificateFields(certificateDer);
    // Written all the same, a certificate nobody can read would sit on the
    // token as if it were the holder's.
    if (!fields || !decodesAsCertificate(certificateDer)) return pkcs11Error(kErrorCertificateUndecodable);
    // The views are copied into strings because textAttribute() takes std::string.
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
        // Software that finds a certificate by issuer and serial number
        // (CMS, S/MIME) needs the issuer too.
        textAttribute(CKA_ISSUER, fields->issuer),
    };
    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    // The count 9 must equal the number of entries in object: adding an attribute means changing
    // it too.
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, object, CK_ULONG{9}, &created))
        return pkcs11Error(rv);
    return created;
}

// The keys of the container carry the certificate's subject, as software
// that pairs keys with certificates by subject expects; a token that will not
// change them keeps them as they are.
void labelKeysWithSubject(PKCSConnector& connector, CK_SESSION_HANDLE session, const std::string& container,
                          std::string_view certificateDer) {
    // The subject is the complete DER Name with its header. Failures to find or to set are
    // ignored, so a write that succeeded is never undone here.
    auto fields = certificateFields(certificateDer);
    if (!fields) return;
    for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        auto keys = findObjects(connector, session, objectClass, container);
        if (!keys) continue;
        for (CK_OBJECT_HANDLE key : *keys) {
            CK_ATTRIBUTE subject = textAttribute(CKA_SUBJECT, fields->subject);
            static_cast<void>(
                connector.call(&CK_FUNCTION_LIST::C_SetAttributeValue, session, key, &subject, CK_ULONG{1}));
        }
    }
}

}  // namespace

// The new object's handle is dropped; only success or failure reaches the caller.
Status createCertificateObject(PKCSConnector& connector, CK_SESSION_HANDLE session,
                               std::string_view identifier, std::string_view label,
                               std::string_view certificateDer) {
    auto created = createCertificate(connector, session, identifier, label, certificateDer);
    if (!created) return created.error();
    return {};
}

namespace {

// Everything but the writing, inside the caller's logged-in session: the
// token may have been swapped since the key was found, or hold only a copy of
// the public key, so both keys of the container must be on this token and the
// public one must be the certificate's key.
Status checkContainerFor(PKCSConnector& connector, CK_SESSION_HANDLE session, const std::string& container,
                         const std::string& certificateDer) {
    // Private objects are only visible in a logged-in session, so this check needs the login that
    // prepare() made.
    auto privateKeys = findObjects(connector, session, CKO_PRIVATE_KEY, container);
    if (!privateKeys) return privateKeys.error();
    // The checks run in a fixed order: private key, public key, then whether the certificate
    // decodes. Which one fails first decides the error reported.
    if (privateKeys->empty()) return pkcs11Error(kErrorContainerPrivateKeyMissing);
    auto publicKeys = findObjects(connector, session, CKO_PUBLIC_KEY, container);
    if (!publicKeys) return publicKeys.error();
    if (publicKeys->empty()) return pkcs11Error(kErrorContainerKeyMissing);
    auto certificatePoint = certificatePublicKeyPoint(certificateDer);
    if (!certificatePoint) return pkcs11Error(kErrorCertificateUndecodable);
    bool keyMatches = false;
    // Every public key under the container is read, even after a match, and any read failure
    // aborts the check. One matching key is enough.
    for (CK_OBJECT_HANDLE key : *publicKeys) {
        auto tokenPoint = readWholeAttribute(connector, session, key, CKA_VALUE);
        if (!tokenPoint) return tokenPoint.error();
        keyMatches = keyMatches || *tokenPoint == *certificatePoint;
    }
    if (!keyMatches) return pkcs11Error(kErrorCertificateKeyMismatch);
    return {};
}

// The checks again (the session may have outlived the token) and the writing.
Status writeVerifiedCertificate(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                const std::string& container, const std::string& certificateDer) {
    // The whole container check is repeated here even when prepare() already passed it.
    if (Status checked = checkContainerFor(connector, session, container, certificateDer); !checked)
        return checked;

    // A retry after a lost answer finds its certificate there already.
    auto certificates = findObjects(connector, session, CKO_CERTIFICATE, container);
    if (!certificates) return certificates.error();
    // Existing certificates are compared byte for byte with the new DER; the first equal one ends
    // the write as a success, with nothing created.
    for (CK_OBJECT_HANDLE object : *certificates) {
        // One that cannot be read is not this one.
        auto value = readWholeAttribute(connector, session, object, CKA_VALUE);
        if (value && *value == certificateDer) return {};
    }

    // The container name serves as both the identifier and the label of the new object.
    auto created = createCertificate(connector, session, container, container, certificateDer);
    if (!created) return created.error();

    // Read the object back: what the token holds must be this certificate.
    auto stored = readWholeAttribute(connector, session, *created, CKA_VALUE);
    // Besides the byte comparison, the public key point decoded from the stored value must equal
    // the one from the issued certificate.
    if (!stored || *stored != certificateDer ||
        certificatePublicKeyPoint(*stored) != certificatePublicKeyPoint(certificateDer)) {
        // The mismatch is what gets reported; a wrong object that will not go
        // is the least of it.
        static_cast<void>(connector.call(&CK_FUNCTION_LIST::C_DestroyObject, session, *created));
        return pkcs11Error(kErrorCertificateReadBack);
    }
    // Keys are only relabelled after the stored certificate has been read back and matched.
    labelKeysWithSubject(connector, session, container, certificateDer);
    return {};
}

}  // namespace

// TokenSession opens the session in its constructor, and its outcome is checked later by each
// method. A missing container becomes an empty name.
CertificateWriter::CertificateWriter(PKCSConnector& connector, CK_SLOT_ID slot,
                                     const remoteCertificateData& certificate)
    : session_(connector, slot), container_(certificate.container.value_or("")) {
    if (!certificate.certificate.empty()) {
        // Certificate::fromBytes decodes the text; when it fails der_ stays empty, and prepare()
        // reports kErrorCertificateUndecodable.
        if (auto decoded = Certificate::fromBytes(certificate.certificate)) der_ = decoded->der();
    }
}

Result<bool> CertificateWriter::holdsKey() {
    // A session that failed to open reports the error it opened with.
    if (!session_.isOpen()) return session_.opened().error();
    // An empty container answers false without searching, which would otherwise look for an empty
    // identifier.
    if (container_.empty()) return false;
    // Passing the container as identifier asks for an exact CKA_ID match, so the "VPKO" filter
    // does not apply.
    auto key = findPublicKey(session_.connector(), session_.handle(), container_);
    if (!key) return key.error();
    return key->has_value();
}

Status CertificateWriter::prepare(Interaction& ui) {
    // The login, and so the PIN prompt, comes before the certificate is checked, so an undecodable
    // certificate is only reported after the PIN is given.
    if (!session_.isOpen()) return session_.opened();
    if (!session_.loggedIn()) {
        if (Status login = session_.login(ui); !login) return login;
    }
    if (der_.empty()) return pkcs11Error(kErrorCertificateUndecodable);
    BusyScope busy(ui);
    Status checked = checkContainerFor(session_.connector(), session_.handle(), container_, der_);
    // prepared_ follows the latest check, so a failed repeat of prepare() clears it.
    prepared_ = checked.ok();
    return checked;
}

Status CertificateWriter::write(Interaction& ui) {
    // A prepared writer goes straight to the write, which checks the container again on its own.
    Status status = prepared_ ? Status() : prepare(ui);
    if (!status) return status;
    BusyScope busy(ui, kStepWriteCertificate);
    return writeVerifiedCertificate(session_.connector(), session_.handle(), container_, der_);
}

// The session lives only for this call, closed when the writer goes out of scope.
Status writeCertificate(Interaction& ui, PKCSConnector& connector, CK_SLOT_ID slot,
                        const remoteCertificateData& certificate) {
    CertificateWriter writer(connector, slot, certificate);
    return writer.write(ui);
}

}  // namespace quorvex
