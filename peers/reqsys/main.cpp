// quorvex-reqsys: the reference request system and authorization server that
// tests and the demo run against. "serve" runs both HTTPS hosts on loopback;
// "admin" changes the state directory (markers, operators, faults).
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Admin.h"
#include "Log.h"
#include "Pki.h"
#include "Server.h"
#include "crypto/GostEngine.h"

using namespace quorvex::reqsys;

namespace {

void usage() {
    std::cerr << "usage: quorvex-reqsys serve --state DIR [--host 127.0.0.1] [--port N] [--auth-port N]\n"
                 "                            [--exit-with-parent]\n"
                 "       quorvex-reqsys admin --state DIR VERB ...\n"
                 "serve prints one line when both hosts listen:\n"
                 "  READY request-system=HOST:PORT auth-server=HOST:PORT tls-ca=FILE\n";
    printAdminUsage();
}

int serve(const std::vector<std::string>& args) {
    std::string stateDir;
    Server::Options options;
    bool exitWithParent = false;
    for (size_t i = 0; i < args.size(); ++i) {
        bool hasValue = i + 1 < args.size();
        if (args[i] == "--state" && hasValue)
            stateDir = args[++i];
        else if (args[i] == "--host" && hasValue)
            options.host = args[++i];
        else if (args[i] == "--port" && hasValue)
            options.requestSystemPort = std::atoi(args[++i].c_str());
        else if (args[i] == "--auth-port" && hasValue)
            options.authServerPort = std::atoi(args[++i].c_str());
        else if (args[i] == "--exit-with-parent")
            exitWithParent = true;
        else
            return usage(), 2;
    }
    if (stateDir.empty()) return usage(), 2;

    // Termination requests are taken by sigwait below, never by a handler, so
    // the listeners stop and their threads are joined.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StateDir state(stateDir);
    std::string error;
    if (!state.prepare(&error) || !ensureTlsMaterial(state, &error) || !IssuingCa::open(state, &error)) {
        std::cerr << "quorvex-reqsys: " << error << "\n";
        return 1;
    }
    openLogFile(state.path("reqsys.log"));

    Server server(state, options);
    if (!server.start(&error)) {
        std::cerr << "quorvex-reqsys: " << error << "\n";
        return 1;
    }
    std::string ready = "READY request-system=" + options.host + ":" +
                        std::to_string(server.requestSystemPort()) + " auth-server=" + options.host + ":" +
                        std::to_string(server.authServerPort()) + " tls-ca=" + state.path("tls-ca.pem");
    state.writeFileAtomically("ports", ready + "\n");
    std::cout << ready << std::endl;
    log("listening: " + ready);

    // A test that dies without stopping its server must not leave it behind:
    // when the parent goes away the server stops as if told to.
    std::atomic<bool> stopped{false};
    std::thread parentWatch;
    if (exitWithParent) {
        pid_t parent = getppid();
        parentWatch = std::thread([parent, &stopped] {
            while (!stopped.load()) {
                if (getppid() != parent) {
                    kill(getpid(), SIGTERM);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopped = true;
    if (parentWatch.joinable()) parentWatch.join();
    log(std::string("stopping on ") + strsignal(sig));
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away must not end the server.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage(), 2;
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "serve") return serve(args);
    if (command == "admin") {
        if (args.size() < 2 || args[0] != "--state") return usage(), 2;
        std::string dir = args[1];
        return runAdmin(dir, std::vector<std::string>(args.begin() + 2, args.end()));
    }
    usage();
    return 2;
}
