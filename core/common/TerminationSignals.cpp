#include "common/TerminationSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "common/Cancellation.h"
#include "common/TemporaryFiles.h"

namespace quorvex {
namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Nobody sends these to a wizard on purpose, but their default action
    // ends the process as abruptly as SIGTERM does: treated the same way.
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> lastStep) : lastStep_(std::move(lastStep)) {
    // A reader that went away (a closed pipe, a dropped terminal) makes the
    // write fail with EPIPE, which the writer reports, instead of ending the
    // process on the spot with its temporary files left behind.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    cancellation::prepareWakeUp();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && stopFd_ >= 0) watcher_ = std::thread([this] { watch(); });
}

TerminationSignals::~TerminationSignals() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        if (::write(stopFd_, &one, sizeof one) != sizeof one) {
            // The watcher also ends when the descriptor closes below; nothing else to do.
        }
        watcher_.join();
    }
    // A signal that came while the program was ending is still honoured:
    // unblocking it below would otherwise end the process without its clean-up.
    if (signalFd_ >= 0) endOnPendingSignal();
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignals::end(int signal) {
    temporaryFiles::removeAll();
    if (lastStep_) lastStep_();
    ::_exit(128 + signal);
}

void TerminationSignals::endOnPendingSignal() {
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != sizeof info) return;
    const int signal = static_cast<int>(info.ssi_signo);
    if (!cancelling_ && cancellation::scoped()) {
        // The run ends itself, through its cancel path.
        cancellation::request(signal);
        cancelling_ = true;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kGraceSeconds);
        cancellation::wakeReaders();
        return;
    }
    end(cancelling_ ? cancellation::signal() : signal);
}

void TerminationSignals::watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // While a cancel is pending, reads that began after the first wake-up are woken too.
        if (::poll(fds, 2, cancelling_ ? 100 : -1) < 0) continue;
        // A signal first: it wins over a stop requested at the same time.
        if (fds[0].revents & POLLIN) endOnPendingSignal();
        if (fds[1].revents) return;
        if (cancelling_) {
            if (std::chrono::steady_clock::now() >= deadline_) end(cancellation::signal());
            cancellation::wakeReaders();
        }
    }
}

void protectProcessMemory() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace quorvex
