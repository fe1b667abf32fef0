#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace quorvex::gui {

// True on the thread that owns the widgets (or when there is no application).
bool onGuiThread();

// Runs `work` on a worker thread while the GUI thread keeps turning its event
// loop (repaints, timers, the token list, calls marshalled from the worker),
// and returns when the work is done; the worker is joined, never abandoned.
// Off the GUI thread, or without an application, `work` runs in place.
// An exception thrown by `work` is rethrown here.
void runOffGuiThread(const std::function<void()>& work);

// Runs `call` on the GUI thread and waits for its result: the way a worker
// touches widgets. On the GUI thread it is called directly. The GUI thread
// must be turning its event loop (runOffGuiThread does).
template <class F>
auto callOnGuiThread(F&& call) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (onGuiThread()) return call();
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    call();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    result.emplace(call());
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace quorvex::gui
