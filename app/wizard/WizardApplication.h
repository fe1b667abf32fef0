#pragma once
#include <QString>
#include <QWidget>

#include "crypto/CryptoProviders.h"

namespace quorvex::gui {

class QtInteraction;

// The open-file dialog of the print command; empty when cancelled.
QString chooseCertificateFile(QWidget* owner);

// Runs the main window until it closes: splash window, token libraries,
// device list, monitor, and the commands wired to the buttons.
void runWizard(QtInteraction& ui, const ProviderList& providers);

}  // namespace quorvex::gui
