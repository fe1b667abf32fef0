#pragma once
#include "operator/OperatorSettingsStore.h"

namespace quorvex {
class Interaction;
}

namespace quorvex::gui {

class MainWindow;

// The operator certificate kept from the last run: the stored thumbprint,
// looked up in the personal store and verified again at the request system.
OperatorState loadStoredOperator(Interaction& ui);

// Shows the operator certificate on the main window: the button text and
// place, the "СЕРТИФИКАТ" label, and our viewer behind it.
void showOperatorOnWindow(MainWindow& window, const OperatorState& state);

// The operator-settings command (button and Ctrl+S): opens the settings over
// the window's operator state; when the operator applied, takes the new state,
// shows it and refreshes the device list keeping the selected token.
void runOperatorSettingsCommand(MainWindow& window, OperatorState& state, Interaction& ui);

}  // namespace quorvex::gui
