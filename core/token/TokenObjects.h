#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/GostAlgorithm.h"
#include "token/PKCSConnector.h"

namespace quorvex {

class Interaction;
struct remoteCertificateData;

// The GOST parameter sets a key pair of the algorithm is generated with, as
// DER object identifiers, and the generation mechanism.
struct GostKeyParameters {
    CK_MECHANISM_TYPE keyPairMechanism;
    std::string signatureParameters;  // CKA_GOSTR3410_PARAMS
    std::string hashParameters;       // CKA_GOSTR3411_PARAMS
};
GostKeyParameters gostKeyParameters(GostAlgorithm algorithm);

// The two generation templates in the order the token receives them. The
// attribute values point into the object, which must outlive their use.
class KeyPairTemplates {
public:
    KeyPairTemplates(GostAlgorithm algorithm, std::string_view identifier, std::string_view label);
    KeyPairTemplates(const KeyPairTemplates&) = delete;
    KeyPairTemplates& operator=(const KeyPairTemplates&) = delete;

    CK_MECHANISM mechanism;
    std::vector<CK_ATTRIBUTE> publicKey;
    std::vector<CK_ATTRIBUTE> privateKey;

private:
    GostKeyParameters parameters_;
    std::string identifier_;
    std::string label_;
    CK_OBJECT_CLASS publicClass_ = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS privateClass_ = CKO_PRIVATE_KEY;
    CK_BBOOL true_ = CK_TRUE;
    CK_BBOOL false_ = CK_FALSE;
};

// All below work in a session the caller opened and record every return
// value in the connector.

// A token key pair for the algorithm, identifier and label (UTF-8 bytes, no terminator).
bool generateKeyPair(PKCSConnector& connector, GostAlgorithm algorithm, CK_SESSION_HANDLE session,
                     std::string_view identifier, std::string_view label, CK_OBJECT_HANDLE& publicKey,
                     CK_OBJECT_HANDLE& privateKey);

// The public key's point (CKA_VALUE): exactly 64 bytes, or 128 for 512-bit
// keys; anything else is refused with kErrorPublicKeyValue in the connector.
std::optional<std::string> readPublicKeyPoint(PKCSConnector& connector, GostAlgorithm algorithm,
                                              CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey);

// The DER SubjectPublicKeyInfo of a token public key: its point, the
// signature parameter set read from the token and the algorithm's hash set.
std::optional<std::string> readPublicKeyInfo(PKCSConnector& connector, GostAlgorithm algorithm,
                                             CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey);

// The first token public key with this identifier, or without one the first
// whose identifier is not empty and does not begin with "VPKO". True when the
// search ran to its end; `handle` is 0 when nothing matched.
bool findPublicKey(PKCSConnector& connector, CK_SESSION_HANDLE session,
                   const std::optional<std::string>& identifier, CK_OBJECT_HANDLE& handle);

// A token X.509 certificate object with its subject and serial number. A
// certificate that cannot be decoded is refused (kErrorCertificateUndecodable).
bool createCertificateObject(PKCSConnector& connector, CK_SESSION_HANDLE session, std::string_view identifier,
                             std::string_view label, std::string_view certificateDer);

// The issued certificate (Base64, with or without PEM armour) written next to
// its key in a session of its own, with the PIN asked through `ui`. Only onto
// a token that holds the container's public key, and only a certificate for
// that key; the object is read back and checked. Shows the outcome.
bool writeCertificate(Interaction& ui, PKCSConnector& connector, CK_SLOT_ID slot,
                      const remoteCertificateData& certificate);

inline constexpr std::string_view kCertificateWrittenMessage =
    "Сертификат успешно записан на ключевой носитель.";
inline constexpr std::string_view kCertificateWriteFailedMessage =
    "Ошибка записи сертификата на ключевой носитель: %s";

}  // namespace quorvex
