#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/GostAlgorithm.h"
#include "token/FactoryPinMemory.h"
#include "token/PKCSConnector.h"
#include "ui/Interaction.h"

namespace quorvex {

// One token found in one slot. Texts are UTF-8, trimmed of the blank padding
// of the PKCS #11 fields.
struct tokenInfo {
    std::string slotDescription;
    std::string label;
    std::string model;
    // As people know it: in its family's serial format (serialText).
    std::string serialNumber;
    // Model and serial number joined by a space, upper-cased: the device list
    // shows it and finds the token again by it.
    std::string displayName;
    // Free public memory in bytes; -1 when the token does not report it.
    std::int32_t freeMemory = -1;
    CK_SLOT_ID slot = 0;
    TokenFamily family = kDefaultTokenFamily;
    // The GOST signature algorithms the token offers; absent when none.
    std::optional<std::set<GostAlgorithm>> algorithms;
    // What the token said of its user PIN when it was read: locked, or the
    // next wrong PIN locks it.
    bool userPinLocked = false;
    bool userPinFinalTry = false;
};

using TokenList = std::vector<std::shared_ptr<tokenInfo>>;

// The PIN dialog's caption and prompts. The dialog allows three PINs per
// operation; after a wrong one the prompt counts what is left of them (2,
// then 1), or 1 with the warning below when the token says its next wrong PIN
// is the last (CKF_USER_PIN_FINAL_TRY).
inline constexpr std::string_view kPinCaption = "Ввод ПИН-кода токена";
inline constexpr std::string_view kPinPrompt = "Введите ПИН-код ключевого носителя";
inline constexpr std::string_view kPinRetryPrompt = "Неверный ПИН-код. Попыток: %d";
inline constexpr std::string_view kPinFinalTryWarning =
    "Внимание: после следующего неверного ПИН-кода ключевой носитель будет заблокирован.";
inline constexpr int kPinAttempts = 3;

// A token holding 4095 bytes or less of known free memory counts as full.
inline constexpr std::int32_t kMinimumFreeMemory = 4096;

// A fixed-size blank-padded PKCS #11 text field as text: cut at the first
// zero byte, leading and trailing bytes up to 0x20 removed.
std::string trimField(const unsigned char* field, std::size_t size);

// Upper case of a UTF-8 text (Latin and Cyrillic letters).
std::string upperCase(std::string_view text);

// The token's serial number as people know it, in its family's serial format.
std::string serialText(TokenFamily family, const CK_TOKEN_INFO& info);

// Reads the token in a slot; nothing when its slot or token information
// cannot be read. Refreshes the connector's per-slot caches.
[[nodiscard]] std::shared_ptr<tokenInfo> readToken(PKCSConnector& connector, CK_SLOT_ID slot);

// The tokens of all connectors in list order, slot order within a library;
// tokens that offer no GOST signature algorithm are left out.
TokenList enumerateTokens(const ConnectorList& connectors);

// Logs the user in on an open session: a token whose user PIN is locked is
// refused at once (CKR_PIN_LOCKED, no prompt); else first silently with the
// family's factory PIN, unless the token reports wrong PINs since the last
// good one or `memory` knows it refused that PIN before (a refusal is
// remembered there); then through the PIN prompt with up to three attempts.
// Any answer to a typed PIN but success counts as a wrong attempt; a locked
// PIN, a removed token or a lost session end the attempts at once. Success
// when the user is logged in; CKR_CANCEL when the prompt was cancelled, else
// the return value that stopped the login. `prompt` is the first prompt's text.
Status loginUser(PKCSConnector* connector, CK_SESSION_HANDLE session, Interaction& ui,
                 const FactoryPinMemory& memory, std::string_view prompt = kPinPrompt);
// The same with the user's own memory (FactoryPinMemory::forUser).
Status loginUser(PKCSConnector* connector, CK_SESSION_HANDLE session, Interaction& ui,
                 std::string_view prompt = kPinPrompt);

// One token session for one operation: opened on construction (read-write,
// serial) on the slot, which becomes the connector's current slot; logged
// out and closed on destruction, whatever happened in between.
class TokenSession {
public:
    TokenSession(PKCSConnector& connector, CK_SLOT_ID slot,
                 CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
    ~TokenSession();
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;

    bool isOpen() const { return handle_ != CK_INVALID_HANDLE; }
    // How C_OpenSession ended: a failure exactly when the session is not open.
    const Status& opened() const { return opened_; }
    CK_SESSION_HANDLE handle() const { return handle_; }
    PKCSConnector& connector() const { return connector_; }

    // loginUser on this session; remembered for the logout at the end. A
    // user logged in already by another session of the process counts as
    // logged in (and is not logged out here). A session that did not open
    // fails with the reason it did not.
    Status login(Interaction& ui, std::string_view prompt = kPinPrompt);
    bool loggedIn() const { return loggedIn_; }

private:
    PKCSConnector& connector_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
    Status opened_;
    bool loggedIn_ = false;
};

}  // namespace quorvex
