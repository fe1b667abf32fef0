#pragma once
#include <map>
#include <string>
#include <vector>

#include "token/PKCSConnector.h"

namespace quorvex {

// Tells, without blocking, which slots of one library changed since the last
// look. Asks C_WaitForSlotEvent with CKF_DONT_BLOCK; a library that refuses
// that (any answer but CKR_OK and CKR_NO_EVENT) is watched from then on by
// comparing its list of slots with tokens, and each token's serial number,
// with the list of the previous look.
class SlotWatch {
public:
    explicit SlotWatch(PKCSConnector& connector) : connector_(connector) {}

    // The slots with an event since the last call, oldest first.
    std::vector<CK_SLOT_ID> changedSlots();
    // True once the library has been found to refuse non-blocking events.
    bool comparingSlotLists() const { return comparing_; }

private:
    using Occupants = std::map<CK_SLOT_ID, std::string>;
    Occupants occupants();

    PKCSConnector& connector_;
    bool comparing_ = false;
    Occupants seen_;
};

}  // namespace quorvex
