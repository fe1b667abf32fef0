#include "token/TokenOperations.h"

#include <openssl/crypto.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/AsciiText.h"
#include "common/Hex.h"
#include "common/InputBudgets.h"
#include "xml/TextConversions.h"

namespace quorvex {

std::string trimField(const unsigned char* field, std::size_t size) {
    std::size_t end = 0;
    while (end < size && field[end] != 0) ++end;
    return std::string(trimmed(std::string_view(reinterpret_cast<const char*>(field), end)));
}

std::string upperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
            continue;
        }
        // Cyrillic small letters: а-п D0 B0..BF, р-я D1 80..8F, ѐ-џ D1 90..9F.
        if (i + 1 < text.size()) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d - 0x20);
                ++i;
                continue;
            }
            if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d + 0x20);
                ++i;
                continue;
            }
            if (c == 0xD1 && d >= 0x90 && d <= 0x9F) {
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d - 0x10);
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

namespace {

// A serial number the token reports in hexadecimal, as the ten decimal digits
// printed on its case.
std::string decimalSerial(const std::string& hex) {
    std::uint64_t value = 0;
    for (char ch : hex) {
        const int digit = hexDigitValue(ch);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%010" PRIu64, value);
    return text;
}

}  // namespace

std::string serialText(TokenFamily family, const CK_TOKEN_INFO& info) {
    std::string serial = trimField(info.serialNumber, sizeof info.serialNumber);
    switch (traitsOf(family).serialFormat) {
        case SerialFormat::HexAsTenDecimalDigits:
            return decimalSerial(serial);
        case SerialFormat::AsReported:
            break;
    }
    return serial;
}

namespace {

std::optional<GostAlgorithm> signatureAlgorithm(CK_MECHANISM_TYPE mechanism) {
    switch (mechanism) {
        case CKM_GOSTR3410_WITH_GOSTR3411:
            return kGost2001;
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_256:
            return kGost2012_256;
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_512:
            return kGost2012_512;
        default:
            return std::nullopt;
    }
}

std::int32_t freeMemoryOf(CK_ULONG value) {
    if (value == CK_UNAVAILABLE_INFORMATION) return -1;
    if (value > static_cast<CK_ULONG>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::shared_ptr<tokenInfo> readToken(PKCSConnector& connector, CK_SLOT_ID slot) {
    CK_SLOT_INFO slotInfo{};
    if (connector.call(&CK_FUNCTION_LIST::C_GetSlotInfo, slot, &slotInfo) != CKR_OK) return nullptr;
    CK_TOKEN_INFO info{};
    if (connector.call(&CK_FUNCTION_LIST::C_GetTokenInfo, slot, &info) != CKR_OK) return nullptr;
    connector.recordTokenInfo(slot, info);

    auto token = std::make_shared<tokenInfo>();
    token->slotDescription = trimField(slotInfo.slotDescription, sizeof slotInfo.slotDescription);
    // Shown to the user: a character the token cut at the field's end goes.
    token->model = utf8FromFixedField(trimField(info.model, sizeof info.model));
    token->label = utf8FromFixedField(trimField(info.label, sizeof info.label));
    token->serialNumber = serialText(connector.family(), info);
    token->displayName = upperCase(token->model + " " + token->serialNumber);
    token->freeMemory = freeMemoryOf(info.ulFreePublicMemory);
    token->slot = slot;
    token->family = connector.family();
    token->userPinLocked = info.flags & CKF_USER_PIN_LOCKED;
    token->userPinFinalTry = info.flags & CKF_USER_PIN_FINAL_TRY;

    CK_ULONG count = 0;
    // A library's counts are held to the token answers' budget before anything is allocated for them.
    if (connector.call(&CK_FUNCTION_LIST::C_GetMechanismList, slot, nullptr, &count) == CKR_OK && count > 0 &&
        count <= static_cast<CK_ULONG>(inputBudget(BudgetedInput::TokenAnswer).maxEntries)) {
        std::vector<CK_MECHANISM_TYPE> mechanisms(count);
        if (connector.call(&CK_FUNCTION_LIST::C_GetMechanismList, slot, mechanisms.data(), &count) ==
            CKR_OK) {
            mechanisms.resize(std::min<std::size_t>(count, mechanisms.size()));
            for (CK_MECHANISM_TYPE mechanism : mechanisms) {
                if (auto algorithm = signatureAlgorithm(mechanism)) {
                    if (!token->algorithms) token->algorithms.emplace();
                    token->algorithms->insert(*algorithm);
                }
            }
        }
    }
    return token;
}

TokenList enumerateTokens(const ConnectorList& connectors) {
    TokenList tokens;
    for (const auto& connector : connectors) {
        if (!connector) continue;
        CK_ULONG count = 0;
        if (connector->call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, nullptr, &count) != CKR_OK) continue;
        if (count > static_cast<CK_ULONG>(inputBudget(BudgetedInput::TokenAnswer).maxEntries)) continue;
        std::vector<CK_SLOT_ID> slots(count);
        // A token inserted between the two calls makes the list longer:
        // ask again with the new count.
        CK_RV rv = CKR_BUFFER_TOO_SMALL;
        for (int attempt = 0; attempt < 3 && rv == CKR_BUFFER_TOO_SMALL; ++attempt) {
            if (count > static_cast<CK_ULONG>(inputBudget(BudgetedInput::TokenAnswer).maxEntries)) break;
            slots.resize(count);
            rv = connector->call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, count ? slots.data() : nullptr,
                                 &count);
        }
        if (rv != CKR_OK) continue;
        slots.resize(std::min<std::size_t>(count, slots.size()));
        for (CK_SLOT_ID slot : slots) {
            auto token = readToken(*connector, slot);
            if (token && token->algorithms) tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

namespace {

CK_RV login(PKCSConnector& connector, CK_SESSION_HANDLE session, std::string_view pin) {
    // The library may not keep the PIN buffer const-correct; hand it a copy,
    // wiped once the token has had it.
    std::string copy(pin);
    const CK_RV rv =
        connector.call(&CK_FUNCTION_LIST::C_Login, session, CKU_USER,
                       reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), static_cast<CK_ULONG>(copy.size()));
    OPENSSL_cleanse(copy.data(), copy.size());
    return rv;
}

// What the token says about itself right now: its user PIN flags and the
// serial number it is remembered by; nothing when it cannot be asked.
struct PinState {
    CK_FLAGS flags = 0;
    std::string serial;
    bool locked() const { return flags & CKF_USER_PIN_LOCKED; }
    bool finalTry() const { return flags & CKF_USER_PIN_FINAL_TRY; }
    // Wrong PINs have been typed since the last good one.
    bool triesSpent() const { return flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY); }
};

std::optional<PinState> pinState(PKCSConnector& connector, CK_SESSION_HANDLE session) {
    CK_SESSION_INFO sessionInfo{};
    if (connector.call(&CK_FUNCTION_LIST::C_GetSessionInfo, session, &sessionInfo) != CKR_OK)
        return std::nullopt;
    CK_TOKEN_INFO info{};
    if (connector.call(&CK_FUNCTION_LIST::C_GetTokenInfo, sessionInfo.slotID, &info) != CKR_OK)
        return std::nullopt;
    connector.recordTokenInfo(sessionInfo.slotID, info);
    return PinState{info.flags, serialText(connector.family(), info)};
}

// Answers to a PIN after which asking again cannot help: the PIN is locked,
// the token or the session is gone, or the user is logged in already.
bool endsLogin(CK_RV rv) {
    switch (rv) {
        case CKR_PIN_LOCKED:
        case CKR_DEVICE_REMOVED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_SESSION_CLOSED:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_USER_ALREADY_LOGGED_IN:
        case CKR_CRYPTOKI_NOT_INITIALIZED:
            return true;
        default:
            return false;
    }
}

// The answers to the factory PIN that say only "not this PIN".
bool refusesThePin(CK_RV rv) {
    return rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID;
}

std::string promptText(int attempt, std::string_view first, const std::optional<PinState>& state) {
    const bool finalTry = state && state->finalTry();
    std::string text(first);
    if (attempt > 0) {
        // The dialog's own budget of three; the token's word when it is lower.
        const int left = finalTry ? 1 : kPinAttempts - attempt;
        text = formatMessage(kPinRetryPrompt, {std::to_string(left)});
    }
    if (finalTry) {
        text += '\n';
        text += kPinFinalTryWarning;
    }
    return text;
}

}  // namespace

Status loginUser(PKCSConnector* connector, CK_SESSION_HANDLE session, Interaction& ui,
                 std::string_view prompt) {
    return loginUser(connector, session, ui, FactoryPinMemory::forUser(), prompt);
}

Status loginUser(PKCSConnector* connector, CK_SESSION_HANDLE session, Interaction& ui,
                 const FactoryPinMemory& memory, std::string_view prompt) {
    if (!connector || session == CK_INVALID_HANDLE) return pkcs11Error(CKR_SESSION_HANDLE_INVALID);
    const TokenFamilyTraits& traits = traitsOf(connector->family());
    const std::string_view family = traits.commandName;
    auto state = pinState(*connector, session);
    if (state && state->locked()) return pkcs11Error(CKR_PIN_LOCKED);
    // The factory guess is made only where it cannot cost the holder a try
    // that matters: never after wrong PINs, never twice on one token.
    if (state && !state->triesSpent() && !memory.refused(family, state->serial)) {
        const CK_RV rv = login(*connector, session, traits.factoryPin);
        if (rv == CKR_OK) return {};
        if (!refusesThePin(rv)) return pkcs11Error(rv);
        if (rv == CKR_PIN_INCORRECT) memory.remember(family, state->serial);
        state = pinState(*connector, session);
    }
    CK_RV rv = CKR_PIN_INCORRECT;
    for (int attempt = 0; attempt < kPinAttempts; ++attempt) {
        if (attempt > 0) state = pinState(*connector, session);
        if (state && state->locked()) return pkcs11Error(CKR_PIN_LOCKED);
        std::optional<std::string> pin = ui.askPin(kPinCaption, promptText(attempt, prompt, state));
        if (!pin) return pkcs11Error(CKR_CANCEL);
        rv = login(*connector, session, *pin);
        // The PIN is not kept a moment longer than the token needed it.
        OPENSSL_cleanse(pin->data(), pin->capacity());
        if (rv == CKR_OK) return {};
        // Any other answer counts as a wrong try, as a wrong length does.
        if (endsLogin(rv)) return pkcs11Error(rv);
    }
    return pkcs11Error(rv);
}

TokenSession::TokenSession(PKCSConnector& connector, CK_SLOT_ID slot, CK_FLAGS flags)
    : connector_(connector) {
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    const CK_RV rv =
        connector_.call(&CK_FUNCTION_LIST::C_OpenSession, slot, flags, nullptr, nullptr, &handle);
    if (rv == CKR_OK && handle != CK_INVALID_HANDLE)
        handle_ = handle;
    else  // a library that answers CKR_OK without a session has not opened one either
        opened_ = pkcs11Error(rv != CKR_OK ? rv : CKR_SESSION_HANDLE_INVALID);
}

TokenSession::~TokenSession() {
    // Best effort: a token pulled out has ended the session already, and a
    // destructor has nobody to tell.
    if (loggedIn_) static_cast<void>(connector_.call(&CK_FUNCTION_LIST::C_Logout, handle_));
    if (isOpen()) static_cast<void>(connector_.call(&CK_FUNCTION_LIST::C_CloseSession, handle_));
}

Status TokenSession::login(Interaction& ui, std::string_view prompt) {
    if (!isOpen()) return opened_;
    Status status = loginUser(&connector_, handle_, ui, prompt);
    // The other session logs out.
    if (!status && status.error() == pkcs11Error(CKR_USER_ALREADY_LOGGED_IN)) return {};
    loggedIn_ = status.ok();
    return status;
}

}  // namespace quorvex
