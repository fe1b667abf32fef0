#include "support/SquidProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "reqsys/CurlHandles.h"

namespace quorvex::test {
namespace {

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// An Apache MD5 password line, as basic_ncsa_auth reads it.
std::optional<std::string> passwordHash(const std::string& password) {
    const std::string command = "openssl passwd -apr1 -stdin";
    FILE* pipe = ::popen(("printf '%s' '" + password + "' | " + command).c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[256] = {0};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) return std::nullopt;
    std::string hash = line;
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    return hash;
}

}  // namespace

std::optional<std::string> SquidProxy::program() {
    for (const char* candidate : {"/usr/sbin/squid", "/usr/local/sbin/squid"})
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

SquidProxy::SquidProxy(std::optional<Login> login) {
    const auto squid = program();
    if (!squid) {
        failure_ = "squid is not installed";
        return;
    }
    char pattern[] = "/tmp/quorvex-squid-XXXXXX";
    if (!::mkdtemp(pattern)) {
        failure_ = "mkdtemp";
        return;
    }
    directory_ = pattern;
    // Squid started by root works as the proxy user, which must write its logs here.
    ::chmod(directory_.c_str(), 0777);
    port_ = freePort();
    std::ostringstream conf;
    conf << "http_port 127.0.0.1:" << port_ << "\n"
         << "pid_filename " << directory_ << "/squid.pid\n"
         << "cache_log " << directory_ << "/cache.log\n"
         << "access_log stdio:" << directory_ << "/access.log\n"
         << "cache_store_log none\ncache deny all\ncache_mem 4 MB\n"
         << "coredump_dir " << directory_ << "\n"
         << "netdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n";
    if (login) {
        const auto hash = passwordHash(login->password);
        if (!hash) {
            failure_ = "openssl passwd failed";
            return;
        }
        std::ofstream(directory_ + "/passwd") << login->user << ":" << *hash << "\n";
        ::chmod((directory_ + "/passwd").c_str(), 0644);
        conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << directory_ << "/passwd\n"
             << "auth_param basic realm quorvex-test\n"
             << "acl authed proxy_auth REQUIRED\nhttp_access allow authed\n";
    } else {
        conf << "http_access allow localhost\n";
    }
    conf << "http_access deny all\n";
    std::ofstream(directory_ + "/squid.conf") << conf.str();

    const std::string confPath = directory_ + "/squid.conf";
    const std::string outPath = directory_ + "/out";
    pid_ = ::fork();
    if (pid_ == 0) {
        std::freopen(outPath.c_str(), "w", stdout);
        std::freopen(outPath.c_str(), "a", stderr);
        ::execl(squid->c_str(), "squid", "-N", "-f", confPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepts(port_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
            std::ifstream log(directory_ + "/cache.log");
            failure_ = "squid did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SquidProxy::~SquidProxy() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

int SquidProxy::tunnelsTo(int port, int expected) const {
    // A tunnel is logged when it closes: the client's kept connections go first.
    quorvex::closeKeptConnections();
    const std::string target = "CONNECT 127.0.0.1:" + std::to_string(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream log(directory_ + "/access.log");
        int n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(target) != std::string::npos && line.find("/200 ") != std::string::npos) ++n;
        if (n >= expected || std::chrono::steady_clock::now() > deadline) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace quorvex::test
