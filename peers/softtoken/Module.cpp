// libquorvex-softtoken.so: a PKCS #11 2.40 module that behaves like a GOST
// hardware token, over files in a folder (see TokenStore.h). It stands in for
// the makers' libraries in tests and the demo and is reached only through the
// standard function list.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GostKeys.h"
#include "SoftTokenStats.h"
#include "TokenStore.h"
#include "token/Pkcs11Gost.h"

namespace {

using namespace quorvex::softtoken;
namespace gost = quorvex::pkcs11;

// ---------------------------------------------------------------- counters

std::atomic<std::uint64_t> gInitializeCalls{0}, gFinalizeCalls{0}, gCalls{0}, gOverlaps{0}, gOsLocking{0};
// Number of calls running inside the module right now; CallScope raises it on entry and lowers it
// on exit.
std::atomic<int> gInFlight{0};
// Microseconds each call sleeps on entry. C_Initialize takes the value from the library config and
// C_Finalize resets it to 0. The sleep widens the window in which an overlapping call is caught.
std::atomic<unsigned long> gCallDelay{0};

// Marks one call as running inside the module. A second call entering while
// one is running is counted: a caller that initialised the library without
// locking must never do that.
class CallScope {
public:
    // fetch_add returns the count before this call, so a value above zero means another call was
    // already inside. In MODULE_ENTRY the scope comes before the mutex, so an overlap is counted
    // before the module's own lock serialises the calls.
    CallScope() {
        ++gCalls;
        if (gInFlight.fetch_add(1) > 0) ++gOverlaps;
        if (unsigned long delay = gCallDelay.load())
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
    ~CallScope() { gInFlight.fetch_sub(1); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// ---------------------------------------------------------------- state

enum class Login { None, User, So };

// One pending digest, sign or verify. data gathers input across Update calls. keyDer is copied at
// Init, so later changes to the key object do not touch a running operation. keyBits fixes the
// signature length.
struct CryptoOperation {
    bool active = false;
    CK_MECHANISM_TYPE mechanism = 0;
    Bytes keyDer;
    unsigned keyBits = 0;
    Bytes data;
};

// found is computed once at Init; next is the cursor C_FindObjects advances.
struct FindOperation {
    bool active = false;
    std::vector<CK_OBJECT_HANDLE> found;
    std::size_t next = 0;
};

// tokenKey records which insertion of the token the session was opened on, so syncSlot can drop
// the session when that changes. objects holds the session's own objects, numbered from 0x80000000
// upward.
struct Session {
    CK_SLOT_ID slot = 0;
    std::string tokenKey;
    CK_FLAGS flags = 0;
    FindOperation find;
    CryptoOperation sign, verify, digest;
    std::map<CK_ULONG, AttributeMap> objects;  // session objects
};

// Login belongs to the slot, not to a session, so every session on the slot shares it.
struct SlotState {
    std::string tokenKey;
    Login login = Login::None;
};

// key is the token folder plus its insertion count, so removing a token and inserting it again
// gives a new key even in the same folder.
struct Occupant {
    std::string dir;
    TokenConfig config;
    std::string key;
};

// All state is guarded by mutex. Session object numbers start at 0x80000000 so findObject can tell
// them from token objects by that bit. seen is separate from the slots' tokenKey, so reporting
// events and dropping sessions track changes independently.
struct Module {
    std::mutex mutex;
    bool initialized = false;
    std::string folder;
    ModuleConfig config;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    CK_ULONG nextSessionObject = 0x80000000UL;
    std::map<CK_SLOT_ID, SlotState> slots;
    std::map<CK_SLOT_ID, std::string> seen;  // what C_WaitForSlotEvent last reported per slot
};

Module gModule;

// The module's own file name up to its first dot, without "lib": the name of
// the library folder it serves.
std::string moduleStem() {
    // An address inside this module: the exported C_GetFunctionList may be
    // interposed by another library of the process (p11-kit, pulled in by
    // curl's GnuTLS), whose file name would be reported instead.
    static const char anchor = 0;
    // Example: a module loaded from "/opt/x/libfoo.so.1" yields "libfoo.so.1", then "libfoo", then
    // "foo". If dladdr fails the stem is empty.
    Dl_info info{};
    if (!dladdr(&anchor, &info) || !info.dli_fname) return {};
    std::string name = info.dli_fname;
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    if (name.rfind("lib", 0) == 0) name.erase(0, 3);
    return name;
}

// Reads every token folder on each call, with no caching, so a change on disk shows at the very
// next call. Tokens whose config fails to load, that are marked absent, or whose slot is negative
// or not below the configured slot count are skipped.
std::map<CK_SLOT_ID, Occupant> scanSlots(const Module& m) {
    std::map<CK_SLOT_ID, Occupant> occupants;
    for (const auto& dir : listTokenDirs(m.folder)) {
        auto config = TokenConfig::load(dir);
        if (!config || !config->present || config->slot < 0 ||
            static_cast<unsigned long>(config->slot) >= m.config.slots)
            continue;
        CK_SLOT_ID slot = static_cast<CK_SLOT_ID>(config->slot);
        if (occupants.count(slot)) continue;  // first by name wins a contested slot
        // The key changes when the insertion count changes, which is how a re-inserted token is
        // told apart from one that stayed in.
        std::string key = dir + "#" + std::to_string(config->insertion);
        occupants.emplace(slot, Occupant{dir, std::move(*config), std::move(key)});
    }
    return occupants;
}

// Rescans all folders even though it needs only one slot.
std::optional<Occupant> occupant(const Module& m, CK_SLOT_ID slot) {
    auto all = scanSlots(m);
    auto it = all.find(slot);
    if (it == all.end()) return std::nullopt;
    return std::move(it->second);
}

void dropSession(Module& m, CK_SESSION_HANDLE handle) {
    auto it = m.sessions.find(handle);
    if (it == m.sessions.end()) return;
    // The slot is read before erase because the iterator is invalid afterwards.
    CK_SLOT_ID slot = it->second.slot;
    m.sessions.erase(it);
    bool last = std::none_of(m.sessions.begin(), m.sessions.end(),
                             [&](const auto& s) { return s.second.slot == slot; });
    // Login state lives as long as the application has a session with the token.
    if (last) m.slots[slot].login = Login::None;
}

// Forgets the sessions and login of a slot whose token left or changed.
void syncSlot(Module& m, CK_SLOT_ID slot, const std::optional<Occupant>& occ) {
    // An empty key stands for an empty slot. Any occupied slot has a key containing '#', so it
    // never matches an empty one.
    std::string key = occ ? occ->key : std::string();
    SlotState& state = m.slots[slot];
    // If nothing changed, nothing happens. Otherwise login ends, and sessions opened on another
    // insertion are erased: after a removal that is every session on the slot.
    if (state.tokenKey == key) return;
    state.tokenKey = key;
    state.login = Login::None;
    for (auto it = m.sessions.begin(); it != m.sessions.end();) {
        if (it->second.slot == slot && it->second.tokenKey != key)
            it = m.sessions.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------- helpers

Bytes ulongBytes(CK_ULONG v) {
    // Stores the value in native byte order and CK_ULONG width, the layout ulongAttribute reads
    // back.
    Bytes out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}
Bytes boolBytes(bool v) {
    // One byte, the only size isTrue accepts.
    return Bytes{static_cast<unsigned char>(v ? CK_TRUE : CK_FALSE)};
}
template <std::size_t N>
Bytes oidBytes(const gost::Oid<N>& oid) {
    return Bytes(oid.begin(), oid.end());
}

// A missing attribute or one of the wrong size gives nullopt, so callers treat a malformed
// CKA_CLASS like an absent one.
std::optional<CK_ULONG> ulongAttribute(const AttributeMap& a, CK_ATTRIBUTE_TYPE type) {
    auto it = a.find(type);
    if (it == a.end() || it->second.size() != sizeof(CK_ULONG)) return std::nullopt;
    CK_ULONG v = 0;
    std::memcpy(&v, it->second.data(), sizeof v);
    return v;
}

// A missing or malformed attribute counts as false.
bool isTrue(const AttributeMap& a, CK_ATTRIBUTE_TYPE type) {
    auto it = a.find(type);
    return it != a.end() && it->second.size() == 1 && it->second[0] != 0;
}

// PKCS #11 text fields are space-padded and not NUL-terminated; text longer than the field is cut
// off.
void padCopy(unsigned char* field, std::size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Refuses kKeyDerAttribute so no caller can set the stored key encoding. A type given twice keeps
// its last value, and a zero length gives an empty value.
CK_RV readTemplate(CK_ATTRIBUTE_PTR attributes, CK_ULONG count, AttributeMap& out) {
    if (count && !attributes) return CKR_ARGUMENTS_BAD;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& a = attributes[i];
        if (a.ulValueLen && !a.pValue) return CKR_ARGUMENTS_BAD;
        if (a.type == kKeyDerAttribute) return CKR_ATTRIBUTE_TYPE_INVALID;
        auto* p = static_cast<const unsigned char*>(a.pValue);
        out[a.type] = a.ulValueLen ? Bytes(p, p + a.ulValueLen) : Bytes();
    }
    return CKR_OK;
}

bool hasMechanism(const TokenConfig& config, CK_MECHANISM_TYPE m) {
    return std::find(config.mechanisms.begin(), config.mechanisms.end(), m) != config.mechanisms.end();
}

// The slot number plus one fills the high half and the object number the low half: slot 0, object
// 5 gives 0x100000005.
CK_OBJECT_HANDLE makeHandle(CK_SLOT_ID slot, CK_ULONG number) {
    return ((slot + 1) << 32) | number;
}

// attributes is a copy, so changes reach storage only through an explicit write. owner points into
// m.sessions and is valid only until a session is erased.
struct ObjectRef {
    CK_ULONG number = 0;
    bool onToken = false;
    AttributeMap attributes;
    Session* owner = nullptr;  // for session objects
};

// Everything a call on an open session needs, checked once.
struct Context {
    // occ is the slot scan made when the context was opened. login() uses operator[], which yields
    // no login for a slot never recorded.
    Module& m;
    CK_SESSION_HANDLE handle;
    Session* session = nullptr;
    Occupant occ;
    Login login() const { return m.slots[session->slot].login; }
    bool readWrite() const { return session->flags & CKF_RW_SESSION; }
};

CK_RV openContext(Module& m, CK_SESSION_HANDLE handle, std::optional<Context>& ctx) {
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    auto it = m.sessions.find(handle);
    if (it == m.sessions.end()) return CKR_SESSION_HANDLE_INVALID;
    // The slot is rescanned and synced on every session call, so a token removed on disk
    // invalidates its sessions at their next use.
    auto occ = occupant(m, it->second.slot);
    syncSlot(m, it->second.slot, occ);
    // Looked up again because syncSlot may have erased this very session, leaving the iterator
    // invalid.
    it = m.sessions.find(handle);
    if (it == m.sessions.end()) return CKR_DEVICE_REMOVED;
    // occ is present here: when the slot is empty, syncSlot erases every session on it and the
    // call has already returned.
    ctx.emplace(Context{m, handle, &it->second, std::move(*occ)});
    return CKR_OK;
}

bool visible(const Context& ctx, const AttributeMap& a) {
    // Private objects are seen only under a user login; an SO login does not reveal them.
    return !isTrue(a, CKA_PRIVATE) || ctx.login() == Login::User;
}

std::optional<ObjectRef> findObject(Context& ctx, CK_OBJECT_HANDLE handle) {
    // The high half must name this session's slot, so a handle from another slot is simply not
    // found.
    if ((handle >> 32) != ctx.session->slot + 1) return std::nullopt;
    CK_ULONG number = handle & 0xFFFFFFFFUL;
    ObjectRef ref;
    ref.number = number;
    // Session objects are looked up across every session on the slot, so one session can use
    // another's session objects.
    if (number >= 0x80000000UL) {
        for (auto& [h, s] : ctx.m.sessions) {
            if (s.slot != ctx.session->slot) continue;
            auto it = s.objects.find(number);
            if (it == s.objects.end()) continue;
            ref.attributes = it->second;
            ref.owner = &s;
            break;
        }
        if (!ref.owner) return std::nullopt;
    } else {
        auto stored = loadObject(ctx.occ.dir, number);
        if (!stored) return std::nullopt;
        ref.attributes = std::move(stored->attributes);
        ref.onToken = true;
    }
    if (!visible(ctx, ref.attributes)) return std::nullopt;
    return ref;
}

std::optional<std::size_t> freeMemory(const Occupant& occ) {
    // No configured total means unlimited and gives nullopt. Use at or above the total reports 0,
    // not a wrapped value.
    if (!occ.config.totalMemory) return std::nullopt;
    std::size_t used = usedMemory(occ.dir);
    return used >= *occ.config.totalMemory ? 0 : *occ.config.totalMemory - used;
}

// Token objects need a read-write session and the user; session objects only
// need the user when they are private.
CK_RV checkWritable(const Context& ctx, const AttributeMap& a) {
    // A missing CKA_TOKEN means a session object, so only private session objects need the user.
    bool token = isTrue(a, CKA_TOKEN);
    if (token && !ctx.readWrite()) return CKR_SESSION_READ_ONLY;
    if ((token || isTrue(a, CKA_PRIVATE)) && ctx.login() != Login::User) return CKR_USER_NOT_LOGGED_IN;
    return CKR_OK;
}

// Stores objects together: all or none.
CK_RV storeObjects(Context& ctx, const std::vector<AttributeMap*>& objects,
                   std::vector<CK_OBJECT_HANDLE>& handles) {
    // Only token objects use token memory, measured by their serialized size, the same measure
    // C_GetObjectSize reports.
    std::size_t needed = 0;
    for (auto* a : objects) {
        if (isTrue(*a, CKA_TOKEN)) needed += serializeObject(*a).size();
    }
    // The lock is held across the free-space check and every store, so the check and the writes
    // see the same folder.
    TokenLock lock(ctx.occ.dir);
    if (needed) {
        auto free = freeMemory(ctx.occ);
        if (free && needed > *free) return CKR_DEVICE_MEMORY;
    }
    std::vector<CK_ULONG> stored;
    for (auto* a : objects) {
        if (isTrue(*a, CKA_TOKEN)) {
            auto number = storeObject(ctx.occ.dir, *a);
            if (!number) {
                // Token objects already stored by this call are removed again, so a failed pair
                // leaves no half on the token.
                for (auto n : stored) removeObject(ctx.occ.dir, n);
                return CKR_DEVICE_ERROR;
            }
            stored.push_back(*number);
            // Handles come back in the order of objects, which C_GenerateKeyPair relies on for
            // public then private.
            handles.push_back(makeHandle(ctx.session->slot, *number));
        } else {
            CK_ULONG number = ctx.m.nextSessionObject++;
            ctx.session->objects[number] = *a;
            handles.push_back(makeHandle(ctx.session->slot, number));
        }
    }
    return CKR_OK;
}

void setDefault(AttributeMap& a, CK_ATTRIBUTE_TYPE type, Bytes value) {
    // emplace leaves an existing value alone, so whatever the caller's template gave wins over the
    // default.
    a.emplace(type, std::move(value));
}

void storageDefaults(AttributeMap& a) {
    setDefault(a, CKA_TOKEN, boolBytes(false));
    setDefault(a, CKA_MODIFIABLE, boolBytes(true));
    setDefault(a, CKA_COPYABLE, boolBytes(true));
    setDefault(a, CKA_DESTROYABLE, boolBytes(true));
    setDefault(a, CKA_LABEL, {});
}

// ---------------------------------------------------------------- mechanisms

struct MechanismRow {
    CK_MECHANISM_TYPE type;
    CK_ULONG minBits, maxBits;
    CK_FLAGS flags;
};

// minBits and maxBits are what C_GetMechanismInfo reports; startKeyOperation requires the key's
// size to equal maxBits. Digest rows carry 0 because they take no key.
constexpr MechanismRow kMechanisms[] = {
    {CKM_GOSTR3410_KEY_PAIR_GEN, 256, 256, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_GOSTR3410, 256, 256, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411, 256, 256, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {CKM_GOSTR3411, 0, 0, CKF_HW | CKF_DIGEST},
    {gost::CKM_GOSTR3410_512_KEY_PAIR_GEN, 512, 512, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {gost::CKM_GOSTR3410_512, 512, 512, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256, 256, 256, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {gost::CKM_GOSTR3410_WITH_GOSTR3411_12_512, 512, 512, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {gost::CKM_GOSTR3411_12_256, 0, 0, CKF_HW | CKF_DIGEST},
    {gost::CKM_GOSTR3411_12_512, 0, 0, CKF_HW | CKF_DIGEST},
};

// A linear scan of the table, which returns nullptr for a type it does not list.
const MechanismRow* mechanismRow(CK_MECHANISM_TYPE type) {
    for (const auto& row : kMechanisms) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

// ---------------------------------------------------------------- functions

#define MODULE_ENTRY()   \
    CallScope callScope; \
    Module& m = gModule; \
    std::lock_guard lock(m.mutex)

CK_RV C_Initialize_(CK_VOID_PTR initArgs) {
    MODULE_ENTRY();
    bool osLocking = false;
    if (initArgs) {
        auto* args = static_cast<CK_C_INITIALIZE_ARGS*>(initArgs);
        // The arguments are checked before the already-initialised test, so bad arguments are
        // reported first. The mutex callbacks must be all set or all null, and only their presence
        // is checked; the module always locks with its own std::mutex.
        if (args->pReserved) return CKR_ARGUMENTS_BAD;
        int callbacks = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                        (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
        if (callbacks != 0 && callbacks != 4) return CKR_ARGUMENTS_BAD;
        osLocking = args->flags & CKF_OS_LOCKING_OK;
    }
    if (m.initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    ++gInitializeCalls;
    gOsLocking = osLocking;
    // The folder comes from the token root and this module's own file name, so differently named
    // copies of the library serve different folders.
    m.folder = libraryFolder(tokenRoot(), moduleStem());
    m.config = ModuleConfig::load(m.folder);
    gCallDelay = m.config.callDelayMicroseconds;
    m.sessions.clear();
    m.slots.clear();
    m.seen.clear();
    // seen and each slot's key start from the tokens present now, so those tokens raise no slot
    // event and cause no session reset.
    for (auto& [slot, occ] : scanSlots(m)) {
        m.seen[slot] = occ.key;
        m.slots[slot].tokenKey = occ.key;
    }
    // A library that fails to initialise stays uninitialised; "already
    // initialised" is played by a library that works.
    const CK_RV result = m.config.initializeResult;
    // Example: a config result of CKR_CRYPTOKI_ALREADY_INITIALIZED is returned to the caller while
    // the module still works; any failure code leaves it uninitialised.
    m.initialized = result == CKR_OK || result == CKR_CRYPTOKI_ALREADY_INITIALIZED;
    return result;
}

CK_RV C_Finalize_(CK_VOID_PTR reserved) {
    MODULE_ENTRY();
    // Counted before any check, so a rejected or repeated finalize still shows in the stats.
    ++gFinalizeCalls;
    if (reserved) return CKR_ARGUMENTS_BAD;
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    m.initialized = false;
    m.sessions.clear();
    m.slots.clear();
    // Drops the cached decoded private keys and stops the per-call delay. Sessions and logins go
    // too; seen is kept until the next C_Initialize clears it.
    forgetDecodedKeys();
    gCallDelay = 0;
    return CKR_OK;
}

CK_RV C_GetInfo_(CK_INFO_PTR info) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!info) return CKR_ARGUMENTS_BAD;
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion = {2, 40};
    padCopy(info->manufacturerID, sizeof info->manufacturerID, m.config.manufacturer);
    padCopy(info->libraryDescription, sizeof info->libraryDescription, m.config.description);
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

// Returns either every configured slot 0 to slots-1 or only the occupied ones, using the two-call
// convention: with count 1 and three slots to report, the answer is CKR_BUFFER_TOO_SMALL with
// count set to 3.
CK_RV C_GetSlotList_(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!count) return CKR_ARGUMENTS_BAD;
    std::vector<CK_SLOT_ID> slots;
    auto occupants = scanSlots(m);
    for (CK_SLOT_ID slot = 0; slot < m.config.slots; ++slot) {
        if (!tokenPresent || occupants.count(slot)) slots.push_back(slot);
    }
    if (!list) {
        *count = slots.size();
        return CKR_OK;
    }
    if (*count < slots.size()) {
        *count = slots.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(slots.begin(), slots.end(), list);
    *count = slots.size();
    return CKR_OK;
}

CK_RV C_GetSlotInfo_(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!info) return CKR_ARGUMENTS_BAD;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof *info);
    padCopy(info->slotDescription, sizeof info->slotDescription,
            m.config.reader + " " + std::to_string(slot));
    padCopy(info->manufacturerID, sizeof info->manufacturerID, m.config.manufacturer);
    // Presence comes from a fresh scan; unlike C_GetTokenInfo, this does not sync sessions.
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (occupant(m, slot) ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

// With max 10: 10 left gives no flag, 3 left gives low, 1 left gives low plus final try, and 0
// gives only locked.
CK_FLAGS pinFlags(unsigned long left, unsigned long max, CK_FLAGS low, CK_FLAGS finalTry, CK_FLAGS locked) {
    if (left == 0) return locked;
    CK_FLAGS flags = left < max ? low : 0;
    if (left == 1) flags |= finalTry;
    return flags;
}

CK_RV C_GetTokenInfo_(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!info) return CKR_ARGUMENTS_BAD;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    auto occ = occupant(m, slot);
    // Syncing here means a token swapped on disk also resets the login seen through this call.
    syncSlot(m, slot, occ);
    if (!occ) return CKR_TOKEN_NOT_PRESENT;
    const TokenConfig& c = occ->config;
    std::memset(info, 0, sizeof *info);
    padCopy(info->label, sizeof info->label, c.label);
    padCopy(info->manufacturerID, sizeof info->manufacturerID, c.manufacturer);
    padCopy(info->model, sizeof info->model, c.model);
    padCopy(info->serialNumber, sizeof info->serialNumber, c.serial);
    // The token always claims an RNG, required login and initialised PINs; only the retry flags
    // vary.
    info->flags =
        CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED |
        pinFlags(c.userRetries, c.maxRetries, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY,
                 CKF_USER_PIN_LOCKED) |
        pinFlags(c.soRetries, c.maxRetries, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
    CK_ULONG sessions = 0, rwSessions = 0;
    // Counts the live sessions on this slot. There is no limit, so both maximums report
    // CK_EFFECTIVELY_INFINITE.
    for (const auto& [h, s] : m.sessions) {
        if (s.slot != slot) continue;
        ++sessions;
        if (s.flags & CKF_RW_SESSION) ++rwSessions;
    }
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulSessionCount = sessions;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulRwSessionCount = rwSessions;
    info->ulMaxPinLen = c.maxPinLength;
    info->ulMinPinLen = c.minPinLength;
    if (auto free = freeMemory(*occ)) {
        info->ulTotalPublicMemory = *c.totalMemory;
        info->ulFreePublicMemory = *free;
    } else {
        info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    }
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = {c.hardwareMajor, c.hardwareMinor};
    info->firmwareVersion = {c.firmwareMajor, c.firmwareMinor};
    // No clock flag is set, so the time field is left blank.
    std::memset(info->utcTime, ' ', sizeof info->utcTime);
    return CKR_OK;
}

// One pending change of slot occupancy since the caller last heard, or none.
std::optional<CK_SLOT_ID> nextSlotEvent(Module& m) {
    // Reports only the lowest-numbered changed slot and records it, so repeated calls walk through
    // the changes one at a time. Example: a token moved from slot 0 to slot 1 gives 0 on the first
    // call and 1 on the second.
    auto occupants = scanSlots(m);
    for (CK_SLOT_ID slot = 0; slot < m.config.slots; ++slot) {
        auto it = occupants.find(slot);
        std::string key = it == occupants.end() ? std::string() : it->second.key;
        // operator[] gives an empty key for a slot never recorded, which matches an empty slot.
        if (m.seen[slot] != key) {
            m.seen[slot] = key;
            return slot;
        }
    }
    return std::nullopt;
}

CK_RV C_WaitForSlotEvent_(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    Module& m = gModule;
    if (flags & CKF_DONT_BLOCK) {
        CallScope callScope;
        std::lock_guard lock(m.mutex);
        if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
        if (!slot || reserved) return CKR_ARGUMENTS_BAD;
        // The config can make the non-blocking form fail with a fixed code, as some libraries do.
        if (m.config.dontBlockResult != CKR_OK) return m.config.dontBlockResult;
        auto event = nextSlotEvent(m);
        if (!event) return CKR_NO_EVENT;
        *slot = *event;
        return CKR_OK;
    }
    // A blocking wait polls the folder and gives up when the library is
    // finalised; it is not counted as a running call while it sleeps.
    ++gCalls;
    // The mutex is released before each 100 ms sleep, so other calls and a C_Finalize can run;
    // finalizing ends the wait with CKR_CRYPTOKI_NOT_INITIALIZED.
    for (;;) {
        {
            std::lock_guard lock(m.mutex);
            if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
            if (!slot || reserved) return CKR_ARGUMENTS_BAD;
            if (auto event = nextSlotEvent(m)) {
                *slot = *event;
                return CKR_OK;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

CK_RV C_GetMechanismList_(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!count) return CKR_ARGUMENTS_BAD;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    auto occ = occupant(m, slot);
    if (!occ) return CKR_TOKEN_NOT_PRESENT;
    // Lists what the token's config declares, which may differ from the module's own mechanism
    // table.
    const auto& mechanisms = occ->config.mechanisms;
    if (!list) {
        *count = mechanisms.size();
        return CKR_OK;
    }
    if (*count < mechanisms.size()) {
        *count = mechanisms.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(mechanisms.begin(), mechanisms.end(), list);
    *count = mechanisms.size();
    return CKR_OK;
}

CK_RV C_GetMechanismInfo_(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!info) return CKR_ARGUMENTS_BAD;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    auto occ = occupant(m, slot);
    if (!occ) return CKR_TOKEN_NOT_PRESENT;
    const MechanismRow* row = mechanismRow(type);
    // A mechanism must be both known to the table and declared by the token.
    if (!row || !hasMechanism(occ->config, type)) return CKR_MECHANISM_INVALID;
    info->ulMinKeySize = row->minBits;
    info->ulMaxKeySize = row->maxBits;
    info->flags = row->flags;
    return CKR_OK;
}

CK_RV C_OpenSession_(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR handle) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!handle) return CKR_ARGUMENTS_BAD;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    auto occ = occupant(m, slot);
    syncSlot(m, slot, occ);
    if (!occ) return CKR_TOKEN_NOT_PRESENT;
    // A read-only session cannot join a slot where the SO is logged in.
    if (!(flags & CKF_RW_SESSION) && m.slots[slot].login == Login::So)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;
    Session session;
    session.slot = slot;
    session.tokenKey = occ->key;
    session.flags = flags;
    *handle = m.nextSession++;
    m.sessions.emplace(*handle, std::move(session));
    return CKR_OK;
}

CK_RV C_CloseSession_(CK_SESSION_HANDLE handle) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!m.sessions.count(handle)) return CKR_SESSION_HANDLE_INVALID;
    // Ending the slot's last session also ends its login.
    dropSession(m, handle);
    return CKR_OK;
}

CK_RV C_CloseAllSessions_(CK_SLOT_ID slot) {
    MODULE_ENTRY();
    if (!m.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (slot >= m.config.slots) return CKR_SLOT_ID_INVALID;
    for (auto it = m.sessions.begin(); it != m.sessions.end();) {
        if (it->second.slot == slot)
            it = m.sessions.erase(it);
        else
            ++it;
    }
    // Login ends even when the slot had no sessions.
    m.slots[slot].login = Login::None;
    return CKR_OK;
}

CK_RV C_GetSessionInfo_(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!info) return CKR_ARGUMENTS_BAD;
    info->slotID = ctx->session->slot;
    info->flags = ctx->session->flags;
    info->ulDeviceError = 0;
    bool rw = ctx->readWrite();
    switch (ctx->login()) {
        case Login::None:
            info->state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
            break;
        case Login::User:
            info->state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
            break;
        case Login::So:
            // An SO login always reports a read-write state, since read-only sessions cannot
            // coexist with it.
            info->state = CKS_RW_SO_FUNCTIONS;
            break;
    }
    return CKR_OK;
}

// Checks a PIN against the token's file and keeps its retry counter.
CK_RV checkPin(const std::string& dir, bool so, const std::string& pin) {
    // The config is reloaded from disk under the token lock, so the retry counter is current
    // across processes. A locked PIN is refused before its length is looked at.
    TokenLock lock(dir);
    auto config = TokenConfig::load(dir);
    if (!config) return CKR_DEVICE_REMOVED;
    unsigned long& left = so ? config->soRetries : config->userRetries;
    if (left == 0) return CKR_PIN_LOCKED;
    if (config->loginChecksLength && (pin.size() < config->minPinLength || pin.size() > config->maxPinLength))
        return CKR_PIN_LEN_RANGE;
    bool ok = pin == (so ? config->soPin : config->userPin);
    // Example with max 10 and 3 left: a wrong PIN saves 2, and a right one restores 10. The file
    // is written only when the count actually changes.
    unsigned long after = ok ? config->maxRetries : left - 1;
    if (after != left) {
        left = after;
        if (!config->save(dir)) return CKR_DEVICE_ERROR;
    }
    return ok ? CKR_OK : CKR_PIN_INCORRECT;
}

std::string pinText(CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    return pin ? std::string(reinterpret_cast<const char*>(pin), length) : std::string();
}

CK_RV C_Login_(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!pin && pinLength) return CKR_ARGUMENTS_BAD;
    if (userType != CKU_USER && userType != CKU_SO) return CKR_USER_TYPE_INVALID;
    Login wanted = userType == CKU_SO ? Login::So : Login::User;
    Login current = ctx->login();
    // Repeating the same login is an error, and one login type blocks the other until C_Logout.
    if (current == wanted) return CKR_USER_ALREADY_LOGGED_IN;
    if (current != Login::None) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    if (wanted == Login::So) {
        // An SO login needs every session on the slot to be read-write.
        for (const auto& [h, s] : m.sessions) {
            if (s.slot == ctx->session->slot && !(s.flags & CKF_RW_SESSION))
                return CKR_SESSION_READ_ONLY_EXISTS;
        }
    }
    std::string typed = pinText(pin, pinLength);
    CK_RV rv = checkPin(ctx->occ.dir, wanted == Login::So, typed);
    // A token keeps no copy of what was typed, as a real one would not.
    volatile char* bytes = typed.data();
    for (std::size_t i = 0; i < typed.capacity(); ++i) bytes[i] = 0;
    if (rv == CKR_OK) m.slots[ctx->session->slot].login = wanted;
    return rv;
}

CK_RV C_Logout_(CK_SESSION_HANDLE handle) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (ctx->login() == Login::None) return CKR_USER_NOT_LOGGED_IN;
    // Logout ends the login for the whole slot, whichever session asks.
    m.slots[ctx->session->slot].login = Login::None;
    return CKR_OK;
}

CK_RV setPin(const Context& ctx, bool so, const std::string& pin) {
    const TokenConfig& c = ctx.occ.config;
    // The length range comes from the config scanned when the context opened. The config is then
    // reloaded under the lock, the PIN replaced and its retries reset to the maximum.
    if (pin.size() < c.minPinLength || pin.size() > c.maxPinLength) return CKR_PIN_LEN_RANGE;
    TokenLock lock(ctx.occ.dir);
    auto config = TokenConfig::load(ctx.occ.dir);
    if (!config) return CKR_DEVICE_REMOVED;
    (so ? config->soPin : config->userPin) = pin;
    (so ? config->soRetries : config->userRetries) = config->maxRetries;
    return config->save(ctx.occ.dir) ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV C_InitPIN_(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!pin && pinLength) return CKR_ARGUMENTS_BAD;
    // Only the SO may set the user PIN here, and it needs no old PIN.
    if (ctx->login() != Login::So) return CKR_USER_NOT_LOGGED_IN;
    return setPin(*ctx, false, pinText(pin, pinLength));
}

CK_RV C_SetPIN_(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                CK_ULONG newLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if ((!oldPin && oldLength) || (!newPin && newLength)) return CKR_ARGUMENTS_BAD;
    if (!ctx->readWrite()) return CKR_SESSION_READ_ONLY;
    // The old PIN is checked as the SO's when the SO is logged in, and as the user's otherwise,
    // including with nobody logged in. A wrong old PIN costs a retry like a failed login.
    bool so = ctx->login() == Login::So;
    if (CK_RV rv = checkPin(ctx->occ.dir, so, pinText(oldPin, oldLength))) return rv;
    return setPin(*ctx, so, pinText(newPin, newLength));
}

CK_RV C_CreateObject_(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                      CK_OBJECT_HANDLE_PTR object) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!object) return CKR_ARGUMENTS_BAD;
    AttributeMap a;
    if (CK_RV rv = readTemplate(attributes, count, a)) return rv;
    // CKA_CLASS is required before any default is filled in. Certificates must be X.509 with a
    // value; data objects get empty defaults.
    auto objectClass = ulongAttribute(a, CKA_CLASS);
    if (!objectClass) return CKR_TEMPLATE_INCOMPLETE;
    storageDefaults(a);
    if (*objectClass == CKO_CERTIFICATE) {
        auto type = ulongAttribute(a, CKA_CERTIFICATE_TYPE);
        if (!type) return CKR_TEMPLATE_INCOMPLETE;
        if (*type != CKC_X_509) return CKR_ATTRIBUTE_VALUE_INVALID;
        if (!a.count(CKA_VALUE)) return CKR_TEMPLATE_INCOMPLETE;
        setDefault(a, CKA_PRIVATE, boolBytes(false));
        setDefault(a, CKA_TRUSTED, boolBytes(false));
        setDefault(a, CKA_CERTIFICATE_CATEGORY, ulongBytes(0));
        for (CK_ATTRIBUTE_TYPE t :
             {CKA_ID, CKA_SUBJECT, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_START_DATE, CKA_END_DATE, CKA_URL,
              CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CKA_HASH_OF_ISSUER_PUBLIC_KEY})
            setDefault(a, t, {});
    } else if (*objectClass == CKO_DATA) {
        setDefault(a, CKA_PRIVATE, boolBytes(false));
        for (CK_ATTRIBUTE_TYPE t : {CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE}) setDefault(a, t, {});
    } else {
        // Keys come only from the token's own generator.
        return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    // Writability is checked on the completed template, so a default CKA_TOKEN of false makes a
    // session object.
    if (CK_RV rv = checkWritable(*ctx, a)) return rv;
    std::vector<CK_OBJECT_HANDLE> handles;
    if (CK_RV rv = storeObjects(*ctx, {&a}, handles)) return rv;
    *object = handles.front();
    return CKR_OK;
}

CK_RV C_DestroyObject_(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    auto ref = findObject(*ctx, object);
    if (!ref) return CKR_OBJECT_HANDLE_INVALID;
    // A missing CKA_DESTROYABLE counts as destroyable; only an explicit false refuses.
    if (ref->attributes.count(CKA_DESTROYABLE) && !isTrue(ref->attributes, CKA_DESTROYABLE))
        return CKR_ACTION_PROHIBITED;
    // Token objects need a read-write session and the user. Session objects are erased from their
    // owning session with no further check.
    if (ref->onToken) {
        if (CK_RV rv = checkWritable(*ctx, ref->attributes)) return rv;
        TokenLock lock(ctx->occ.dir);
        if (!removeObject(ctx->occ.dir, ref->number)) return CKR_OBJECT_HANDLE_INVALID;
    } else {
        ref->owner->objects.erase(ref->number);
    }
    return CKR_OK;
}

CK_RV C_GetObjectSize_(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!size) return CKR_ARGUMENTS_BAD;
    auto ref = findObject(*ctx, object);
    if (!ref) return CKR_OBJECT_HANDLE_INVALID;
    *size = serializeObject(ref->attributes).size();
    return CKR_OK;
}

// The stored key encoding is always secret. A private key's CKA_VALUE is secret when the key is
// sensitive or not extractable.
bool isSecret(const AttributeMap& a, CK_ATTRIBUTE_TYPE type) {
    if (type == kKeyDerAttribute) return true;
    if (type != CKA_VALUE || ulongAttribute(a, CKA_CLASS) != CKO_PRIVATE_KEY) return false;
    return isTrue(a, CKA_SENSITIVE) || !isTrue(a, CKA_EXTRACTABLE);
}

CK_RV C_GetAttributeValue_(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                           CK_ULONG count) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (count && !attributes) return CKR_ARGUMENTS_BAD;
    auto ref = findObject(*ctx, object);
    if (!ref) return CKR_OBJECT_HANDLE_INVALID;
    CK_RV result = CKR_OK;
    const auto& unreported = m.config.unreportedAttributes;
    // Every entry is processed even after an error. CKR_ATTRIBUTE_TYPE_INVALID overrides a result
    // of sensitive or buffer too small, while those two never replace an earlier error.
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& out = attributes[i];
        // Attributes the library config lists as unreported behave as if the object lacked them.
        if (std::find(unreported.begin(), unreported.end(), out.type) != unreported.end()) {
            out.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        if (isSecret(ref->attributes, out.type)) {
            out.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (out.type == kKeyDerAttribute)
                result = CKR_ATTRIBUTE_TYPE_INVALID;
            else if (result == CKR_OK)
                result = CKR_ATTRIBUTE_SENSITIVE;
            continue;
        }
        auto it = ref->attributes.find(out.type);
        // An extractable private key gives its value (here: its PKCS #8 encoding).
        if (out.type == CKA_VALUE && ulongAttribute(ref->attributes, CKA_CLASS) == CKO_PRIVATE_KEY)
            it = ref->attributes.find(kKeyDerAttribute);
        if (it == ref->attributes.end()) {
            out.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        const Bytes& value = it->second;
        // A null buffer asks for the size. A short buffer marks only that entry unavailable, and
        // the other entries are still filled.
        if (!out.pValue) {
            out.ulValueLen = value.size();
        } else if (out.ulValueLen < value.size()) {
            out.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (result == CKR_OK) result = CKR_BUFFER_TOO_SMALL;
        } else {
            if (!value.empty()) std::memcpy(out.pValue, value.data(), value.size());
            out.ulValueLen = value.size();
        }
    }
    return result;
}

CK_RV C_SetAttributeValue_(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                           CK_ULONG count) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    auto ref = findObject(*ctx, object);
    if (!ref) return CKR_OBJECT_HANDLE_INVALID;
    AttributeMap changes;
    if (CK_RV rv = readTemplate(attributes, count, changes)) return rv;
    // A missing CKA_MODIFIABLE counts as modifiable.
    if (ref->attributes.count(CKA_MODIFIABLE) && !isTrue(ref->attributes, CKA_MODIFIABLE))
        return CKR_ACTION_PROHIBITED;
    // Every change is checked before any is applied, so one forbidden type rejects the whole
    // template.
    for (const auto& [type, value] : changes) {
        // Only the descriptive attributes may change after creation.
        if (type != CKA_LABEL && type != CKA_ID && type != CKA_SUBJECT && type != CKA_START_DATE &&
            type != CKA_END_DATE && type != CKA_APPLICATION)
            return CKR_ATTRIBUTE_READ_ONLY;
    }
    // The changes go into ref's copy first; a token object reaches disk only after the writability
    // check passes.
    for (auto& [type, value] : changes) ref->attributes[type] = value;
    if (ref->onToken) {
        if (CK_RV rv = checkWritable(*ctx, ref->attributes)) return rv;
        TokenLock lock(ctx->occ.dir);
        if (!replaceObject(ctx->occ.dir, ref->number, ref->attributes)) return CKR_DEVICE_ERROR;
    } else {
        ref->owner->objects[ref->number] = ref->attributes;
    }
    return CKR_OK;
}

bool matches(const AttributeMap& object, const AttributeMap& wanted) {
    // An empty template matches every object, and values are compared byte for byte.
    for (const auto& [type, value] : wanted) {
        auto it = object.find(type);
        if (it == object.end() || it->second != value) return false;
    }
    return true;
}

CK_RV C_FindObjectsInit_(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    FindOperation& find = ctx->session->find;
    if (find.active) return CKR_OPERATION_ACTIVE;
    AttributeMap wanted;
    if (CK_RV rv = readTemplate(attributes, count, wanted)) return rv;
    // The result is a snapshot made now: token objects first, then the session objects of every
    // session on this slot. Objects made or destroyed later do not change it.
    find = FindOperation{};
    for (const auto& object : loadObjects(ctx->occ.dir)) {
        if (visible(*ctx, object.attributes) && matches(object.attributes, wanted))
            find.found.push_back(makeHandle(ctx->session->slot, object.number));
    }
    for (const auto& [h, s] : m.sessions) {
        if (s.slot != ctx->session->slot) continue;
        for (const auto& [number, object] : s.objects) {
            if (visible(*ctx, object) && matches(object, wanted))
                find.found.push_back(makeHandle(ctx->session->slot, number));
        }
    }
    find.active = true;
    return CKR_OK;
}

CK_RV C_FindObjects_(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                     CK_ULONG_PTR count) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!count || (!objects && maxCount)) return CKR_ARGUMENTS_BAD;
    FindOperation& find = ctx->session->find;
    if (!find.active) return CKR_OPERATION_NOT_INITIALIZED;
    CK_ULONG n = 0;
    while (n < maxCount && find.next < find.found.size()) objects[n++] = find.found[find.next++];
    *count = n;
    return CKR_OK;
}

CK_RV C_FindObjectsFinal_(CK_SESSION_HANDLE handle) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!ctx->session->find.active) return CKR_OPERATION_NOT_INITIALIZED;
    ctx->session->find = FindOperation{};
    return CKR_OK;
}

// Copies a finished result with the standard length convention: a null
// buffer asks for the length, a short one answers CKR_BUFFER_TOO_SMALL; both
// leave the operation running. Returns true when the operation is complete.
CK_RV deliver(const Bytes& result, CK_BYTE_PTR out, CK_ULONG_PTR outLength, bool& done) {
    done = false;
    if (!out) {
        *outLength = result.size();
        return CKR_OK;
    }
    if (*outLength < result.size()) {
        *outLength = result.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, result.data(), result.size());
    *outLength = result.size();
    done = true;
    return CKR_OK;
}

// ---- digest

CK_RV C_DigestInit_(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!mechanism) return CKR_ARGUMENTS_BAD;
    CryptoOperation& op = ctx->session->digest;
    if (op.active) return CKR_OPERATION_ACTIVE;
    // A nonzero digestLength admits only pure digest mechanisms, and the token must declare the
    // mechanism too.
    if (!digestLength(mechanism->mechanism) || !hasMechanism(ctx->occ.config, mechanism->mechanism))
        return CKR_MECHANISM_INVALID;
    op = CryptoOperation{true, mechanism->mechanism, {}, 0, {}};
    return CKR_OK;
}

CK_RV finishDigest(CryptoOperation& op, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
    if (!outLength) return CKR_ARGUMENTS_BAD;
    // A length query answers from the fixed size without hashing and keeps the operation running.
    if (!out) {
        *outLength = digestLength(op.mechanism);
        return CKR_OK;
    }
    auto result = digest(op.mechanism, op.data);
    // A failed digest ends the operation, so the caller must call Init again.
    if (!result) {
        op = CryptoOperation{};
        return CKR_FUNCTION_FAILED;
    }
    bool done = false;
    CK_RV rv = deliver(*result, out, outLength, done);
    if (done) op = CryptoOperation{};
    return rv;
}

CK_RV C_Digest_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
                CK_ULONG_PTR outLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    // The added input is kept only if the operation ended. A length query or a short buffer leaves
    // it running, and the restore stops a retry with the same data from hashing it twice.
    Bytes saved = op.data;
    if (length) op.data.insert(op.data.end(), data, data + length);
    CK_RV rv = finishDigest(op, out, outLength);
    if (op.active) op.data = saved;  // a length query leaves the input unconsumed
    return rv;
}

