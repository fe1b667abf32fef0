#include "app/QtMessages.h"

#include <QtGlobal>
#include <cstdlib>

namespace quorvex::gui {

void keepQtMessagesForDebugging() {
    const char* debug = std::getenv("QUORVEX_DEBUG");
    if (debug && *debug) return;  // Qt's default handler prints them
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

}  // namespace quorvex::gui
