// "quorvex-cli describe" as a whole process against "curl --cacert" with the
// same CA file, both fetching the request description from the reference
// request system on loopback: what one call costs a fresh process, trust
// anchors included (the system's looked up by hash, the added file parsed).
#include <filesystem>
#include <string>

#include "Interleaved.h"
#include "ReferencePeer.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 21;
    const auto state =
        std::filesystem::temp_directory_path() / ("quorvex-bench-trust-" + std::to_string(getpid()));
    std::filesystem::create_directories(state);
    bench::ReferencePeer peer = bench::ReferencePeer::start(state.string());
    if (!peer.running()) {
        std::printf("the reference request system did not start\n");
        return 1;
    }
    const std::string marker = bench::firstLine(peer.admin("create-marker"));
    const std::string cli = std::string(QUORVEX_BINARY_DIR) + "/cli/quorvex-cli";
    setenv("QUORVEX_REQUEST_SYSTEM", peer.requestSystem.c_str(), 1);
    setenv("QUORVEX_TLS_CA_FILE", peer.caFile.c_str(), 1);
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    const std::string url = "https://" + peer.requestSystem + "/a/get_subject";

    auto c = bench::interleave(
        rounds,
        [&] {
            return bench::inChild([&] { return bench::runProgram({cli, "describe", "--marker", marker}); });
        },
        [&] {
            return bench::inChild([&] {
                return bench::runProgram({"curl", "-sS", "-f", "--cacert", peer.caFile, "-H",
                                          "X-Mutual-Passthru: enable", "-d", "marker=" + marker, "-o",
                                          "/dev/null", url});
            });
        });
    bool ok = true;
    for (const auto& s : c.ours) ok = ok && s.exitCode == 0;
    for (const auto& s : c.anchor) ok = ok && s.exitCode == 0;
    bench::report("quorvex-cli describe (whole process)", c, "curl --cacert", 1.5);
    peer.stop();
    std::filesystem::remove_all(state);
    std::filesystem::remove(state.string() + ".log");
    if (!ok) std::printf("  a run failed\n");
    return ok ? 0 : 1;
}
