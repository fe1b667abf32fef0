/*
 * A test double for DeviceSource that tests drive by hand. insert and remove change the device
 * list and queue that device's slot description as an event, both under one mutex. The monitor
 * then drains the queue through pollSlotEvents, one event per call, and reads the list through
 * enumerate, which counts how often it is called. hasLibraries reports the public libraries flag.
 */
#pragma once
#include <chrono>
#include <mutex>
#include <thread>

#include "wizard/DeviceSource.h"

namespace quorvex::gui::test {

// Tokens that tests insert and remove; each change queues a slot event the
// monitor picks up, as a library reports one.
class FakeDevices : public DeviceSource {
public:
    // Returned as is by hasLibraries and read without the mutex.
    bool libraries = true;
    // Zero skips the sleep; otherwise each poll sleeps before taking the lock, so insert and
    // remove are not blocked during the delay.
    std::chrono::milliseconds pollDelay{0};

    // Builds a token from model and serial, with the display name upper-cased: model "rt" and
    // serial "ab1" in slot 0 give "RT AB1" in "Reader 0".
    static DeviceEntry token(const std::string& model, const std::string& serial,
                             long long freeMemory = 32768, unsigned long slot = 0) {
        DeviceEntry entry;
        entry.slotDescription = "Reader " + std::to_string(slot);
        entry.label = "label-" + serial;
        entry.model = model;
        entry.serial = serial;
        entry.displayName = model + " " + serial;
        for (auto& c : entry.displayName) c = char(std::toupper(static_cast<unsigned char>(c)));
        entry.freeMemory = freeMemory;
        entry.slot = slot;
        entry.family = 2;
        return entry;
    }

    void insert(const DeviceEntry& entry) {
        std::lock_guard lock(mutex_);
        devices_.push_back(entry);
        events_.push_back(entry.slotDescription);
    }
    void remove(unsigned long slot) {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            // Only the first entry in the slot is removed; no match queues no event.
            if (it->slot == slot) {
                // The description is queued before erase, because erase invalidates the iterator.
                events_.push_back(it->slotDescription);
                devices_.erase(it);
                break;
            }
        }
    }
    int enumerations() const {
        std::lock_guard lock(mutex_);
        return enumerations_;
    }

    bool hasLibraries() const override { return libraries; }
    std::vector<DeviceEntry> enumerate() override {
        std::lock_guard lock(mutex_);
        ++enumerations_;
        return devices_;
    }
    // Returns an empty vector when nothing is queued, otherwise just the oldest event, so events
    // come out in the order they were made.
    std::vector<std::optional<std::string>> pollSlotEvents() override {
        if (pollDelay.count()) std::this_thread::sleep_for(pollDelay);
        std::lock_guard lock(mutex_);
        std::vector<std::optional<std::string>> events;
        if (!events_.empty()) {
            events.emplace_back(events_.front());
            events_.erase(events_.begin());
        }
        return events;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DeviceEntry> devices_;
    std::vector<std::string> events_;
    int enumerations_ = 0;
};

}  // namespace quorvex::gui::test
