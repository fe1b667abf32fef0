#include "token/PKCSConnector.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace quorvex {

PKCSConnector::PKCSConnector(std::string libraryName, TokenFamily family)
    : libraryName_(std::move(libraryName)), family_(family) {}

PKCSConnector::~PKCSConnector() {
    unload();
}

bool PKCSConnector::load() {
    if (module_) return functions_ != nullptr;
    if (libraryName_.empty()) return false;
    // RTLD_LOCAL keeps each maker's symbols to itself; libraries of different
    // makers export the same C_* names.
    loadStage_ = LoadStage::Open;
    void* module = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        loadFailure_ = why ? why : "не загружается";
        return false;
    }
    loadStage_ = LoadStage::Symbol;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (!getFunctionList) {
        loadFailure_ = "нет функции C_GetFunctionList";
        dlclose(module);
        return false;
    }
    loadStage_ = LoadStage::FunctionList;
    loadResult_ = getFunctionList(&functions);
    if (loadResult_ != CKR_OK || !functions) {
        loadFailure_ = "C_GetFunctionList не выполнена";
        dlclose(module);
        return false;
    }
    loadStage_ = LoadStage::Initialize;
    module_ = module;
    functions_ = functions;
    loadResult_ = call(&CK_FUNCTION_LIST::C_Initialize, nullptr);
    // Already initialised: someone else in the process owns the library and
    // will finalise it; finalising it here would pull it from under them.
    ownsInitialization_ = loadResult_ == CKR_OK;
    // A library that refuses to initialise stays in use all the same: its
    // calls fail, so it lists no token and the window shows the empty
    // carrier state, while the failure is named where libraries are listed.
    initializeFailed_ = loadResult_ != CKR_OK && loadResult_ != CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (initializeFailed_) {
        loadFailure_ = "C_Initialize не выполнена, ошибка";
        return true;
    }
    loadStage_ = LoadStage::None;
    loadFailure_.clear();
    return true;
}

void PKCSConnector::unload() {
    if (functions_ && ownsInitialization_) {
        // The library goes whatever C_Finalize answers: nothing is left to retry it with.
        static_cast<void>(call(&CK_FUNCTION_LIST::C_Finalize, nullptr));
        ownsInitialization_ = false;
    }
    {
        std::lock_guard lock(callMutex_);
        functions_ = nullptr;
    }
    if (module_) {
        dlclose(module_);
        module_ = nullptr;
    }
}

void PKCSConnector::recordTokenInfo(CK_SLOT_ID slot, const CK_TOKEN_INFO& info) {
    ModelField model{};
    static_assert(sizeof(info.model) == model.size());
    std::memcpy(model.data(), info.model, model.size());
    std::lock_guard lock(cacheMutex_);
    modelCache_[slot] = model;
    hardwareVersionCache_[slot] = info.hardwareVersion.major;
}

std::optional<PKCSConnector::ModelField> PKCSConnector::cachedModel(CK_SLOT_ID slot) const {
    std::lock_guard lock(cacheMutex_);
    auto it = modelCache_.find(slot);
    if (it == modelCache_.end()) return std::nullopt;
    return it->second;
}

std::optional<unsigned char> PKCSConnector::cachedHardwareMajor(CK_SLOT_ID slot) const {
    std::lock_guard lock(cacheMutex_);
    auto it = hardwareVersionCache_.find(slot);
    if (it == hardwareVersionCache_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<PKCSConnector> findConnector(const ConnectorList& list, TokenFamily family) {
    for (const auto& connector : list) {
        if (connector && connector->family() == family) return connector;
    }
    return nullptr;
}

void unloadConnectors(ConnectorList& list) {
    for (const auto& connector : list) {
        if (connector) connector->unload();
    }
    list.clear();
}

}  // namespace quorvex
