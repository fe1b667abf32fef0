#pragma once
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/TokenFamily.h"
#include "token/Pkcs11Gost.h"

namespace quorvex {

// One loaded PKCS #11 library. Every call into the library goes through
// call(), which serialises it with the connector's lock whichever thread makes
// it (the libraries are initialised without locking callbacks, so two calls
// must never overlap) and hands its return value to that caller alone: a poll
// on another thread can never replace the code of a failing command.
class PKCSConnector {
public:
    PKCSConnector(std::string libraryName, TokenFamily family);
    // Finalises and unloads the library if that has not happened yet.
    ~PKCSConnector();
    PKCSConnector(const PKCSConnector&) = delete;
    PKCSConnector& operator=(const PKCSConnector&) = delete;

    // Loads the library, fetches its function list and initialises it. True
    // when the module loaded and C_GetFunctionList answered CKR_OK, whatever
    // C_Initialize answered: CKR_CRYPTOKI_ALREADY_INITIALIZED means another
    // part of the process owns the library (used, never finalised here); any
    // other failure is kept in initializeFailed(). A failure is described by
    // loadStage(), loadResult() and loadFailure() (the loader's words, not a
    // code), so it stays a bool.
    [[nodiscard]] bool load();
    // The answer of the last C_GetFunctionList or C_Initialize made by load().
    CK_RV loadResult() const { return loadResult_; }
    // Where a failed load() stopped, and the loader's or our words for it.
    enum class LoadStage { None, Open, Symbol, FunctionList, Initialize };
    LoadStage loadStage() const { return loadStage_; }
    const std::string& loadFailure() const { return loadFailure_; }
    // True when load() initialised the library itself (and unload() will
    // finalise it).
    bool ownsInitialization() const { return ownsInitialization_; }
    // C_Initialize failed (loadResult() says how): the library is kept, but
    // its calls fail.
    bool initializeFailed() const { return initializeFailed_; }
    // C_Finalize once if this connector initialised the library, then
    // releases the module. Safe to call twice.
    void unload();

    const std::string& libraryName() const { return libraryName_; }
    TokenFamily family() const { return family_; }
    bool loaded() const { return functions_ != nullptr; }

    // Calls one function of the list under the connector's lock, e.g.
    //   connector.call(&CK_FUNCTION_LIST::C_Login, session, CKU_USER, pin, len);
    // A function the library does not provide answers CKR_FUNCTION_NOT_SUPPORTED.
    template <class Fn, class... Args>
    [[nodiscard]] CK_RV call(Fn CK_FUNCTION_LIST::*function, Args&&... args) {
        std::lock_guard lock(callMutex_);
        if (!functions_) return CKR_CRYPTOKI_NOT_INITIALIZED;
        Fn fn = functions_->*function;
        return fn ? fn(std::forward<Args>(args)...) : CKR_FUNCTION_NOT_SUPPORTED;
    }

    // Per-slot record of the token last read there: its 16-byte blank-padded
    // model field and the major number of its hardware version. Replaced on
    // every successful C_GetTokenInfo, so a different token inserted into the
    // same slot is described by its own model. Every caller names its slot:
    // the connector keeps no slot of its own that the token monitor and a
    // command could both move.
    using ModelField = std::array<unsigned char, 16>;
    void recordTokenInfo(CK_SLOT_ID slot, const CK_TOKEN_INFO& info);
    std::optional<ModelField> cachedModel(CK_SLOT_ID slot) const;
    std::optional<unsigned char> cachedHardwareMajor(CK_SLOT_ID slot) const;

private:
    std::string libraryName_;
    TokenFamily family_;
    void* module_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool ownsInitialization_ = false;
    bool initializeFailed_ = false;
    CK_RV loadResult_ = CKR_OK;
    LoadStage loadStage_ = LoadStage::None;
    std::string loadFailure_;
    std::mutex callMutex_;
    mutable std::mutex cacheMutex_;
    std::map<CK_SLOT_ID, ModelField> modelCache_;
    std::map<CK_SLOT_ID, unsigned char> hardwareVersionCache_;
};

// A library's return value as the outcome of an operation.
inline Status pkcs11Status(CK_RV rv) {
    if (rv != CKR_OK) return pkcs11Error(rv);
    return {};
}

// The loaded libraries in the order of tokenFamilies().
using ConnectorList = std::vector<std::shared_ptr<PKCSConnector>>;

// Loads every family's library that can be loaded, in family order, into
// `list`, each looked up as token/LibraryLookup.h says. True when at least
// one was loaded; missing libraries are skipped silently.
bool loadConnectors(ConnectorList& list);

// The first connector of that family, or empty.
std::shared_ptr<PKCSConnector> findConnector(const ConnectorList& list, TokenFamily family);

// Finalises and unloads every library in list order and empties the list.
void unloadConnectors(ConnectorList& list);

}  // namespace quorvex
