#pragma once
#include <functional>

namespace quorvex::cancellation {

// A termination signal (SIGINT, SIGTERM, SIGHUP) that asked the run to end
// the way a cancel does: the steps that check it end as if the user had
// cancelled, so what can be cleaned up is, and the process then ends with
// 128 + the signal's number. Without a Scope the signal ends the process at
// once (after removing temporary files), as before.
bool requested();
// The signal's number, 0 when none came.
int signal();
// Records the signal; the first one counts, and calls the listener with it.
void request(int signal);
// Called once, on the thread that records the first request (the signal
// watcher), with the signal's number; it must not block. A program whose
// waiting is done by an event loop posts from here to that loop. After
// setListener({}) returns, the listener set before is not called again.
void setListener(std::function<void(int)> listener);

// While one lives, a first termination signal becomes a request to cancel;
// a second one, or a run that has not ended some seconds later, ends the
// process at once.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
bool scoped();

// Marks the thread as blocked reading the user's answer while it lives:
// once a cancel is requested, wakeReaders() interrupts that read (it fails
// with EINTR, which the reader takes as the end of input).
class BlockingRead {
public:
    BlockingRead();
    ~BlockingRead();
    BlockingRead(const BlockingRead&) = delete;
    BlockingRead& operator=(const BlockingRead&) = delete;
};
// Installs the handler of the wake-up signal (once, before other threads).
void prepareWakeUp();
// Interrupts the reads under way; called again and again while a cancel is pending.
void wakeReaders();

}  // namespace quorvex::cancellation
