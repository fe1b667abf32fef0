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
    // libcurl is loaded and initialised before the pool is complete, so the
    // pool's clean-up runs before OpenSSL's own exit clean-up, which libcurl's
    // initialisation registered.
    Pool() : curl_(curlLibrary()) {}
    ~Pool() {
        for (CURL* h : idle_) curl_->easy_cleanup(h);
    }

    CURL* take(int trustGeneration) {
        if (!curl_) return nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (trustGeneration != generation_) {
                for (CURL* h : idle_) curl_->easy_cleanup(h);
                idle_.clear();
                generation_ = trustGeneration;
            }
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                return h;
            }
        }
        return curl_->easy_init();
    }

    void give(CURL* h) {
        if (!h) return;
        // Options go back to their defaults; connections, sessions and the DNS cache stay.
        curl_->easy_reset(h);
        std::unique_lock<std::mutex> lock(mutex_);
        if (idle_.size() < kMaxIdle) {
            idle_.push_back(h);
            return;
        }
        lock.unlock();
        curl_->easy_cleanup(h);
    }

    void closeIdle() {
        std::vector<CURL*> idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle.swap(idle_);
        }
        for (CURL* h : idle) curl_->easy_cleanup(h);
    }

    const std::string& bundle() { return defaults().first; }
    const std::string& folder() { return defaults().second; }

private:
    const std::pair<std::string, std::string>& defaults() {
        std::call_once(defaultsOnce_, [this] {
            if (CURL* h = curl_ ? curl_->easy_init() : nullptr) {
                char* value = nullptr;
                if (curl_->easy_getinfo(h, CURLINFO_CAINFO, &value) == CURLE_OK && value)
                    defaults_.first = value;
                value = nullptr;
                if (curl_->easy_getinfo(h, CURLINFO_CAPATH, &value) == CURLE_OK && value)
                    defaults_.second = value;
                curl_->easy_cleanup(h);
            }
        });
        return defaults_;
    }

    const CurlLibrary* const curl_;  // nullptr when libcurl could not be loaded: no handles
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
