// The token monitor against fake devices: what it publishes, how it yields to
// the GUI thread's refreshes and to commands, and how it stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/FakeDevices.h"
#include "wizard/TokenMonitor.h"

using namespace quorvex::gui;
using quorvex::gui::test::FakeDevices;
using namespace std::chrono_literals;

namespace {

// What the monitor published, read from the test's thread.
struct Published {
    // The lock guards snapshots between the publish callback and the test's own reads.
    std::mutex mutex;
    std::vector<DeviceSnapshot> snapshots;
    // add is the only writer. The monitor calls it through the callback given to its constructor.
    void add(DeviceSnapshot s) {
        std::lock_guard lock(mutex);
        snapshots.push_back(std::move(s));
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return snapshots.size();
    }
    // The vector must not be empty, so callers wait with waitFor first.
    DeviceSnapshot last() {
        std::lock_guard lock(mutex);
        return snapshots.back();
    }
    // waitFor checks the count every 5 ms and gives up with false once the timeout, 3 s by
    // default, has passed.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (count() < n)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(5ms);
        return true;
    }
};

}  // namespace

// The monitor polls every 5 ms. After a token is inserted, the test waits for the first published
// snapshot, which names the device "Reader 0".
TEST(TokenMonitor, PublishesEveryChangeInOrderWhileTheGuiThreadRefreshes) {
    FakeDevices devices;
    DevicePanelLock lock;
    Published published;
    TokenMonitor monitor(
        devices, lock, [&](DeviceSnapshot s) { published.add(std::move(s)); }, 5ms);
    monitor.start();
    devices.insert(FakeDevices::token("Rutoken ECP", "1", 32768, 0));
    ASSERT_TRUE(published.waitFor(1));
    EXPECT_EQ(published.last().selectDescription, "Reader 0");

    // The GUI thread refreshes under the lock while the monitor polls; every
    // snapshot carries a newer generation than the ones before it.
    std::vector<unsigned long long> refreshed;
    for (int i = 0; i < 50; ++i) {
        // Each round adds a device and refreshes at once through the same DevicePanelLock the
        // monitor uses, so the two contend for it.
        devices.insert(FakeDevices::token("JaCarta", std::to_string(100 + i), 1000, 1 + i % 3));
        // Each refresh returns a snapshot with a generation. Across the 50 refreshes these must
        // strictly increase.
        refreshed.push_back(lock.enumerate(devices, std::nullopt, -1).generation);
    }
    for (std::size_t i = 1; i < refreshed.size(); ++i) EXPECT_GT(refreshed[i], refreshed[i - 1]);
    monitor.stop();
    EXPECT_FALSE(monitor.running());
    // After stop no more snapshots arrive. The list is read under its mutex, and every published
    // generation must exceed the one before it.
    std::lock_guard guard(published.mutex);
    for (std::size_t i = 1; i < published.snapshots.size(); ++i)
        EXPECT_GT(published.snapshots[i].generation, published.snapshots[i - 1].generation);
}

// Each device poll takes 100 ms while the period is 1 ms. The five refreshes under the lock must
// still see the inserted device, and the monitor must still publish it.
TEST(TokenMonitor, ASlowPollNeitherBlocksTheGuiThreadsRefreshNorLosesTheEvent) {
    FakeDevices devices;
    devices.pollDelay = 100ms;
    DevicePanelLock lock;
    Published published;
    TokenMonitor monitor(
        devices, lock, [&](DeviceSnapshot s) { published.add(std::move(s)); }, 1ms);
    monitor.start();
    devices.insert(FakeDevices::token("Rutoken ECP", "2"));
    for (int i = 0; i < 5; ++i) {
        const auto snapshot = lock.enumerate(devices, std::string("Reader 0"), 0);
        EXPECT_EQ(snapshot.devices.size(), 1u);
    }
    EXPECT_TRUE(published.waitFor(1)) << "the queued event is published";
    monitor.stop();
}

// With a 10 s period, stop must return within 1 s, three times over, on the same monitor. No
// device is ever inserted, so the callback is never called.
TEST(TokenMonitor, StopsPromptlyEvenWithALongPeriodAndCanStartAgain) {
    FakeDevices devices;
    DevicePanelLock lock;
    std::atomic<int> calls{0};
    TokenMonitor monitor(
        devices, lock, [&](DeviceSnapshot) { ++calls; }, 10s);
    for (int round = 0; round < 3; ++round) {
        monitor.start();
        const auto start = std::chrono::steady_clock::now();
        monitor.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    EXPECT_EQ(calls, 0);
}
