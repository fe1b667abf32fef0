// Start-up of the desktop program to its main window, as a whole process,
// with a saved operator certificate against the same start-up without one.
// Both run the real `quorvex` on the offscreen platform against the reference
// request system and a software token on loopback; a probe loaded with
// LD_PRELOAD (bench/probe) notes when the main window is shown and closes it.
// Each home folder is set up as the program itself keeps its state: the
// operator settings through the desktop's settings store, the certificate and
// its key in the personal store.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Interleaved.h"
#include "ReferencePeer.h"
#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "operator/QtOperatorSettingsStore.h"

namespace fs = std::filesystem;

namespace {

struct Startup {
    double shownMs = -1;    // wall time from fork to the main window shown
    double shownCpuMs = 0;  // the program's CPU time until then
    double totalCpuMs = 0;  // the whole process, closing included
    bool operatorShown = false;
    int exitCode = -1;
};

struct Home {
    fs::path root;
    fs::path config() const { return root / "config"; }
    fs::path data() const { return root / "data"; }
    fs::path state() const { return root / "state"; }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The desktop program measured: the one built beside the benchmark unless
// another (an installed or an older build) is named.
std::string desktopProgram = QUORVEX_DESKTOP_PATH;

// Runs the program in `home` until its main window is shown and closed; a
// program silent for 60 s is ended and counted as failed.
Startup startOnce(const Home& home) {
    int probe[2];
    if (pipe(probe) != 0) return {};
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(probe[0]);
        setenv("HOME", home.root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.config().c_str(), 1);
        setenv("XDG_DATA_HOME", home.data().c_str(), 1);
        setenv("XDG_STATE_HOME", home.state().c_str(), 1);
        setenv("QUORVEX_BENCH_PROBE_FD", std::to_string(probe[1]).c_str(), 1);
        setenv("LD_PRELOAD", QUORVEX_STARTUP_PROBE, 1);
        _exit(bench::runProgram({desktopProgram}));
    }
    close(probe[1]);
    Startup s;
    if (pid < 0) {
        close(probe[0]);
        return s;
    }
    std::string line;
    pollfd wait{probe[0], POLLIN, 0};
    char buffer[256];
    // The descriptor closes when the program ends; a minute of silence ends it.
    bool ended = false;
    while (!ended && poll(&wait, 1, 60000) > 0) {
        const ssize_t n = read(probe[0], buffer, sizeof buffer);
        if (n > 0)
            line.append(buffer, std::size_t(n));
        else
            ended = true;
    }
    close(probe[0]);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    s.totalCpuMs = bench::ms(usage.ru_utime) + bench::ms(usage.ru_stime);
    long long shownNs = 0, cpuUs = 0;
    int withOperator = 0;
    if (std::sscanf(line.c_str(), "%lld %lld %d", &shownNs, &cpuUs, &withOperator) == 3) {
        const long long beginNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count();
        s.shownMs = double(shownNs - beginNs) / 1e6;
        s.shownCpuMs = double(cpuUs) / 1e3;
        s.operatorShown = withOperator == 1;
    }
    return s;
}

double medianOf(const std::vector<Startup>& runs, double Startup::*field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    return bench::median(v);
}

void line(const char* what, double ours, double anchor, const char* bound) {
    std::printf("  %-22s %9.2f ms  against %9.2f ms  ratio %.2f%s\n", what, ours, anchor,
                anchor > 0 ? ours / anchor : 0.0, bound);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 15;
    if (argc > 2) desktopProgram = argv[2];
    const fs::path root = fs::temp_directory_path() / ("quorvex-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(root);

    bench::ReferencePeer peer = bench::ReferencePeer::start((root / "reqsys").string());
    if (!peer.running()) {
        std::fprintf(stderr, "the reference request system did not start\n");
        return 1;
    }
    setenv("QUORVEX_REQUEST_SYSTEM", peer.requestSystem.c_str(), 1);
    setenv("QUORVEX_AUTH_SERVER", peer.authServer.c_str(), 1);
    setenv("QUORVEX_TLS_CA_FILE", peer.caFile.c_str(), 1);
    setenv("no_proxy", "*", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // One software token in the Rutoken flavour; no other maker's library.
    const fs::path tokens = root / "tokens";
    fs::create_directories(tokens);
    bench::capture(std::string(QUORVEX_TOKENCTL_PATH) + " --dir '" + tokens.string() +
                   "' create --family rutoken --name bench >/dev/null");
    setenv("QUORVEX_SOFTTOKEN_DIR", tokens.c_str(), 1);
    setenv("QUORVEX_PKCS11_RUTOKEN", QUORVEX_SOFTTOKEN_PATH, 1);
    setenv("QUORVEX_PKCS11_JACARTA", "", 1);
    setenv("QUORVEX_PKCS11_ESMART", "", 1);

    // The national roots in a trusted store of the benchmark's own.
    const fs::path roots = root / "roots";
    fs::create_directories(roots);
    setenv("QUORVEX_ROOT_STORE", roots.c_str(), 1);
    bench::capture(std::string(QUORVEX_CLI_PATH) + " check --yes >/dev/null 2>&1");

    // Both homes hold the operator's certificate and key; only one remembers it.
    const fs::path certificateFile = root / "operator.pem", keyFile = root / "operator.key";
    peer.admin("new-operator --cert-out '" + certificateFile.string() + "' --key-out '" + keyFile.string() +
               "' --agent-mode yes --client-allowed yes");
    const auto certificate = quorvex::Certificate::fromFile(certificateFile);
    const auto thumbprint = quorvex::certificateThumbprint(certificate.get());
    if (!certificate || !thumbprint) {
        std::fprintf(stderr, "no operator certificate from the reference request system\n");
        return 1;
    }
    const Home with{root / "with"}, without{root / "without"};
    for (const Home* home : {&with, &without}) {
        fs::create_directories(home->config());
        fs::create_directories(home->state());
        quorvex::PersonalStore store(home->data() / "quorvex" / "my");
        if (store.add(*certificate, readFile(keyFile)) != quorvex::PersonalStore::ImportResult::Imported) {
            std::fprintf(stderr, "the operator certificate did not go into the personal store\n");
            return 1;
        }
    }
    // QSettings takes its folder from the environment once per process.
    setenv("XDG_CONFIG_HOME", with.config().c_str(), 1);
    {
        quorvex::gui::QtOperatorSettingsStore settings;
        settings.setAgentCertificate(std::string(thumbprint->begin(), thumbprint->end()));
        settings.setBlockCarrier(0);
    }

    // One warm-up of each; a probe that never saw the main window (or saw no
    // operator certificate where one is kept) would only time out every round.
    const Startup warmWith = startOnce(with), warmWithout = startOnce(without);
    if (warmWith.shownMs < 0 || warmWithout.shownMs < 0 || !warmWith.operatorShown ||
        warmWithout.operatorShown) {
        std::fprintf(stderr, "the main window was not shown as expected (with: %s, without: %s)\n",
                     warmWith.shownMs < 0     ? "not shown"
                     : warmWith.operatorShown ? "operator"
                                              : "no operator",
                     warmWithout.shownMs < 0     ? "not shown"
                     : warmWithout.operatorShown ? "operator"
                                                 : "no operator");
        peer.stop();
        fs::remove_all(root);
        return 1;
    }
    std::vector<Startup> ours, anchor;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(startOnce(with));
        anchor.push_back(startOnce(without));
    }
    int failed = 0, operatorMissing = 0, operatorUnexpected = 0;
    for (const auto& r : ours) {
        failed += r.shownMs < 0 || r.exitCode != 0;
        operatorMissing += !r.operatorShown;
    }
    for (const auto& r : anchor) {
        failed += r.shownMs < 0 || r.exitCode != 0;
        operatorUnexpected += r.operatorShown;
    }

    std::printf(
        "desktop start-up to the main window, with a saved operator certificate against without one:\n"
        "  %d interleaved rounds, medians\n",
        rounds);
    line("wall, to main window", medianOf(ours, &Startup::shownMs), medianOf(anchor, &Startup::shownMs),
         " (bound 1.50)");
    line("cpu, to main window", medianOf(ours, &Startup::shownCpuMs), medianOf(anchor, &Startup::shownCpuMs),
         "");
    line("cpu, whole process", medianOf(ours, &Startup::totalCpuMs), medianOf(anchor, &Startup::totalCpuMs),
         "");
    std::printf("  failed start-ups: %d; operator certificate not shown with it: %d, shown without it: %d\n",
                failed, operatorMissing, operatorUnexpected);
    peer.stop();
    fs::remove_all(root);
    return failed || operatorMissing || operatorUnexpected ? 1 : 0;
}