CK_RV C_DigestUpdate_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    if (length) op.data.insert(op.data.end(), data, data + length);
    return CKR_OK;
}

CK_RV C_DigestFinal_(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    return finishDigest(op, out, outLength);
}

// ---- sign and verify

bool isSignMechanism(CK_MECHANISM_TYPE type) {
    const MechanismRow* row = mechanismRow(type);
    return row && (row->flags & CKF_SIGN);
}

// The key size comes from its parameter-set OID; an unknown or missing one gives 0.
unsigned keyBitsOf(const AttributeMap& key) {
    auto it = key.find(CKA_GOSTR3410_PARAMS);
    return it == key.end() ? 0 : paramSetBits(it->second);
}

CK_RV startKeyOperation(Context& ctx, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                        CK_OBJECT_CLASS wantedClass, CK_ATTRIBUTE_TYPE usage, CryptoOperation& op) {
    if (!mechanism) return CKR_ARGUMENTS_BAD;
    if (op.active) return CKR_OPERATION_ACTIVE;
    // Verify also goes through this check, because it selects mechanisms flagged for signing, raw
    // ones included.
    if (!isSignMechanism(mechanism->mechanism) || !hasMechanism(ctx.occ.config, mechanism->mechanism))
        return CKR_MECHANISM_INVALID;
    auto ref = findObject(ctx, key);
    if (!ref) return CKR_KEY_HANDLE_INVALID;
    if (ulongAttribute(ref->attributes, CKA_CLASS) != wantedClass) return CKR_KEY_TYPE_INCONSISTENT;
    unsigned bits = keyBitsOf(ref->attributes);
    // Example: a 256-bit key with a 512-bit mechanism gives CKR_KEY_TYPE_INCONSISTENT, as does a
    // key whose parameter set is unknown.
    if (!bits || bits != mechanismRow(mechanism->mechanism)->maxBits) return CKR_KEY_TYPE_INCONSISTENT;
    if (!isTrue(ref->attributes, usage)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    auto der = ref->attributes.find(kKeyDerAttribute);
    // Only keys from the token's generator carry an encoding; other objects of the right class
    // stop here.
    if (der == ref->attributes.end()) return CKR_KEY_HANDLE_INVALID;
    op = CryptoOperation{true, mechanism->mechanism, der->second, bits, {}};
    return CKR_OK;
}

CK_RV finishSign(CryptoOperation& op, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
    if (!outLength) return CKR_ARGUMENTS_BAD;
    // A signature is two values of keyBits / 8 bytes: 64 bytes for a 256-bit key and 128 for 512.
    std::size_t length = op.keyBits / 4;
    if (!out || *outLength < length) {
        // Answer the length without signing, so a later call signs once.
        bool ask = !out;
        *outLength = length;
        return ask ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    // The operation ends after any signing attempt, successful or not, so only length answers
    // leave it running.
    auto hash = signatureHash(op.mechanism, op.data, op.keyBits);
    if (!hash) {
        op = CryptoOperation{};
        return CKR_DATA_LEN_RANGE;
    }
    auto signature = signHash(op.keyDer, *hash);
    op = CryptoOperation{};
    if (!signature || signature->size() != length) return CKR_FUNCTION_FAILED;
    std::memcpy(out, signature->data(), length);
    *outLength = length;
    return CKR_OK;
}

CK_RV C_SignInit_(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    // Signing needs the user login; verifying does not, since public keys need no login.
    if (ctx->login() != Login::User) return CKR_USER_NOT_LOGGED_IN;
    return startKeyOperation(*ctx, mechanism, key, CKO_PRIVATE_KEY, CKA_SIGN, ctx->session->sign);
}

CK_RV C_Sign_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
              CK_ULONG_PTR outLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->sign;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    // The added input is kept only if the operation ended, the same as in C_Digest.
    Bytes saved = op.data;
    if (length) op.data.insert(op.data.end(), data, data + length);
    CK_RV rv = finishSign(op, out, outLength);
    if (op.active) op.data = saved;
    return rv;
}

CK_RV C_SignUpdate_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->sign;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    if (length) op.data.insert(op.data.end(), data, data + length);
    return CKR_OK;
}

