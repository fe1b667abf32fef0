#pragma once

namespace quorvex::gui {

// Qt's own diagnostics (XDG_RUNTIME_DIR, QPainter, fonts) are English notes
// for developers, not for the user at the terminal: they are dropped unless
// QUORVEX_DEBUG is set. Call before the QApplication is made.
void keepQtMessagesForDebugging();

}  // namespace quorvex::gui
