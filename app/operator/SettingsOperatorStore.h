#pragma once
#include "operator/QtOperatorSettingsStore.h"

namespace quorvex::gui {

// The earlier name of the QSettings-backed operator settings.
using SettingsOperatorStore = QtOperatorSettingsStore;

}  // namespace quorvex::gui
