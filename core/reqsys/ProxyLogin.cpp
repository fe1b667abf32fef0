/*
 * Keeps one process-wide proxy login and one prompt in a store built on first use; every set or
 * forget bumps a generation counter under the store's mutex. askProxyLogin reads that counter and
 * then queues on a separate prompt mutex, so a caller that waited behind another prompt returns
 * the stored login instead of asking the user again.
 */
#include "reqsys/ProxyLogin.h"

#include <openssl/crypto.h>

#include <mutex>

namespace quorvex {
namespace {

struct Store {
    std::mutex mutex;
    std::optional<ProxyLogin> login;
    std::mutex promptMutex;  // one question at a time
    ProxyLoginPrompt prompt;
    unsigned generation = 0;  // counts the logins set, so a waiting caller sees a fresh answer
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

void wipe(std::string& secret) {
    // OPENSSL_cleanse is used instead of a plain fill so the overwrite is not optimised away;
    // clear then empties the string.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

ProxyLogin::~ProxyLogin() {
    wipe(password);
}

void setProxyLogin(ProxyLogin login) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.login = std::move(login);
    ++s.generation;
}

void forgetProxyLogin() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.login.reset();
    ++s.generation;
}

std::optional<ProxyLogin> currentProxyLogin() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.login;
}

void setProxyLoginPrompt(ProxyLoginPrompt prompt) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.promptMutex);
    s.prompt = std::move(prompt);
}

std::optional<ProxyLogin> askProxyLogin(const std::string& proxy, bool refused) {
    Store& s = store();
    unsigned before;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        before = s.generation;
    }
    // Locks are taken in the order promptMutex, then mutex; the counter read above releases mutex
    // first, so a caller waiting here never blocks setProxyLogin.
    std::lock_guard<std::mutex> asking(s.promptMutex);
    {
        // Another call asked while this one waited: its answer serves this one too.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.generation != before) return s.login;
    }
    if (!s.prompt) return std::nullopt;
    std::optional<ProxyLogin> answer = s.prompt(proxy, refused);
    if (answer) setProxyLogin(*answer);
    return answer;
}

}  // namespace quorvex
