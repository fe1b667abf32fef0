/*
 * Handles proxy login for the verbs that reach the servers. `proxyOptions` and `withProxyOptions`
 * describe the two flags. `takeProxyLogin` removes those flags from a verb's argument list and
 * reads the password, either from one line of standard input or from a terminal prompt. It stores
 * the result with `setProxyLogin`. Whenever standard input is a terminal, it also installs
 * `askOnTerminal` as the prompt that is used if the proxy later asks for a login or refuses one,
 * even when no `--proxy-user` was given.
 */
#include "ProxyOptions.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>

#include "TerminalInteraction.h"
#include "UsageError.h"
#include "reqsys/ProxyLogin.h"

namespace quorvex::cli {
namespace {

// One line of standard input, read byte by byte so that nothing after it is
// taken from whoever reads the next line (a PIN, an SMS code).
std::optional<std::string> readStdinLine() {
    // Reads one byte per `read` and retries on EINTR. End of input or an error returns nothing
    // only if no byte was read; otherwise it returns the partial line. A bare "\n" gives an empty
    // string, not nothing.
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    // A trailing CR is dropped, so the input "secret\r\n" yields "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Called with the proxy's name and whether it already refused a login. An empty user name or a
// cancelled password gives nothing, so no login is offered to the proxy.
std::optional<ProxyLogin> askOnTerminal(const std::string& proxy, bool refused) {
    std::cerr << (refused ? "Прокси-сервер " + proxy + " отклонил имя пользователя или пароль.\n"
                          : "Прокси-сервер " + proxy + " требует имя пользователя и пароль.\n");
    TerminalInteraction terminal;
    auto user = terminal.askLine("Имя пользователя прокси-сервера: ");
    if (!user || user->empty()) return std::nullopt;
    auto password = terminal.askPassword("Пароль прокси-сервера");
    if (!password) return std::nullopt;
    ProxyLogin login{std::move(*user), std::move(*password)};
    wipe(*password);
    return login;
}

}  // namespace

std::vector<VerbOption> proxyOptions() {
    return {
        {"--proxy-user", "ИМЯ", "имя пользователя для входа на прокси-сервер"},
        {"--proxy-password-stdin", "",
         "читать пароль прокси-сервера из первой строки стандартного ввода (без --proxy-user не действует)"}};
}

std::vector<VerbOption> withProxyOptions(std::vector<VerbOption> options) {
    for (auto& option : proxyOptions()) options.push_back(std::move(option));
    return options;
}

int takeProxyLogin(std::vector<std::string>& args, const std::string& verb) {
    std::optional<std::string> user;
    bool fromStdin = false;
    std::vector<std::string> rest;
    // If `--proxy-user` is the last argument and has no value, it falls to the else branch and
    // stays in `args` for the verb's own check. If it is repeated, the last value wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--proxy-user" && i + 1 < args.size()) {
            user = args[++i];
        } else if (args[i] == "--proxy-password-stdin") {
            fromStdin = true;
        } else {
            rest.push_back(std::move(args[i]));
        }
    }
    args = std::move(rest);
    // The terminal prompt is installed before the flags are checked, so it also serves runs that
    // pass no `--proxy-user`.
    const bool onTerminal = isatty(STDIN_FILENO);
    if (onTerminal) setProxyLoginPrompt(askOnTerminal);
    if (!user) {
        // With neither flag given, there is nothing to read and the verb goes on.
        if (!fromStdin) return kExitOk;
        return printUsageError("--proxy-password-stdin указан без --proxy-user", verb);
    }
    if (user->empty()) {
        return printUsageError("пустое имя пользователя прокси-сервера", verb);
    }
    std::optional<std::string> password;
    // `--proxy-password-stdin` takes priority over the terminal, so a script can pipe the password
    // even when run interactively.
    if (fromStdin) {
        password = readStdinLine();
    } else if (onTerminal) {
        TerminalInteraction terminal;
        password = terminal.askPassword("Пароль прокси-сервера для " + *user);
    } else {
        return printUsageError("без терминала пароль прокси-сервера читается только с --proxy-password-stdin",
                               verb);
    }
    // An empty standard input or a cancelled prompt stops the run here, before any server is
    // reached.
    if (!password) {
        std::cerr << "Ошибка: пароль прокси-сервера не прочитан\n";
        return kExitFailure;
    }
    // The login gets a copy of the password, and the local copy is wiped right after.
    setProxyLogin({std::move(*user), *password});
    wipe(*password);
    return kExitOk;
}

}  // namespace quorvex::cli
