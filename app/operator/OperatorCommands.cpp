/*
 * Links the main window to the operator certificate. It loads the stored choice at startup, shows
 * the current choice on the window, and runs the settings command, which replaces the window's
 * OperatorState and then shows the new state.
 */
#include "operator/OperatorCommands.h"

#include "crypto/PersonalStore.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorSettingsDialog.h"
#include "operator/OperatorVerification.h"
#include "operator/QtOperatorSettingsStore.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui {

OperatorState loadStoredOperator(Interaction& ui) {
    // The settings store exists only for this call. The verifier lambda captures the caller's
    // Interaction by reference, so that Interaction must outlive loadOperatorAtStartup.
    QtOperatorSettingsStore settings;
    return loadOperatorAtStartup(settings, PersonalStore(),
                                 [&ui](const CertificatePtr& c) { return verifyOperatorCertificate(ui, c); });
}

void showOperatorOnWindow(MainWindow& window, const OperatorState& state) {
    // The lambda captures a copy of the pointer, so the view callback keeps its certificate even
    // after the state is replaced.
    CertificatePtr certificate = state.certificate;
    window.showOperatorCertificate(certificate != nullptr,
                                   [&window, certificate] { viewCertificate(&window, certificate); });
}

void runOperatorSettingsCommand(MainWindow& window, OperatorState& state, Interaction& ui) {
    std::optional<OperatorState> applied = showOperatorSettings(&window, state, ui);
    if (!applied) return;
    state = std::move(*applied);
    showOperatorOnWindow(window, state);
    // The selected token's slot description and slot number go to the refresh so the same token
    // stays selected. With no token selected, nullopt and slot 0 are passed.
    const auto selected = window.selectedToken();
    window.refreshDeviceList(selected ? std::optional<std::string>(selected->slotDescription) : std::nullopt,
                             selected ? long(selected->slot) : 0);
}

}  // namespace quorvex::gui