CK_RV C_SignFinal_(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->sign;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    return finishSign(op, out, outLength);
}

CK_RV C_VerifyInit_(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    return startKeyOperation(*ctx, mechanism, key, CKO_PUBLIC_KEY, CKA_VERIFY, ctx->session->verify);
}

CK_RV finishVerify(CryptoOperation& op, CK_BYTE_PTR signature, CK_ULONG length) {
    // The operation is moved out first, so it ends on every path, including bad arguments.
    CryptoOperation done = std::move(op);
    op = CryptoOperation{};
    if (!signature && length) return CKR_ARGUMENTS_BAD;
    // The signature length must match the key: 64 bytes for a 256-bit key and 128 for 512.
    if (length != done.keyBits / 4) return CKR_SIGNATURE_LEN_RANGE;
    auto hash = signatureHash(done.mechanism, done.data, done.keyBits);
    if (!hash) return CKR_DATA_LEN_RANGE;
    return verifyHash(done.keyDer, *hash, Bytes(signature, signature + length)) ? CKR_OK
                                                                                : CKR_SIGNATURE_INVALID;
}

CK_RV C_Verify_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
                CK_ULONG signatureLength) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->verify;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    if (length) op.data.insert(op.data.end(), data, data + length);
    return finishVerify(op, signature, signatureLength);
}

