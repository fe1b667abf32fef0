// Signing through the software token against the GOST engine alone (the
// anchor): the token's overhead per signature of a request-sized text.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "crypto/GostEngine.h"
#include "token/PKCSConnector.h"
#include "token/Pkcs11Gost.h"
#include "token/TokenObjects.h"

namespace {

using namespace quorvex;

// Both runners sign the same 1500 bytes, so the two measurements differ only in the signing path.
const std::string kData(1500, 'r');  // about a certificate request's size

// Makes a fresh token folder, creates a token in it with the control tool, loads the library,
// opens a read-write session on slot 0, logs in and generates a key pair. Any failing step aborts.
struct SoftToken {
    SoftToken() {
        char pattern[] = "/tmp/quorvex-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place. The resulting folder is removed by the destructor.
        root = ::mkdtemp(pattern);
        ::setenv("QUORVEX_SOFTTOKEN_DIR", root.c_str(), 1);
        const std::string create =
            std::string(QUORVEX_TOKENCTL_PATH) + " --dir " + root + " create --family rutoken >/dev/null";
        if (std::system(create.c_str()) != 0) std::abort();
        connector = std::make_unique<PKCSConnector>(QUORVEX_SOFTTOKEN_PATH, TokenFamily::Rutoken);
        if (!connector->load()) std::abort();
        // A benchmark of failing calls would measure nothing.
        if (connector->call(&CK_FUNCTION_LIST::C_OpenSession, CK_SLOT_ID{0},
                            CK_FLAGS(CKF_SERIAL_SESSION | CKF_RW_SESSION), nullptr, nullptr,
                            &session) != CKR_OK)
            std::abort();
        // Held in a std::string because C_Login takes a non-const byte pointer.
        std::string pin = "24681357";
        if (connector->call(&CK_FUNCTION_LIST::C_Login, session, CK_USER_TYPE(CKU_USER),
                            reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), CK_ULONG(pin.size())) != CKR_OK)
            std::abort();
        // Only the private key handle is kept; sign() needs nothing else.
        auto keys = generateKeyPair(*connector, kGost2012_256, session, "bench", "bench");
        if (!keys) std::abort();
        privateKey = keys->privateKey;
    }
    // The library is unloaded before the folder it used is removed.
    ~SoftToken() {
        connector->unload();
        std::filesystem::remove_all(root);
    }
    // Every signature calls C_SignInit and then C_Sign, so each measurement includes setting up
    // the operation. data is a copy because C_Sign takes a non-const pointer. 64 bytes fits a GOST
    // R 34.10-2012 256-bit signature.
    void sign() {
        CK_MECHANISM mechanism{pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_256, nullptr, 0};
        unsigned char signature[64];
        CK_ULONG length = sizeof signature;
        std::string data = kData;
        if (connector->call(&CK_FUNCTION_LIST::C_SignInit, session, &mechanism, privateKey) != CKR_OK ||
            connector->call(&CK_FUNCTION_LIST::C_Sign, session, reinterpret_cast<CK_BYTE_PTR>(data.data()),
                            CK_ULONG(data.size()), signature, &length) != CKR_OK)
            std::abort();
    }
    std::string root;
    std::unique_ptr<PKCSConnector> connector;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE privateKey = 0;
};

// Generates a 256-bit GOST 2012 key through the engine with parameter set A. The return codes are
// not checked.
struct EngineKey {
    EngineKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, gostEngine());
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_ctrl_str(ctx, "paramset", "A");
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~EngineKey() { EVP_PKEY_free(key); }
    // A new digest context for each signature, so context setup is counted here too, as C_SignInit
    // is counted for the token.
    void sign() {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSignInit(md, nullptr, EVP_get_digestbyname("md_gost12_256"), gostEngine(), key);
        EVP_DigestSign(md, signature, &length, reinterpret_cast<const unsigned char*>(kData.data()),
                       kData.size());
        EVP_MD_CTX_free(md);
    }
    EVP_PKEY* key = nullptr;
};

// Function-local statics, built on first use, so setup falls inside the first benchmark that calls
// them. main's ratio loops reuse the same instances.
SoftToken& token() {
    static SoftToken t;
    return t;
}
EngineKey& engine() {
    static EngineKey k;
    return k;
}

void BM_EngineSign(benchmark::State& state) {
    for (auto _ : state) engine().sign();
}
BENCHMARK(BM_EngineSign);

void BM_SoftTokenSign(benchmark::State& state) {
    for (auto _ : state) token().sign();
}
BENCHMARK(BM_SoftTokenSign);

template <class F>
double secondsPer(F f, int n) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    // The mean wall time of n calls on the steady clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Runs after the benchmarks, so both statics already exist. Example: 0.30 ms per token
    // signature against 0.20 ms per engine signature prints 1.50.
    const double anchor = secondsPer([] { engine().sign(); }, 200);
    const double tokenTime = secondsPer([] { token().sign(); }, 200);
    std::printf("software token signature / engine signature: %.2f\n", tokenTime / anchor);
    benchmark::Shutdown();
    return 0;
}
