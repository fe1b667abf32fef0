// The reference request system as the benchmarks start it: a fresh state
// folder, `serve` on loopback ports, and its admin verbs.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench {

inline std::string capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

inline std::string firstLine(std::string text) {
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// "name=value" out of the line the server prints when it is ready.
inline std::string readyField(const std::string& line, const std::string& name) {
    const auto at = line.find(name + "=");
    if (at == std::string::npos) return "";
    const auto begin = at + name.size() + 1;
    return line.substr(begin, line.find_first_of(" \n", begin) - begin);
}

struct ReferencePeer {
    pid_t pid = -1;
    std::string state, requestSystem, authServer, caFile;

    static std::string program() { return std::string(QUORVEX_BINARY_DIR) + "/peers/reqsys/quorvex-reqsys"; }

    // Runs an admin verb on the peer's state; its standard output.
    std::string admin(const std::string& arguments) const {
        return capture(program() + " admin --state '" + state + "' " + arguments);
    }

    bool running() const { return pid > 0 && !requestSystem.empty(); }

    // Starts the server on `stateDir` and waits for its ready line.
    static ReferencePeer start(const std::string& stateDir) {
        ReferencePeer peer;
        peer.state = stateDir;
        peer.admin("init");
        int out[2];
        if (pipe(out) != 0) return peer;
        peer.pid = fork();
        if (peer.pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (FILE* log = std::fopen((stateDir + ".log").c_str(), "w")) dup2(fileno(log), STDERR_FILENO);
            close(out[0]);
            const std::string reqsys = program();
            execl(reqsys.c_str(), reqsys.c_str(), "serve", "--state", stateDir.c_str(), "--exit-with-parent",
                  nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        peer.requestSystem = readyField(line, "request-system");
        peer.authServer = readyField(line, "auth-server");
        peer.caFile = readyField(line, "tls-ca");
        return peer;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

}  // namespace bench
