/*
 * Starts a private dbus-daemon as a child process, reads the bus address it prints through a pipe,
 * and then runs a background thread that joins that bus, claims the notification service name and
 * answers Notify calls. The constructor waits up to about five seconds (200 × 25 ms) for that
 * thread to set ready_. Each Notify is appended to calls_ under mutex_, and calls() copies the
 * list out for the test thread. The destructor sets stopping_, joins the thread, then terminates
 * and reaps the daemon.
 */
#include "FakeNotificationServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

extern char** environ;

namespace quorvex::test {

namespace {

int onNotify(sd_bus_message* message, void* user, sd_bus_error*) {
    // user is the sink pair built in serve(), pointing at mutex_ and calls_.
    auto* calls = static_cast<std::pair<std::mutex*, std::vector<FakeNotificationServer::Call>*>*>(user);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    // Only the leading five arguments are read; replaces and icon are read but not recorded, and
    // actions, hints and timeout stay unread.
    if (sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
    {
        std::lock_guard lock(*calls->first);
        calls->second->push_back({app, summary, body});
    }
    // The reply id is the number of recorded calls, so the first notification gets 1 and the
    // second gets 2.
    return sd_bus_reply_method_return(message, "u", static_cast<std::uint32_t>(calls->second->size()));
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

FakeNotificationServer::FakeNotificationServer() {
    int out[2];
    // On failure the constructor returns with daemon_ still -1 and no thread, so running() stays
    // false.
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // --print-address=1 makes the daemon write its address to fd 1, which is now the pipe's write
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char program[] = "dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char print[] = "--print-address=1";
    char* argv[] = {program, session, nofork, print, nullptr};
    const int spawned = posix_spawnp(&daemon_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        daemon_ = -1;
        ::close(out[0]);
        ADD_FAILURE() << "dbus-daemon cannot be started";
        return;
    }
    // The daemon prints its address once it listens.
    pollfd wait{out[0], POLLIN, 0};
    char buffer[512];
    // Reads until a newline arrives. Each poll waits up to 10 s, and the loop also stops on EOF or
    // a read error.
    while (address_.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) == 1) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (address_.find('\n') == std::string::npos) {
        ADD_FAILURE() << "dbus-daemon printed no address";
        return;
    }
    // Drops the newline and anything after it.
    address_.resize(address_.find('\n'));
    thread_ = std::thread([this] { serve(); });
    // If serve() fails, this loop waits the full five seconds and running() reports false.
    for (int i = 0; i < 200 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

FakeNotificationServer::~FakeNotificationServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // The > 0 test skips the -1 left by a failed spawn.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        int status = 0;
        ::waitpid(daemon_, &status, 0);
    }
}

std::vector<FakeNotificationServer::Call> FakeNotificationServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeNotificationServer::serve() {
    sd_bus* bus = nullptr;
    // sink lives on this thread's stack for the whole loop, so the pointer given to the vtable
    // stays valid until the bus is released.
    std::pair<std::mutex*, std::vector<Call>*> sink{&mutex_, &calls_};
    if (sd_bus_new(&bus) < 0) return;
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, &sink) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) {
        sd_bus_flush_close_unref(bus);
        return;
    }
    ready_ = true;
    while (!stopping_) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        // The wait is 50,000 µs, so stopping_ is checked at least every 50 ms.
        if (r == 0) sd_bus_wait(bus, 50'000);
    }
    sd_bus_flush_close_unref(bus);
}

}  // namespace quorvex::test
