#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace quorvex::test {

// Sets (or with nothing, removes) one environment variable for a scope and
// puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The user's proxy settings out of the way: only what a test sets names a proxy.
struct NoProxySettings {
    ScopedEnv a{"https_proxy", std::nullopt}, b{"HTTPS_PROXY", std::nullopt}, c{"http_proxy", std::nullopt},
        d{"HTTP_PROXY", std::nullopt}, e{"no_proxy", std::nullopt}, f{"NO_PROXY", std::nullopt},
        g{"XDG_CURRENT_DESKTOP", std::nullopt};
};

}  // namespace quorvex::test
