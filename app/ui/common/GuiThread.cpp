#include "ui/common/GuiThread.h"

#include <QEventLoop>
#include <atomic>
#include <thread>

namespace quorvex::gui {

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOffGuiThread(const std::function<void()>& work) {
    if (!QCoreApplication::instance() || !onGuiThread()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true);
        // Wakes the loop below if it is waiting for events.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    // Not QEventLoop::exec(): a quit posted while a nested modal loop runs, or
    // before exec() starts, would be lost; the flag cannot be.
    QEventLoop loop;
    while (!done.load()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace quorvex::gui
