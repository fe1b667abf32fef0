/*
 * Serialises device enumerations behind one mutex and numbers each result, and runs a background
 * thread that polls the token libraries once a period. The GUI thread calls enumerate, which waits
 * for the lock. The monitor thread calls pollAndEnumerate, which gives up at once while a refresh
 * holds the lock. Both bump the shared generation counter under the lock, so snapshot numbers
 * follow the order in which snapshots were taken. start, stop and run coordinate through
 * wakeMutex_, stopping_ and the condition variable.
 */
#include "wizard/TokenMonitor.h"

namespace quorvex::gui {

DeviceSnapshot DevicePanelLock::enumerate(DeviceSource& source, std::optional<std::string> description,
                                          long slot) {
    std::lock_guard lock(mutex_);
    DeviceSnapshot snapshot;
    snapshot.devices = source.enumerate();
    snapshot.selectDescription = std::move(description);
    snapshot.selectSlot = slot;
    // Incremented while the mutex is held, so each snapshot gets a larger number than any snapshot
    // taken before it.
    snapshot.generation = ++generation_;
    return snapshot;
}

std::optional<DeviceSnapshot> DevicePanelLock::pollAndEnumerate(DeviceSource& source) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;  // a refresh is running: skip this round
    auto events = source.pollSlotEvents();
    if (events.empty()) return std::nullopt;
    DeviceSnapshot snapshot;
    snapshot.devices = source.enumerate();
    // The last event decides the selection, as successive refreshes would.
    snapshot.selectDescription = events.back();
    snapshot.selectSlot = -1;
    snapshot.generation = ++generation_;
    return snapshot;
}

TokenMonitor::TokenMonitor(DeviceSource& source, DevicePanelLock& lock,
                           std::function<void(DeviceSnapshot)> publish, std::chrono::milliseconds period)
    : source_(source), lock_(lock), publish_(std::move(publish)), period_(period) {}

TokenMonitor::~TokenMonitor() {
    stop();
}

void TokenMonitor::start() {
    // A second start while the thread runs does nothing; after stop has joined it, start can
    // launch a new thread.
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void TokenMonitor::stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TokenMonitor::run() {
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            // The predicate makes wait_for return true only once stopping_ is set; a plain timeout
            // returns false and leads to one poll.
            if (wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
        }
        if (!source_.hasLibraries()) continue;
        if (auto snapshot = lock_.pollAndEnumerate(source_)) publish_(std::move(*snapshot));
    }
}

}  // namespace quorvex::gui
