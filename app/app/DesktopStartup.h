#pragma once
#include <functional>

#include "startup/StartupSequence.h"

namespace quorvex::gui {

class QtInteraction;

// The start-up sequence with the desktop's facilities: the "Отчет" window for
// the diagnostics, the user's browser for the download page, and the version
// check at the request system on a worker. `runMainWindow` is called with the
// provider list once every check has passed.
StartupEnvironment desktopStartupEnvironment(QtInteraction& ui,
                                             std::function<void(const ProviderList&)> runMainWindow);

// Shows the splash window, painted, before the first check, then runs the
// sequence; the main window closes the splash when it shows (or it closes
// when the sequence stops). Returns where the sequence stopped.
StartupOutcome runDesktopStartup(QtInteraction& ui, const StartupEnvironment& environment);

}  // namespace quorvex::gui
