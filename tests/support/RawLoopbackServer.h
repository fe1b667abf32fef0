#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace quorvex::test {

// A plain TCP server on 127.0.0.1 that hands each connection to `serve`.
class RawLoopbackServer {
public:
    // Throws runtime_error if bind, listen or the port lookup fails, before any thread starts.
    explicit RawLoopbackServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd p{fd_, POLLIN, 0};
                // The 50 ms timeout bounds how long the destructor waits for the thread to notice
                // stopping_.
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                // serve_ borrows the descriptor; it is closed here after serve_ returns.
                serve_(c);
                ::close(c);
            }
        });
    }
    ~RawLoopbackServer() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on one thread while the accept loop reads it on
    // another.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quorvex::test
