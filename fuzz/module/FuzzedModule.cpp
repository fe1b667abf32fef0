// A PKCS #11 library whose every answer comes from the fuzzer's input: slot
// and mechanism lists that change size between the size query and the read,
// token information of any bytes, attribute and signature lengths that lie,
// and return values a careless caller would not expect. The harness feeds it
// through quorvex_fuzzed_module_feed before the core loads it.
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The current run's answers; every function below reads them in call order through byte(), so the
// same input and the same call sequence give the same answers.
std::vector<std::uint8_t> input;
std::size_t position = 0;

// Once the input is used up this returns 0 forever, so answers never stop; outcome() then always
// gives CKR_OK.
std::uint8_t byte() {
    return position < input.size() ? input[position++] : 0;
}
CK_ULONG u16() {
    return static_cast<CK_ULONG>(byte()) << 8 | byte();
}
void bytes(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) p[i] = byte();
}
// Mostly success, sometimes a failure the caller has to handle.
CK_RV outcome() {
    static const CK_RV failures[] = {CKR_GENERAL_ERROR, CKR_DEVICE_REMOVED,    CKR_PIN_INCORRECT,
                                     CKR_PIN_LOCKED,    CKR_TOKEN_NOT_PRESENT, CKR_USER_ALREADY_LOGGED_IN,
                                     CKR_DEVICE_MEMORY};
    const std::uint8_t b = byte();
    // Bytes 0–223 give CKR_OK; 224–255 pick a failure by b % 7, e.g. 224 → CKR_GENERAL_ERROR, 230
    // → CKR_DEVICE_MEMORY.
    return b < 224 ? CKR_OK : failures[b % (sizeof failures / sizeof failures[0])];
}

// A list the caller sizes first and reads second; each call draws its own size.
template <class T, class Fill>
CK_RV list(T* out, CK_ULONG_PTR count, Fill fill) {
    if (!count) return CKR_ARGUMENTS_BAD;
    // Drawn anew on every call: a size query answering 2, followed by a read that draws 4, makes
    // the read report 4 with CKR_BUFFER_TOO_SMALL.
    const CK_ULONG n = byte() % 6;
    if (!out) {
        *count = n;
        return CKR_OK;
    }
    if (*count < n) {
        *count = n;
        return CKR_BUFFER_TOO_SMALL;
    }
    for (CK_ULONG i = 0; i < n; ++i) out[i] = fill();
    *count = n;
    return CKR_OK;
}

CK_RV ok() {
    return CKR_OK;
}

