#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace quorvex {

// Turns SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGUSR2 into an orderly end:
// while an object of this class lives, those signals are taken by one watcher
// thread (not by a handler in whatever code was interrupted), which removes
// every registered temporary file, runs the caller's last step and ends the
// process with 128 + the signal's number (130, 143, 129, 138, 140). SIGPIPE
// is ignored from then on: a write to a closed pipe fails with EPIPE instead.
// While a cancellation::Scope lives, the first signal instead asks the run to
// cancel (and wakes the reads that wait for the user); a second signal, or a
// run still going after kGraceSeconds, ends the process as above. Create it first thing in main,
// before any other thread: threads inherit the signal mask. The destructor
// stops and joins the watcher and restores the mask.
class TerminationSignals {
public:
    // `lastStep` runs on the watcher thread just before the process ends
    // (e.g. to give the terminal its echo back); it must not block.
    explicit TerminationSignals(std::function<void()> lastStep = {});
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static constexpr int kGraceSeconds = 20;

    void watch();
    [[noreturn]] void end(int signal);
    // Ends the process the signal's way when one is waiting; returns otherwise.
    void endOnPendingSignal();

    std::function<void()> lastStep_;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
    bool cancelling_ = false;  // watcher thread only
    std::chrono::steady_clock::time_point deadline_;
};

// The process writes no core file and cannot be attached to or have its
// memory read by other processes of the same user: PINs and passwords pass
// through it.
void protectProcessMemory();

}  // namespace quorvex