CK_RV C_VerifyUpdate_(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->verify;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (!data && length) return CKR_ARGUMENTS_BAD;
    if (length) op.data.insert(op.data.end(), data, data + length);
    return CKR_OK;
}

CK_RV C_VerifyFinal_(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature, CK_ULONG length) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    CryptoOperation& op = ctx->session->verify;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    return finishVerify(op, signature, length);
}

// ---- key generation

CK_RV C_GenerateKeyPair_(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                         CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                         CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                         CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!mechanism || !publicKey || !privateKey) return CKR_ARGUMENTS_BAD;
    CK_MECHANISM_TYPE type = mechanism->mechanism;
    // Only the two key-pair mechanisms are accepted: wide selects 512-bit keys, otherwise 256.
    bool wide = type == gost::CKM_GOSTR3410_512_KEY_PAIR_GEN;
    if ((type != CKM_GOSTR3410_KEY_PAIR_GEN && !wide) || !hasMechanism(ctx->occ.config, type))
        return CKR_MECHANISM_INVALID;
    if (mechanism->ulParameterLen) return CKR_MECHANISM_PARAM_INVALID;
    AttributeMap pub, priv;
    if (CK_RV rv = readTemplate(publicTemplate, publicCount, pub)) return rv;
    if (CK_RV rv = readTemplate(privateTemplate, privateCount, priv)) return rv;
    // The library config can refuse attribute types outright, as some libraries do.
    for (CK_ATTRIBUTE_TYPE refused : m.config.refusedAttributes)
        if (pub.count(refused) || priv.count(refused)) return CKR_ATTRIBUTE_TYPE_INVALID;

    CK_KEY_TYPE keyType = wide ? gost::CKK_GOSTR3410_512 : CKK_GOSTR3410;
    for (auto [a, cls] : {std::pair{&pub, CKO_PUBLIC_KEY}, std::pair{&priv, CKO_PRIVATE_KEY}}) {
        // A template may state the class and key type only if they agree with what is made. Value,
        // local and generating mechanism are set by the token alone.
        if (a->count(CKA_CLASS) && ulongAttribute(*a, CKA_CLASS) != cls) return CKR_TEMPLATE_INCONSISTENT;
        if (a->count(CKA_KEY_TYPE) && ulongAttribute(*a, CKA_KEY_TYPE) != keyType)
            return CKR_TEMPLATE_INCONSISTENT;
        if (a->count(CKA_VALUE) || a->count(CKA_LOCAL) || a->count(CKA_KEY_GEN_MECHANISM))
            return CKR_ATTRIBUTE_READ_ONLY;
    }
    // An attribute given in both templates must be the same in each; otherwise the one template
    // that has it supplies it.
    auto pick = [&](CK_ATTRIBUTE_TYPE t, Bytes& out) -> CK_RV {
        auto p = pub.find(t), q = priv.find(t);
        if (p != pub.end() && q != priv.end() && p->second != q->second) return CKR_TEMPLATE_INCONSISTENT;
        if (p != pub.end())
            out = p->second;
        else if (q != priv.end())
            out = q->second;
        return CKR_OK;
    };
    Bytes paramSet, hashParams;
    if (CK_RV rv = pick(CKA_GOSTR3410_PARAMS, paramSet)) return rv;
    if (CK_RV rv = pick(CKA_GOSTR3411_PARAMS, hashParams)) return rv;
    if (paramSet.empty()) return CKR_TEMPLATE_INCOMPLETE;
    unsigned bits = paramSetBits(paramSet);
    if (!bits) return CKR_ATTRIBUTE_VALUE_INVALID;
    if (bits != (wide ? 512u : 256u)) return CKR_TEMPLATE_INCONSISTENT;
    // With no hash parameters given, a 512-bit key defaults to Streebog-512 and a 256-bit key to
    // Streebog-256. A 256-bit key may also take the 34.11-94 CryptoPro parameters, which make a
    // 2001 key.
    if (hashParams.empty()) hashParams = wide ? oidBytes(gost::kStreebog512) : oidBytes(gost::kStreebog256);
    bool hashKnown = wide ? hashParams == oidBytes(gost::kStreebog512)
                          : hashParams == oidBytes(gost::kStreebog256) ||
                                hashParams == oidBytes(gost::kGostR3411_94CryptoPro);
    if (!hashKnown) return CKR_ATTRIBUTE_VALUE_INVALID;

    for (AttributeMap* a : {&pub, &priv}) {
        storageDefaults(*a);
        (*a)[CKA_KEY_TYPE] = ulongBytes(keyType);
        (*a)[CKA_GOSTR3410_PARAMS] = paramSet;
        (*a)[CKA_GOSTR3411_PARAMS] = hashParams;
        (*a)[CKA_LOCAL] = boolBytes(true);
        (*a)[CKA_KEY_GEN_MECHANISM] = ulongBytes(type);
        for (CK_ATTRIBUTE_TYPE t : {CKA_ID, CKA_START_DATE, CKA_END_DATE, CKA_SUBJECT}) setDefault(*a, t, {});
        setDefault(*a, CKA_DERIVE, boolBytes(false));
    }
    pub[CKA_CLASS] = ulongBytes(CKO_PUBLIC_KEY);
    setDefault(pub, CKA_PRIVATE, boolBytes(false));
    for (CK_ATTRIBUTE_TYPE t : {CKA_VERIFY, CKA_ENCRYPT, CKA_WRAP, CKA_VERIFY_RECOVER, CKA_TRUSTED})
        setDefault(pub, t, boolBytes(t == CKA_VERIFY));
    priv[CKA_CLASS] = ulongBytes(CKO_PRIVATE_KEY);
    setDefault(priv, CKA_PRIVATE, boolBytes(true));
    const std::string& protection = m.config.privateKeys;
    // "exportable" overrides the template and forces the key to be non-sensitive and extractable.
    // "strict" defaults it to sensitive and not extractable, and any other setting defaults it to
    // extractable and not sensitive.
    if (protection == "exportable") {
        priv[CKA_SENSITIVE] = boolBytes(false);
        priv[CKA_EXTRACTABLE] = boolBytes(true);
    }
    setDefault(priv, CKA_SENSITIVE, boolBytes(protection == "strict"));
    setDefault(priv, CKA_EXTRACTABLE, boolBytes(protection != "strict"));
    for (CK_ATTRIBUTE_TYPE t : {CKA_SIGN, CKA_DECRYPT, CKA_UNWRAP, CKA_SIGN_RECOVER, CKA_ALWAYS_AUTHENTICATE,
                                CKA_WRAP_WITH_TRUSTED})
        setDefault(priv, t, boolBytes(t == CKA_SIGN));
    // Always-sensitive and never-extractable follow the final values, since the key had no earlier
    // state.
    priv[CKA_ALWAYS_SENSITIVE] = boolBytes(isTrue(priv, CKA_SENSITIVE));
    priv[CKA_NEVER_EXTRACTABLE] = boolBytes(!isTrue(priv, CKA_EXTRACTABLE));
    // Key generation needs the user whatever the templates say.
    if (ctx->login() != Login::User) return CKR_USER_NOT_LOGGED_IN;
    for (AttributeMap* a : {&pub, &priv}) {
        if (CK_RV rv = checkWritable(*ctx, *a)) return rv;
    }

    // Nothing touches the token before this point, so every earlier refusal leaves no trace.
    auto key = generateKey(paramSet, hashParams);
    if (!key) return CKR_FUNCTION_FAILED;
    pub[CKA_VALUE] = key->publicPoint;
    pub[kKeyDerAttribute] = key->publicKeyDer;
    priv[kKeyDerAttribute] = key->privateKeyDer;
    std::vector<CK_OBJECT_HANDLE> handles;
    // Both objects are stored together or not at all, and their handles come back as public then
    // private.
    if (CK_RV rv = storeObjects(*ctx, {&pub, &priv}, handles)) return rv;
    *publicKey = handles[0];
    *privateKey = handles[1];
    return CKR_OK;
}

