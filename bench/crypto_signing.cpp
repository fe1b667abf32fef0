// Cost of the operator's signatures and of the certificate store look-ups.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "crypto/GostEngine.h"
#include "crypto/HashSignature.h"
#include "crypto/NationalRoots.h"
#include "crypto/OperatorRequestSignature.h"
#include "crypto/PersonalStore.h"

namespace {

using namespace quorvex;

// A certificate paired with its private key as unencrypted PKCS#8 PEM, which is the form
// PersonalStore::add takes.
struct Made {
    std::shared_ptr<Certificate> certificate;
    std::string keyPem;
};

// A self-signed certificate with a fresh key of the given NID and digest.
Made makeCertificate(int nid, const char* digest, long serial) {
    gostEngine();
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(nid, nullptr));
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_CTX_ctrl_str(context.get(), "paramset", "A");
    EVP_PKEY_keygen(context.get(), &raw);
    EvpPkeyPtr key(raw);
    X509Ptr x509(X509_new());
    // The version field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    // The certificate is valid from now for 86400 seconds, one day.
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x509.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    // The issuer is the subject, so signing with the certificate's own key below makes it
    // self-signed.
    X509_set_issuer_name(x509.get(), X509_get_subject_name(x509.get()));
    X509_set_pubkey(x509.get(), key.get());
    X509_sign(x509.get(), key.get(), EVP_get_digestbyname(digest));
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // A memory BIO's buffer is not null-terminated, so the string is built from the returned
    // pointer and length.
    long length = BIO_get_mem_data(bio.get(), &data);
    return {Certificate::fromX509(x509.get()), std::string(data, static_cast<std::size_t>(length))};
}

class TempStore {
public:
    TempStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer; each
        // TempStore gets a fresh folder, which the destructor removes with everything in it.
        path = mkdtemp(pattern.data());
    }
    ~TempStore() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Stores a fresh serial-1 certificate and key under dir and reads it back by thumbprint, so the
// benchmarks sign with the certificate the store returns. The result is null when the import does
// not report Imported.
CertificatePtr storedOperator(TempStore& dir, int nid, const char* digest) {
    PersonalStore store(dir.path / "my");
    Made made = makeCertificate(nid, digest, 1);
    if (store.add(*made.certificate, made.keyPem) != PersonalStore::ImportResult::Imported) return nullptr;
    return store.findByThumbprint(thumbprintOfDer(made.certificate->der()));
}

void BM_SignHash(benchmark::State& state) {
    TempStore dir;
    // An argument of 512 picks the 512-bit GOST 2012 key and digest, and any other value picks the
    // 256-bit ones. The hash buffer is 64 or 32 bytes to match the digest size.
    bool wide = state.range(0) == 512;
    auto certificate = storedOperator(dir, wide ? NID_id_GostR3410_2012_512 : NID_id_GostR3410_2012_256,
                                      wide ? "md_gost12_512" : "md_gost12_256");
    if (!certificate) return state.SkipWithError("the operator certificate could not be stored");
    std::string hash(wide ? 64 : 32, '\x5A');
    for (auto _ : state) {
        auto signature = signHashWithCertificateKey(
            certificate.get(), reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
        benchmark::DoNotOptimize(signature);
    }
}
BENCHMARK(BM_SignHash)->Arg(256)->Arg(512);

void BM_SignRequestAsOperator(benchmark::State& state) {
    TempStore dir;
    auto certificate = storedOperator(dir, NID_id_GostR3410_2012_256, "md_gost12_256");
    if (!certificate) return state.SkipWithError("the operator certificate could not be stored");
    std::string request(static_cast<std::size_t>(state.range(0)), 'R');
    for (auto _ : state) {
        auto signedText = signRequestAsOperator(
            certificate.get(), reinterpret_cast<const unsigned char*>(request.data()), request.size());
        benchmark::DoNotOptimize(signedText);
    }
    // Throughput is the request length times the iteration count; for example, 1024-byte requests
    // over 1000 iterations count as 1,024,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SignRequestAsOperator)->Arg(1 << 10)->Arg(1 << 16);

// Start-up finds the operator certificate by thumbprint among the user's certificates.
void BM_PersonalStoreFind(benchmark::State& state) {
    TempStore dir;
    PersonalStore store(dir.path / "my");
    Thumbprint last{};
    // Each certificate gets its own serial, starting at 1. The thumbprint of the last one added is
    // the one searched, so with Arg(50) the look-up targets the 50th certificate stored.
    for (long i = 0; i < state.range(0); ++i) {
        Made made = makeCertificate(NID_id_GostR3410_2012_256, "md_gost12_256", i + 1);
        if (store.add(*made.certificate, made.keyPem) != PersonalStore::ImportResult::Imported)
            return state.SkipWithError("a certificate could not be stored");
        last = thumbprintOfDer(made.certificate->der());
    }
    for (auto _ : state) benchmark::DoNotOptimize(store.findByThumbprint(last));
}
BENCHMARK(BM_PersonalStoreFind)->Arg(1)->Arg(50);

// The start-up root check over the system's trusted certificates.
void BM_MachineRootLookup(benchmark::State& state) {
    MachineRootStore store("/usr/local/share/ca-certificates", "/etc/ssl/certs", false);
    // The store is built once, outside the timed loop, so only contains is measured.
    for (auto _ : state) benchmark::DoNotOptimize(store.contains(nationalRoot2012()));
}
BENCHMARK(BM_MachineRootLookup);

}  // namespace

// Supplies main, which runs every registered benchmark with each of its arguments.
BENCHMARK_MAIN();
