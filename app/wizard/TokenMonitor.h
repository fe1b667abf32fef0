#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wizard/DeviceSource.h"

namespace quorvex::gui {

// The result of one device enumeration, ordered by `generation` so that an
// older list never replaces a newer one.
struct DeviceSnapshot {
    std::vector<DeviceEntry> devices;
    std::optional<std::string> selectDescription;  // select the token in this slot
    long selectSlot = -1;                          // -1: any slot
    unsigned long long generation = 0;
};

// Enumerations are serialised by the panel lock; the GUI thread takes it,
// the monitor only tries it.
class DevicePanelLock {
public:
    // Enumerates under the lock (blocking).
    DeviceSnapshot enumerate(DeviceSource& source, std::optional<std::string> description, long slot);
    // Enumerates only when the lock is free and the poll reports an event.
    // Polls go on while a command works with a token: each library call
    // answers its own caller, and the library's lock keeps them apart.
    std::optional<DeviceSnapshot> pollAndEnumerate(DeviceSource& source);

private:
    std::mutex mutex_;
    unsigned long long generation_ = 0;
};

// Polls the token libraries once a period without blocking and hands every
// new device list to `publish`, which must not wait for the GUI thread (the
// window posts it to itself). Stopping wakes the thread and joins it.
class TokenMonitor {
public:
    TokenMonitor(DeviceSource& source, DevicePanelLock& lock, std::function<void(DeviceSnapshot)> publish,
                 std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~TokenMonitor();
    TokenMonitor(const TokenMonitor&) = delete;
    TokenMonitor& operator=(const TokenMonitor&) = delete;

    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    void run();

    DeviceSource& source_;
    DevicePanelLock& lock_;
    std::function<void(DeviceSnapshot)> publish_;
    std::chrono::milliseconds period_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvex::gui
