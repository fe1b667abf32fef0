#pragma once
#include "crypto/CryptoProviders.h"

namespace quorvex::gui {

class QtInteraction;

// Runs the main window until it closes: splash window, token libraries,
// device list, monitor, and the commands wired to the buttons.
void runWizard(QtInteraction& ui, const ProviderList& providers);

}  // namespace quorvex::gui