// Calls that return ok() draw no byte, so they do not shift later answers.
CK_RV initialize(CK_VOID_PTR) {
    return ok();
}
CK_RV finalize(CK_VOID_PTR) {
    return ok();
}
CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    // Slot IDs lie in 0..3 and may repeat.
    return list(slots, count, [] { return static_cast<CK_SLOT_ID>(byte() % 4); });
}
CK_RV getSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info) {
    if (!info) return CKR_ARGUMENTS_BAD;
    // Every byte of the structure is raw input, so text fields need not be space-padded or valid
    // UTF-8.
    bytes(info, sizeof *info);
    return outcome();
}
CK_RV getTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info) {
    if (!info) return CKR_ARGUMENTS_BAD;
    bytes(info, sizeof *info);
    return outcome();
}
CK_RV getMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count) {
    static const CK_MECHANISM_TYPE known[] = {0x1200,     0x1201,     0x1202,     0xD4321005, 0xD4321006,
                                              0xD4321007, 0xD4321008, 0xD4321009, 0x1210,     0x1220};
    return list(mechanisms, count, [] {
        const std::uint8_t b = byte();
        // A byte below 200 picks one of the ten listed types; otherwise a 16-bit type comes from
        // the next two bytes.
        return b < 200 ? known[b % 10] : static_cast<CK_MECHANISM_TYPE>(u16());
    });
}
CK_RV openSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    if (!session) return CKR_ARGUMENTS_BAD;
    *session = 1 + byte() % 3;
    return outcome();
}
CK_RV closeSession(CK_SESSION_HANDLE) {
    return ok();
}
CK_RV getSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
    if (!info) return CKR_ARGUMENTS_BAD;
    bytes(info, sizeof *info);
    return outcome();
}
CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG) {
    return outcome();
}
CK_RV logout(CK_SESSION_HANDLE) {
    return ok();
}
CK_RV createObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR object) {
    if (!object) return CKR_ARGUMENTS_BAD;
    *object = 10 + byte();
    return outcome();
}
CK_RV destroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) {
    return ok();
}
CK_RV getAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    // A null template is accepted only with a count of zero.
    if (!attributes && count) return CKR_ARGUMENTS_BAD;
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& a = attributes[i];
        // Mode 0 marks this attribute unavailable; the loop still answers the rest.
        const std::uint8_t mode = byte() % 8;
        if (mode == 0) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        // Short values mostly; now and then a long one.
        const CK_ULONG length = mode == 7 ? u16() : mode == 6 ? 64 + 64 * (byte() & 1) : byte() % 80;
        // A null pValue is a length query; the read draws a new length, so a buffer sized from
        // this answer can prove too small.
        if (!a.pValue) {
            a.ulValueLen = length;
        } else if (a.ulValueLen < length) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            bytes(a.pValue, length);
            a.ulValueLen = length;
        }
    }
    // outcome() can still fail a call whose attributes all succeeded; otherwise the error of the
    // last failing attribute is returned.
    return rv == CKR_OK ? outcome() : rv;
}
CK_RV findObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    return outcome();
}
CK_RV findObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count) {
    if (!objects || !count) return CKR_ARGUMENTS_BAD;
    // Up to 3 handles, capped at max; once the input is used up n is 0, so a search that loops
    // until an empty batch ends.
    CK_ULONG n = byte() % 4;
    if (n > max) n = max;
    for (CK_ULONG i = 0; i < n; ++i) objects[i] = 10 + byte();
    *count = n;
    return outcome();
}
CK_RV findObjectsFinal(CK_SESSION_HANDLE) {
    return ok();
}
CK_RV signInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    return outcome();
}
CK_RV sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR signature, CK_ULONG_PTR length) {
    if (!length) return CKR_ARGUMENTS_BAD;
    const std::uint8_t b = byte();
    // Bytes 0–127 give 64, 128–191 give 128, and 192–255 give b % 200: 195 → 195, 210 → 10.
    const CK_ULONG n = b < 128 ? 64 : b < 192 ? 128 : b % 200;
    // The query always succeeds; the read draws its own length, which may exceed the announced
    // one.
    if (!signature) {
        *length = n;
        return CKR_OK;
    }
    if (*length < n) {
        *length = n;
        return CKR_BUFFER_TOO_SMALL;
    }
    bytes(signature, n);
    *length = n;
    return outcome();
}
CK_RV generateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR,
                      CK_ULONG, CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    if (!publicKey || !privateKey) return CKR_ARGUMENTS_BAD;
    *publicKey = 10 + byte();
    *privateKey = 10 + byte();
    return outcome();
}
CK_RV waitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    // Draws no byte and never reports an event.
    return CKR_NO_EVENT;
}

// Zeroed first, so every function not assigned below stays a null pointer.
CK_FUNCTION_LIST functions = [] {
    CK_FUNCTION_LIST f;
    std::memset(&f, 0, sizeof f);
    f.version = {2, 40};
    f.C_Initialize = initialize;
    f.C_Finalize = finalize;
    f.C_GetSlotList = getSlotList;
    f.C_GetSlotInfo = getSlotInfo;
    f.C_GetTokenInfo = getTokenInfo;
    f.C_GetMechanismList = getMechanismList;
    f.C_OpenSession = openSession;
    f.C_CloseSession = closeSession;
    f.C_GetSessionInfo = getSessionInfo;
    f.C_Login = login;
    f.C_Logout = logout;
    f.C_CreateObject = createObject;
    f.C_DestroyObject = destroyObject;
    f.C_GetAttributeValue = getAttributeValue;
    f.C_FindObjectsInit = findObjectsInit;
    f.C_FindObjects = findObjects;
    f.C_FindObjectsFinal = findObjectsFinal;
    f.C_SignInit = signInit;
    f.C_Sign = sign;
    f.C_GenerateKeyPair = generateKeyPair;
    f.C_WaitForSlotEvent = waitForSlotEvent;
    return f;
}();

}  // namespace

extern "C" {

// The exported entry point; every call gets the same static table.
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    *list = &functions;
    return CKR_OK;
}

// Must run before each input is replayed: it copies the bytes and restarts reading at the first
// one.
__attribute__((visibility("default"))) void quorvex_fuzzed_module_feed(const std::uint8_t* data,
                                                                       std::size_t size) {
    input.assign(data, data + size);
    position = 0;
}
}
