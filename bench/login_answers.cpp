// The readers of the authorization server's answers on the largest answer the
// login reads (32,767 bytes), with the value at the far end: each is one scan.
#include <benchmark/benchmark.h>

#include <string>

#include "operator/AuthorizationLogin.h"

namespace {

std::string padded(const std::string& tail) {
    std::string text(32767 - tail.size(), 'x');
    return text + tail;
}

void BM_LoginRequestId(benchmark::State& state) {
    const std::string text = padded("/login/request/abc123");
    for (auto _ : state) benchmark::DoNotOptimize(quorvex::loginRequestIdFromAnswer(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoginRequestId);

void BM_UserId(benchmark::State& state) {
    // A JSON list whose first user carries a long name before its id: the
    // whole answer is parsed.
    const std::string head = R"([{"name":")", tail = R"(","id":"user-1"}])";
    const std::string text = head + std::string(32767 - head.size() - tail.size(), 'x') + tail;
    for (auto _ : state) benchmark::DoNotOptimize(quorvex::userIdFromAnswer(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_UserId);

void BM_AuthToken(benchmark::State& state) {
    const std::string text = padded("auth_token=tok-XYZ&expires=3600");
    for (auto _ : state) benchmark::DoNotOptimize(quorvex::authTokenFromAnswer(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_AuthToken);

}  // namespace

BENCHMARK_MAIN();
