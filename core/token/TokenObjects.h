#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/GostAlgorithm.h"
#include "token/PKCSConnector.h"
#include "token/TokenOperations.h"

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
// private key asks for CKA_SENSITIVE and against CKA_EXTRACTABLE in so many
// words: a qualified signature needs a key that never leaves the token, and
// some tokens make keys exportable unless told otherwise. The attribute
// values point into the object, which must outlive their use.
class KeyPairTemplates {
public:
    // Without `protective` the private key's template is the bare one (no
    // CKA_SENSITIVE, no CKA_EXTRACTABLE), for libraries that refuse those.
    KeyPairTemplates(GostAlgorithm algorithm, std::string_view identifier, std::string_view label,
                     bool protective = true);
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

// All below work in a session the caller opened; each fails with the return
// value of the library call that decided it, or with one of the codes of
// TokenObjectErrors.h (PKCS #11 origin) / EncodeErrors.h (encoder origin) for
// a failure found outside the library.

// The two keys of a pair the token generated.
struct KeyPairHandles {
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    // The library refused the protective attributes, so the pair was made
    // with the bare templates: only what the token reports of the private key
    // tells whether it can leave the token.
    bool protectiveTemplateRefused = false;
};

// A token key pair for the algorithm, identifier and label (UTF-8 bytes, no
// terminator). A library that refuses the templates' attributes (attribute or
// template errors) is asked again with the bare templates.
Result<KeyPairHandles> generateKeyPair(PKCSConnector& connector, GostAlgorithm algorithm,
                                       CK_SESSION_HANDLE session, std::string_view identifier,
                                       std::string_view label);

// What the token says about a private key's protection; an attribute the
// token does not answer is absent.
struct KeyProtection {
    std::optional<bool> sensitive;
    std::optional<bool> extractable;
    std::optional<bool> neverExtractable;
    std::optional<bool> alwaysSensitive;
    // The token says the key can leave it: extractable, or not sensitive.
    // An attribute it does not report proves nothing either way.
    bool exportable() const { return extractable.value_or(false) || (sensitive && !*sensitive); }
    // The attributes the token did not report ("CKA_SENSITIVE", ...).
    std::vector<std::string_view> unreported() const;
};
KeyProtection readKeyProtection(PKCSConnector& connector, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);

// The public key's point (CKA_VALUE): exactly 64 bytes, or 128 for 512-bit
// keys; anything else is refused with kErrorPublicKeyValue.
Result<std::string> readPublicKeyPoint(PKCSConnector& connector, GostAlgorithm algorithm,
                                       CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey);

// The DER SubjectPublicKeyInfo of a token public key: its point, the
// signature parameter set read from the token and the algorithm's hash set.
Result<std::string> readPublicKeyInfo(PKCSConnector& connector, GostAlgorithm algorithm,
                                      CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey);

// The first token public key with this identifier, or without one the first
// whose identifier is not empty and does not begin with "VPKO"; nothing when
// the search ran to its end without a match.
Result<std::optional<CK_OBJECT_HANDLE>> findPublicKey(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                                      const std::optional<std::string>& identifier);

// Every token object of a class with exactly this identifier, in the order
// the token lists them.
Result<std::vector<CK_OBJECT_HANDLE>> findObjects(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                                  CK_OBJECT_CLASS objectClass, std::string_view identifier);

// A token X.509 certificate object with its subject and serial number. A
// certificate that cannot be decoded is refused (kErrorCertificateUndecodable).
Status createCertificateObject(PKCSConnector& connector, CK_SESSION_HANDLE session,
                               std::string_view identifier, std::string_view label,
                               std::string_view certificateDer);

// Writes the issued certificate (Base64, with or without PEM armour) next to
// its key in one session kept from the first check to the write, so the
// write is proven possible (and the PIN asked) before the holder confirms
// receipt at the CA, and the PIN is asked once.
class CertificateWriter {
public:
    // Opens the session (read-write, serial) on the slot.
    CertificateWriter(PKCSConnector& connector, CK_SLOT_ID slot, const remoteCertificateData& certificate);

    const std::string& container() const { return container_; }
    // A public key whose identifier is the container name is on the token
    // (no login needed). Fails when the session did not open or the search did.
    Result<bool> holdsKey();
    // Logs in (the PIN is asked here) and proves the write will succeed: the
    // container's private key is there and its public key is the
    // certificate's. Shows nothing; CKR_CANCEL when the prompt was cancelled.
    Status prepare(Interaction& ui);
    // The write, in the session prepare() logged into (prepared first if it
    // was not). Success: on the token now (or it was there already, a retry
    // after a lost answer). CKR_CANCEL: the PIN prompt was cancelled. Any
    // other failure wrote nothing; tokenFailureText() words it. Shows nothing:
    // the command that writes says how it ended.
    [[nodiscard]] Status write(Interaction& ui);

private:
    TokenSession session_;
    std::string container_;
    std::string der_;  // empty when the certificate text does not decode
    bool prepared_ = false;
};

// The issued certificate written next to its key in a session of its own,
// with the PIN asked through `ui`. Only onto
// a token that holds both keys of the container, and only a certificate for
// that public key; the object is read back and checked. A certificate already
// stored under the container is not written twice. Answers as
// CertificateWriter::write().
[[nodiscard]] Status writeCertificate(Interaction& ui, PKCSConnector& connector, CK_SLOT_ID slot,
                                      const remoteCertificateData& certificate);

}  // namespace quorvex
