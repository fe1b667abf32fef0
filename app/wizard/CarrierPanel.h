#pragma once
#include <QString>

#include "wizard/DeviceSource.h"

namespace quorvex::gui {

// The carrier panel's lines and the commands' enablement for one selection.
struct CarrierPanelState {
    QString type, label, serial, memory, state;
    bool warning = false;  // memory and state lines in red
    bool createEnabled = false;
    bool getEnabled = false;
    bool markerEnabled = false;
};

// Below this many free bytes a token cannot take a new key and certificate.
inline constexpr long long kMinimumFreeMemory = 4096;

// `token` null: no token selected ("Вставьте ключевой носитель").
CarrierPanelState carrierPanelFor(const DeviceEntry* token);

}  // namespace quorvex::gui
