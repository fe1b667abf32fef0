#include "token/SlotWatch.h"

#include "common/InputBudgets.h"
#include "token/TokenOperations.h"

namespace quorvex {

SlotWatch::Occupants SlotWatch::occupants() {
    Occupants now;
    CK_ULONG count = 0;
    if (connector_.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, nullptr, &count) != CKR_OK) return seen_;
    if (count > static_cast<CK_ULONG>(inputBudget(BudgetedInput::TokenAnswer).maxEntries)) return seen_;
    std::vector<CK_SLOT_ID> slots(count);
    if (count && connector_.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, slots.data(), &count) != CKR_OK)
        return seen_;  // the list changed under us: look again next round
    slots.resize(std::min<std::size_t>(count, slots.size()));
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        // A token swapped between two looks has another serial number.
        if (connector_.call(&CK_FUNCTION_LIST::C_GetTokenInfo, slot, &info) == CKR_OK)
            now[slot] = trimField(info.serialNumber, sizeof info.serialNumber) + "/" +
                        trimField(info.model, sizeof info.model);
        else
            now[slot] = std::string();
    }
    return now;
}

std::vector<CK_SLOT_ID> SlotWatch::changedSlots() {
    std::vector<CK_SLOT_ID> changed;
    if (!comparing_) {
        // Events queued in the library come one per call.
        for (int i = 0; i < 64; ++i) {
            CK_SLOT_ID slot = 0;
            CK_RV rv = connector_.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CK_FLAGS(CKF_DONT_BLOCK), &slot,
                                       nullptr);
            if (rv == CKR_OK) {
                changed.push_back(slot);
                continue;
            }
            if (rv == CKR_NO_EVENT) return changed;
            // Refused: from now on the slot lists tell. The first list is
            // the baseline, so this round reports nothing more.
            comparing_ = true;
            seen_ = occupants();
            return changed;
        }
        return changed;
    }
    Occupants now = occupants();
    for (const auto& [slot, token] : seen_) {
        auto it = now.find(slot);
        if (it == now.end() || it->second != token) changed.push_back(slot);
    }
    for (const auto& [slot, token] : now)
        if (!seen_.count(slot)) changed.push_back(slot);
    seen_ = std::move(now);
    return changed;
}

}  // namespace quorvex
