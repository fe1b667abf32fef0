/*
 * Sends desktop notifications over the user's session D-Bus to the freedesktop Notifications
 * service. connect opens the bus and sets a call timeout. notify makes one blocking Notify call
 * per message and keeps the server's error text in failure_. The destructor flushes pending
 * messages and closes the bus.
 */
#include "expiry/DesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace quorvex {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long a notification server may take to answer.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

}  // namespace

std::unique_ptr<DesktopNotifications> DesktopNotifications::connect() {
    sd_bus* bus = nullptr;
    // Without a session bus this gives null rather than an object.
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    // The result is discarded; if setting fails, calls use the bus's default timeout.
    static_cast<void>(sd_bus_set_method_call_timeout(bus, kCallTimeoutUs));
    return std::unique_ptr<DesktopNotifications>(new DesktopNotifications(bus));
}

DesktopNotifications::~DesktopNotifications() {
    sd_bus_flush_close_unref(bus_);
}

Status DesktopNotifications::notify(const std::string& summary, const std::string& body, bool urgent) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Per the notification spec, replaces_id 0 asks for a new notification, urgency byte 2 is
    // critical and 1 normal, and expire_timeout -1 leaves the duration to the server.
    sd_bus_message* reply = nullptr;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    const int rc =
        sd_bus_call_method(bus_, kService, kPath, kService, "Notify", &error, &reply, "susssasa{sv}i",
                           "Quorvex", std::uint32_t{0}, "ru.ostrelin.quorvex", summary.c_str(), body.c_str(),
                           0, 2, "urgency", "y", static_cast<std::uint8_t>(urgent ? 2 : 1), "desktop-entry",
                           "s", "ru.ostrelin.quorvex", std::int32_t{-1});
    // The message is copied before sd_bus_error_free releases it. A successful call leaves
    // failure_ as it was.
    if (rc < 0) failure_ = error.message ? error.message : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // sd-bus reports failure as a negative errno, so -rc is the error number.
    if (rc < 0) return systemError(-rc);
    return {};
}

}  // namespace quorvex
