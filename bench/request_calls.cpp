// A command of 7 request-system calls against the reference request system,
// as a fresh process would make them: our transport (one trust store load,
// kept connection) against libcurl making the same calls with one handle and
// the same trust (its default CA bundle and folder plus the test CA).
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Interleaved.h"
#include "ReferencePeer.h"
#include "reqsys/Endpoints.h"
#include "reqsys/TrustStore.h"

namespace {

// The running reference server and the three values every timed run reads from it. main builds it
// once, before the measured rounds, so starting the server and creating the marker are never
// timed.
struct Peer {
    bench::ReferencePeer server;
    std::string host, caFile, marker;
};

// Starts the server in the given state folder, copies its request-system host and CA file, and
// creates a marker, keeping only the first line of the admin reply. main treats an empty host or
// an empty marker as a failed start.
Peer startPeer(const std::string& state) {
    Peer peer;
    peer.server = bench::ReferencePeer::start(state);
    peer.host = peer.server.requestSystem;
    peer.caFile = peer.server.caFile;
    peer.marker = bench::firstLine(peer.server.admin("create-marker"));
    return peer;
}

// get_version and get_subject (a POST with the marker field), alternating.
struct Call {
    quorvex::Endpoint endpoint;
    const char* path;
    bool post;
};
// Both runners walk this table in the same order, so they do the same work: five GETs and two
// POSTs. A failure code of 100 + i names the entry, e.g. the fifth call (i = 4) fails as 104.
constexpr Call kCalls[] = {
    {quorvex::Endpoint::GetVersion, "/a/get_version", false},
    {quorvex::Endpoint::GetSubject, "/a/get_subject", true},
    {quorvex::Endpoint::GetVersion, "/a/get_version", false},
    {quorvex::Endpoint::GetVersion, "/a/get_version", false},
    {quorvex::Endpoint::GetSubject, "/a/get_subject", true},
    {quorvex::Endpoint::GetVersion, "/a/get_version", false},
    {quorvex::Endpoint::GetVersion, "/a/get_version", false},
};

// Exit code: the number of trust store loads, or 100 + the failed call.
int ours(const Peer& peer) {
    // Every endpoint gets the marker field here; the table's path and post flag are read only by
    // the libcurl runner.
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        auto r = quorvex::callEndpoint(kCalls[i].endpoint, {{"marker", peer.marker}});
        // Stops at the first status other than 200, so no later call is made and the exit code
        // names the one that failed.
        if (r.status != 200) return 100 + static_cast<int>(i);
    }
    // On success the exit code is this process's trust store load count, which main prints against
    // a bound of 1.
    return quorvex::TrustStore::loads();
}

// libcurl's SSL context callback adds each certificate in the test CA PEM file to the store, on
// top of libcurl's default bundle and folder. PEM_read_bio_X509 returns null at the end of the
// file, which ends the loop. X509_STORE_add_cert takes its own reference, so each certificate is
// freed at once.
CURLcode addTestCa(CURL*, void* ctx, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx));
    BIO* bio = BIO_new_file(static_cast<const char*>(file), "r");
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    BIO_free(bio);
    return CURLE_OK;
}

// Reports every byte as consumed. libcurl ends a transfer with a write error when the callback
// returns less; the body itself is not needed.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One easy handle serves all seven calls, so libcurl can keep the connection and TLS session
// between them. Returns 0, or 100 + the index of the failed call.
int curlOneHandle(const Peer& peer) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = curl_easy_init();
    const std::string body = "marker=" + peer.marker;
    // The header list stays in use by the handle, so it is freed only after curl_easy_cleanup.
    curl_slist* headers = curl_slist_append(nullptr, "X-Mutual-Passthru: enable");
    int failed = 0;
    // The loop also ends as soon as a call fails.
    for (std::size_t i = 0; i < std::size(kCalls) && !failed; ++i) {
        const std::string url = "https://" + peer.host + kCalls[i].path;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addTestCa);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<char*>(peer.caFile.c_str()));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        // An empty proxy string turns off any proxy, including one named in the environment.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // POSTFIELDS makes the reused handle send a POST, and the handle keeps that setting, so
        // each GET sets HTTPGET to switch back. POSTFIELDS stores the pointer, not a copy; body
        // lives until the function returns.
        if (kCalls[i].post) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        long status = 0;
        // A transport error, a failed status query and a status other than 200 all count as
        // failure.
        if (curl_easy_perform(c) != CURLE_OK ||
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            failed = 100 + static_cast<int>(i);
    }
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    // 21 rounds unless argv[1] gives a number; std::stoi throws on text that is not one.
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 21;
    // The process id in the folder name keeps concurrent benchmark runs from sharing server state.
    const auto state =
        std::filesystem::temp_directory_path() / ("quorvex-bench-reqsys-" + std::to_string(getpid()));
    std::filesystem::create_directories(state);
    Peer peer = startPeer(state.string());
    if (peer.host.empty() || peer.marker.empty()) {
        std::fprintf(stderr, "the reference request system did not start\n");
        return 1;
    }
    // Set before any timed run, so every round sees the same server, CA file and proxy bypass.
    setenv("QUORVEX_REQUEST_SYSTEM", peer.host.c_str(), 1);
    setenv("QUORVEX_TLS_CA_FILE", peer.caFile.c_str(), 1);
    setenv("no_proxy", "*", 1);

    const auto c = bench::interleave(
        rounds, [&] { return bench::inChild([&] { return ours(peer); }); },
        [&] { return bench::inChild([&] { return curlOneHandle(peer); }); });
    bench::report("7 request-system calls in a fresh process", c, "libcurl, one handle", 1.5);
    // Only the last round's exit codes are printed: our load count, and curl's failure code (0
    // when all seven calls succeeded).
    std::printf("  trust store loads in our process: %d (bound 1); curl runs failed: %d\n",
                c.ours.back().exitCode, c.anchor.back().exitCode);
    // The server is stopped before its state folder is removed.
    peer.server.stop();
    std::filesystem::remove_all(state);
    return 0;
}
