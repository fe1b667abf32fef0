#include "reqsys/CurlHandles.h"

#include <mutex>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// Idle handles beyond this are closed: the program rarely runs more than two
// calls at once (a command and the issue wait).
constexpr std::size_t kMaxIdle = 4;

class Pool {
public:
    // HttpClient has called curl_global_init before the first lease.
    Pool() = default;
    // Runs before OpenSSL's own exit clean-up, which libcurl's initialisation registered first.
    ~Pool() {
        for (CURL* h : idle_) curl_easy_cleanup(h);
    }

    CURL* take(int trustGeneration) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (trustGeneration != generation_) {
                for (CURL* h : idle_) curl_easy_cleanup(h);
                idle_.clear();
                generation_ = trustGeneration;
            }
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }

    void give(CURL* h) {
        if (!h) return;
        // Options go back to their defaults; connections, sessions and the DNS cache stay.
        curl_easy_reset(h);
        std::unique_lock<std::mutex> lock(mutex_);
        if (idle_.size() < kMaxIdle) {
            idle_.push_back(h);
            return;
        }
        lock.unlock();
        curl_easy_cleanup(h);
    }

    void closeIdle() {
        std::vector<CURL*> idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle.swap(idle_);
        }
        for (CURL* h : idle) curl_easy_cleanup(h);
    }

    const std::string& bundle() { return defaults().first; }
    const std::string& folder() { return defaults().second; }

private:
    const std::pair<std::string, std::string>& defaults() {
        std::call_once(defaultsOnce_, [this] {
            if (CURL* h = curl_easy_init()) {
                char* value = nullptr;
                if (curl_easy_getinfo(h, CURLINFO_CAINFO, &value) == CURLE_OK && value)
                    defaults_.first = value;
                value = nullptr;
                if (curl_easy_getinfo(h, CURLINFO_CAPATH, &value) == CURLE_OK && value)
                    defaults_.second = value;
                curl_easy_cleanup(h);
            }
        });
        return defaults_;
    }

    std::mutex mutex_;
    std::vector<CURL*> idle_;
    int generation_ = 0;
    std::once_flag defaultsOnce_;
    std::pair<std::string, std::string> defaults_;
};

Pool& pool() {
    static Pool p;
    return p;
}

const char* orNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

}  // namespace

CurlHandleLease::CurlHandleLease(int trustGeneration) : handle_(pool().take(trustGeneration)) {}

CurlHandleLease::~CurlHandleLease() {
    pool().give(handle_);
}

void closeKeptConnections() {
    pool().closeIdle();
}

const char* CurlHandleLease::defaultBundle() {
    return orNull(pool().bundle());
}

const char* CurlHandleLease::defaultFolder() {
    return orNull(pool().folder());
}

}  // namespace quorvex
