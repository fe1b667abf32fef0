#pragma once
#include <functional>
#include <optional>
#include <string>

namespace quorvex {

// A user name and password for the proxy. The password is wiped when the
// record goes away; neither is ever written anywhere.
struct ProxyLogin {
    std::string user;
    std::string password;

    ProxyLogin() = default;
    ProxyLogin(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
    ProxyLogin(const ProxyLogin&) = default;
    ProxyLogin& operator=(const ProxyLogin&) = default;
    ~ProxyLogin();
};

// Overwrites the bytes of a secret before it is released.
void wipe(std::string& secret);

// The proxy login of this run, kept in memory for the process only. The
// transport offers it to any proxy that asks (Basic, Digest, NTLM or
// Negotiate, whichever the proxy prefers); without one it offers only the
// user's Kerberos ticket (Negotiate), which needs no prompt.
void setProxyLogin(ProxyLogin login);
void forgetProxyLogin();
std::optional<ProxyLogin> currentProxyLogin();

// Asks the user for a proxy login when a proxy still answers 407: the proxy
// as shown to the user, and whether the login given before was refused.
// nullopt when the user declines. Called from the thread of the call; the
// front end that installs it answers from its own thread as it must.
using ProxyLoginPrompt = std::function<std::optional<ProxyLogin>(const std::string& proxy, bool refused)>;
void setProxyLoginPrompt(ProxyLoginPrompt prompt);
// Asks through the installed prompt; nullopt without one. One question at a
// time: a second call waits for the first answer and then uses it.
std::optional<ProxyLogin> askProxyLogin(const std::string& proxy, bool refused);

}  // namespace quorvex
