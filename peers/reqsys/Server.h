#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Faults.h"
#include "Service.h"
#include "StateDir.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvex::reqsys {

// The two HTTPS listeners of one process: the request system ("/a/...") and
// the authorization server ("/login/..."), each a host of its own. Every
// request passes the endpoint's injected fault, if any, then the service.
class Server {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int requestSystemPort = 0;  // 0: any free port
        int authServerPort = 0;
    };

    Server(const StateDir& state, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds both listeners and starts serving on their threads.
    bool start(std::string* error);
    // Stops accepting, wakes delayed requests and joins the threads.
    void stop();

    int requestSystemPort() const { return requestSystemPort_; }
    int authServerPort() const { return authServerPort_; }

private:
    void route(httplib::Server& server, bool post, const std::string& pattern, const std::string& endpoint);
    void serve(const httplib::Request& req, httplib::Response& res, const std::string& endpoint,
               std::string_view body, bool bodyComplete);
    // Sleeps unless the server stops first.
    void delay(int milliseconds);

    const StateDir& state_;
    Options options_;
    Service service_;
    FaultStore faults_;
    std::unique_ptr<httplib::Server> requestSystem_;
    std::unique_ptr<httplib::Server> authServer_;
    std::thread requestSystemThread_;
    std::thread authServerThread_;
    int requestSystemPort_ = 0;
    int authServerPort_ = 0;
    std::atomic<unsigned long long> sequence_{0};
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

// Form body of application/x-www-form-urlencoded: fields in order, values
// percent-decoded ("+" is a space). Nullopt when the body is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body);

}  // namespace quorvex::reqsys
