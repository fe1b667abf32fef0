#pragma once
// The files behind the software token. A token is a folder holding
// "token.conf" (key=value lines: description, PINs, retry counters, the slot
// it sits in) and "objects/<number>.obj" (one file per token object). Tokens
// live in a library folder: $QUORVEX_SOFTTOKEN_DIR/<module name> when that
// folder exists, else $QUORVEX_SOFTTOKEN_DIR itself; its optional
// "module.conf" describes the library (slot count, reader name, test knobs).
// Every file is replaced atomically (written aside, then renamed), so a crash
// mid-write leaves either the old or the new file, never a torn one.
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::softtoken {

using Bytes = std::vector<unsigned char>;
using AttributeMap = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

// Internal attribute holding a key's DER (PKCS #8 for private keys,
// SubjectPublicKeyInfo for public ones); never shown through the interface.
inline constexpr CK_ATTRIBUTE_TYPE kKeyDerAttribute = CKA_VENDOR_DEFINED | 0x51560001UL;

bool readFile(const std::string& path, Bytes& out);
bool writeFileAtomically(const std::string& path, const Bytes& data);

using KeyValues = std::map<std::string, std::string>;
KeyValues readKeyValues(const std::string& path);
bool writeKeyValues(const std::string& path, const KeyValues& values);

// The token root: $QUORVEX_SOFTTOKEN_DIR, else ~/.quorvex-softtoken.
std::string tokenRoot();
// The library folder a module named `moduleStem` serves under `root`.
std::string libraryFolder(const std::string& root, const std::string& moduleStem);

struct ModuleConfig {
    unsigned long slots = 4;
    std::string reader = "Quorvex Soft Reader";
    std::string manufacturer = "Quorvex";
    std::string description = "Quorvex software token";
    // What C_Initialize answers after initialising (e.g. 0x191 to play a
    // library that someone else in the process initialised already).
    CK_RV initializeResult = CKR_OK;
    // Each call stays inside the library this long, so overlapping callers
    // are caught reliably in tests.
    unsigned long callDelayMicroseconds = 0;
    // What C_WaitForSlotEvent answers to CKF_DONT_BLOCK instead of its
    // events (e.g. 0x54 to play a library that only blocks); 0 serves events.
    CK_RV dontBlockResult = CKR_OK;
    // How new private keys are protected: "strict" (sensitive and not
    // extractable unless the template says otherwise), "permissive"
    // (extractable and not sensitive unless the template says otherwise, as
    // some tokens do) or "exportable" (extractable and not sensitive whatever
    // the template says). The CKA_VALUE of an extractable, non-sensitive
    // private key can be read.
    std::string privateKeys = "strict";
    // Attributes C_GenerateKeyPair refuses in a template with
    // CKR_ATTRIBUTE_TYPE_INVALID, as some makers' libraries refuse the
    // protective ones (e.g. 0x162,0x103).
    std::vector<CK_ATTRIBUTE_TYPE> refusedAttributes;
    // Attributes C_GetAttributeValue does not report (CKR_ATTRIBUTE_TYPE_INVALID).
    std::vector<CK_ATTRIBUTE_TYPE> unreportedAttributes;

    static ModuleConfig load(const std::string& folder);
    bool save(const std::string& folder) const;
};

struct TokenConfig {
    std::string label;
    std::string model;
    std::string manufacturer;
    std::string serial;
    unsigned char hardwareMajor = 1, hardwareMinor = 0;
    unsigned char firmwareMajor = 1, firmwareMinor = 0;
    std::optional<unsigned long> totalMemory = 65536;  // nullopt: not reported
    std::string userPin;
    std::string soPin;
    unsigned long minPinLength = 4;
    unsigned long maxPinLength = 32;
    // C_Login answers a PIN outside the length limits with CKR_PIN_LEN_RANGE,
    // without spending a try, as some makers' tokens do.
    bool loginChecksLength = false;
    unsigned long maxRetries = 10;
    unsigned long userRetries = 10;
    unsigned long soRetries = 10;
    std::vector<CK_MECHANISM_TYPE> mechanisms;
    long slot = 0;
    bool present = true;
    // Grows on every insertion, so a token taken out and put back counts as
    // a new arrival.
    unsigned long insertion = 1;

    static std::optional<TokenConfig> load(const std::string& tokenDir);
    bool save(const std::string& tokenDir) const;
};

// Serialises access to one token's files across threads and processes.
class TokenLock {
public:
    explicit TokenLock(const std::string& tokenDir);
    ~TokenLock();
    TokenLock(const TokenLock&) = delete;
    TokenLock& operator=(const TokenLock&) = delete;

private:
    int fd_ = -1;
};

struct StoredObject {
    CK_ULONG number = 0;
    AttributeMap attributes;
    std::size_t size = 0;  // bytes it takes on the token
};

Bytes serializeObject(const AttributeMap& attributes);
std::optional<AttributeMap> parseObject(const Bytes& data);

// The token folders (those with a token.conf) of a library folder, by name.
std::vector<std::string> listTokenDirs(const std::string& folder);
std::vector<StoredObject> loadObjects(const std::string& tokenDir);
std::optional<StoredObject> loadObject(const std::string& tokenDir, CK_ULONG number);
std::size_t usedMemory(const std::string& tokenDir);
// Stores a new object and returns its number; call under TokenLock.
std::optional<CK_ULONG> storeObject(const std::string& tokenDir, const AttributeMap& attributes);
bool replaceObject(const std::string& tokenDir, CK_ULONG number, const AttributeMap& attributes);
bool removeObject(const std::string& tokenDir, CK_ULONG number);

std::string hexNumber(unsigned long value);
std::optional<unsigned long> parseNumber(const std::string& text);

}  // namespace quorvex::softtoken
