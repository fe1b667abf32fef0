#pragma once
#include <functional>

#include "app/StartupSequence.h"

namespace quorvex::gui {

// The start-up sequence with the desktop's facilities: the report box for the
// diagnostics and the user's browser for the download page. `runMainWindow`
// is called with the provider list once every check has passed.
StartupEnvironment desktopStartupEnvironment(std::function<void(const ProviderList&)> runMainWindow);

// Runs the start-up sequence with `ui`; returns where it stopped.
StartupOutcome runStartup(Interaction& ui, std::function<void(const ProviderList&)> runMainWindow);

}  // namespace quorvex::gui
