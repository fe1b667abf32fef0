#pragma once
#include <memory>
#include <string>

#include "common/Result.h"

struct sd_bus;

namespace quorvex {

// The desktop's notification server (org.freedesktop.Notifications) on the
// user's session bus.
class DesktopNotifications {
public:
    // Nothing when there is no session bus to connect to.
    [[nodiscard]] static std::unique_ptr<DesktopNotifications> connect();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Shows one notification from the program; `urgent` asks the server to
    // keep it until it is seen. Fails with the bus's error number (for
    // instance when no notification server runs), and `failureText()` then
    // holds the bus's own words.
    [[nodiscard]] Status notify(const std::string& summary, const std::string& body, bool urgent);
    const std::string& failureText() const { return failure_; }

private:
    explicit DesktopNotifications(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_;
    std::string failure_;
};

}  // namespace quorvex
