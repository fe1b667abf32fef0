#pragma once
#include <string>
#include <string_view>

#include "token/PKCSConnector.h"

namespace quorvex {

class Interaction;

// The PIN prompt when the keys of a request that was not sent are removed.
inline constexpr std::string_view kPinPromptKeyRemoval =
    "Запрос не отправлен. Введите ПИН-код ключевого носителя, чтобы удалить созданные для него ключи";

// A key pair the current run generated on a token: enough to find exactly
// those two objects again, and for a journal to say whose keys they are.
struct GeneratedKeyPair {
    TokenFamily family = kDefaultTokenFamily;
    CK_SLOT_ID slot = 0;
    std::string tokenSerial;
    // CKA_ID and CKA_LABEL of both keys. It carries a fresh random tag, so
    // no key made by another run has it.
    std::string container;
    // CKA_VALUE of the public key as read back after generation; empty when
    // it could not be read.
    std::string publicPoint;
};

// What became of a generated key pair once its request was settled.
enum class KeyPairFate {
    InUse,        // the request reached the request system; the keys are the holder's
    Destroyed,    // the request never reached it; the keys were removed
    Kept,         // the request never reached it, but the keys could not be removed
    SendUnknown,  // the send got no answer; the keys stay, the request may be with the CA
};

// Removes the key pair in a session of its own: only a private and a public
// key under the container, one of each, the public one with the recorded
// value, and only while no certificate is stored under the container. A
// token whose user is logged in already (another session of this process)
// is used as it is; otherwise the user logs in (factory PIN, then the PIN
// prompt of `ui`). Success when both objects are gone, else why not.
Status destroyGeneratedKeyPair(Interaction& ui, PKCSConnector& connector, const GeneratedKeyPair& keys,
                               std::string_view pinPrompt = kPinPromptKeyRemoval);

}  // namespace quorvex