CK_RV C_GenerateRandom_(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG length) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    if (!out && length) return CKR_ARGUMENTS_BAD;
    // A zero length succeeds without asking OpenSSL.
    return length == 0 || randomBytes(out, length) ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV C_SeedRandom_(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG) {
    MODULE_ENTRY();
    std::optional<Context> ctx;
    if (CK_RV rv = openContext(m, handle, ctx)) return rv;
    // Still checks the session, so an invalid handle is reported before the refusal.
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
}

CK_RV notSupported() {
    // Counted in the call statistics, but no module lock is taken.
    CallScope callScope;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

template <class... Args>
CK_RV unsupported(Args...) {
    return notSupported();
}

CK_FUNCTION_LIST makeFunctionList();
// Filled during static initialisation, before any caller can ask for the list.
CK_FUNCTION_LIST gFunctionList = makeFunctionList();

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    *list = &gFunctionList;
    return CKR_OK;
}

CK_FUNCTION_LIST makeFunctionList() {
    // Zero-initialised, so every entry not assigned below stays null.
    CK_FUNCTION_LIST f{};
    f.version = {2, 40};
    f.C_Initialize = C_Initialize_;
    f.C_Finalize = C_Finalize_;
    f.C_GetInfo = C_GetInfo_;
    f.C_GetFunctionList = getFunctionList;
    f.C_GetSlotList = C_GetSlotList_;
    f.C_GetSlotInfo = C_GetSlotInfo_;
    f.C_GetTokenInfo = C_GetTokenInfo_;
    f.C_GetMechanismList = C_GetMechanismList_;
    f.C_GetMechanismInfo = C_GetMechanismInfo_;
    f.C_InitToken = unsupported<CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR>;
    f.C_InitPIN = C_InitPIN_;
    f.C_SetPIN = C_SetPIN_;
    f.C_OpenSession = C_OpenSession_;
    f.C_CloseSession = C_CloseSession_;
    f.C_CloseAllSessions = C_CloseAllSessions_;
    f.C_GetSessionInfo = C_GetSessionInfo_;
    f.C_GetOperationState = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_SetOperationState =
        unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE>;
    f.C_Login = C_Login_;
    f.C_Logout = C_Logout_;
    f.C_CreateObject = C_CreateObject_;
    f.C_CopyObject =
        unsupported<CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR>;
    f.C_DestroyObject = C_DestroyObject_;
    f.C_GetObjectSize = C_GetObjectSize_;
    f.C_GetAttributeValue = C_GetAttributeValue_;
    f.C_SetAttributeValue = C_SetAttributeValue_;
    f.C_FindObjectsInit = C_FindObjectsInit_;
    f.C_FindObjects = C_FindObjects_;
    f.C_FindObjectsFinal = C_FindObjectsFinal_;
    f.C_EncryptInit = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE>;
    f.C_Encrypt = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_EncryptUpdate = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_EncryptFinal = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DecryptInit = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE>;
    f.C_Decrypt = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DecryptUpdate = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DecryptFinal = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DigestInit = C_DigestInit_;
    f.C_Digest = C_Digest_;
    f.C_DigestUpdate = C_DigestUpdate_;
    f.C_DigestKey = unsupported<CK_SESSION_HANDLE, CK_OBJECT_HANDLE>;
    f.C_DigestFinal = C_DigestFinal_;
    f.C_SignInit = C_SignInit_;
    f.C_Sign = C_Sign_;
    f.C_SignUpdate = C_SignUpdate_;
    f.C_SignFinal = C_SignFinal_;
    f.C_SignRecoverInit = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE>;
    f.C_SignRecover = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_VerifyInit = C_VerifyInit_;
    f.C_Verify = C_Verify_;
    f.C_VerifyUpdate = C_VerifyUpdate_;
    f.C_VerifyFinal = C_VerifyFinal_;
    f.C_VerifyRecoverInit = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE>;
    f.C_VerifyRecover = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DigestEncryptUpdate =
        unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DecryptDigestUpdate =
        unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_SignEncryptUpdate = unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_DecryptVerifyUpdate =
        unsupported<CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_GenerateKey =
        unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR>;
    f.C_GenerateKeyPair = C_GenerateKeyPair_;
    f.C_WrapKey = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                              CK_BYTE_PTR, CK_ULONG_PTR>;
    f.C_UnwrapKey = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR>;
    f.C_DeriveKey = unsupported<CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                CK_ULONG, CK_OBJECT_HANDLE_PTR>;
    f.C_SeedRandom = C_SeedRandom_;
    f.C_GenerateRandom = C_GenerateRandom_;
    f.C_GetFunctionStatus = unsupported<CK_SESSION_HANDLE>;
    f.C_CancelFunction = unsupported<CK_SESSION_HANDLE>;
    f.C_WaitForSlotEvent = C_WaitForSlotEvent_;
    return f;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    // The only exported PKCS #11 symbol; callers reach every other function through the list it
    // returns.
    return getFunctionList(list);
}

__attribute__((visibility("default"))) void quorvex_softtoken_stats(QuorvexSoftTokenStats* stats) {
    // Each counter is loaded separately, so the snapshot is not atomic as a whole; a null pointer
    // is ignored.
    if (!stats) return;
    stats->initializeCalls = gInitializeCalls.load();
    stats->finalizeCalls = gFinalizeCalls.load();
    stats->calls = gCalls.load();
    stats->overlappingCalls = gOverlaps.load();
    stats->osLockingRequested = gOsLocking.load();
}
}
