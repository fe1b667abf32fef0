#pragma once
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

namespace quorvex::test {

// A private session bus (its own dbus-daemon) with a notification server on
// it that records every Notify call and answers it as a desktop would.
class FakeNotificationServer {
public:
    struct Call {
        std::string appName;
        std::string summary;
        std::string body;
    };

    FakeNotificationServer();
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    bool running() const { return ready_; }
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    std::vector<Call> calls() const;

private:
    void serve();

    pid_t daemon_ = -1;
    std::string address_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace quorvex::test
