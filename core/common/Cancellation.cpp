/*
 * Keeps process-wide cancel state: the first signal recorded, a count of live Scopes, the threads
 * blocked in reads, and one listener. wakeReaders sends a real-time signal to each listed thread.
 * Its empty handler, installed by prepareWakeUp without SA_RESTART, makes their blocking reads
 * fail with EINTR.
 */
#include "common/Cancellation.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace quorvex::cancellation {
namespace {

std::atomic<int> gSignal{0};
std::atomic<int> gScopes{0};
std::mutex gReadersLock;
std::vector<pthread_t> gReaders;
std::mutex gListenerLock;
std::function<void(int)> gListener;

int wakeSignal() {
    // SIGRTMIN is a run-time value, so the number is computed here and not stored as a constant.
    return SIGRTMIN + 4;
}

// Does nothing: its only purpose is to make a blocking read return EINTR.
extern "C" void onWake(int) {}

}  // namespace

bool requested() {
    return gSignal.load() != 0;
}

int signal() {
    return gSignal.load();
}

void request(int number) {
    int none = 0;
    // The exchange succeeds only from 0, so a later signal neither replaces the first nor calls
    // the listener again.
    if (!gSignal.compare_exchange_strong(none, number)) return;
    // The listener runs under the same lock setListener takes. Once setListener returns, no call
    // to the previous listener is still in progress.
    std::lock_guard lock(gListenerLock);
    if (gListener) gListener(number);
}

void setListener(std::function<void(int)> listener) {
    std::lock_guard lock(gListenerLock);
    gListener = std::move(listener);
}

Scope::Scope() {
    ++gScopes;
}

Scope::~Scope() {
    --gScopes;
}

bool scoped() {
    return gScopes.load() > 0;
}

}  // namespace quorvex::cancellation

namespace quorvex::cancellation {

BlockingRead::BlockingRead() {
    std::lock_guard lock(gReadersLock);
    gReaders.push_back(pthread_self());
}

BlockingRead::~BlockingRead() {
    std::lock_guard lock(gReadersLock);
    for (auto it = gReaders.begin(); it != gReaders.end(); ++it)
        if (pthread_equal(*it, pthread_self())) {
            gReaders.erase(it);
            break;
        }
}

void prepareWakeUp() {
    struct sigaction action {};
    action.sa_handler = onWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read must fail
    sigaction(wakeSignal(), &action, nullptr);
}

void wakeReaders() {
    std::lock_guard lock(gReadersLock);
    // The lock is held while signalling, so a thread leaving its read cannot drop off the list
    // midway and then be signalled.
    for (pthread_t reader : gReaders) pthread_kill(reader, wakeSignal());
}

}  // namespace quorvex::cancellation
