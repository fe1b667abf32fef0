/*
 * Holds the two national root certificates compiled into the program, with their stored
 * thumbprints, and the machine root store that checks and extends trust in them. contains looks
 * for a root's thumbprint in the subject-hash links of the trusted directory, then in the file
 * that install writes. install writes the certificate as PEM into the install directory by an
 * atomic replace. When the store asks for it, install then runs update-ca-certificates so the
 * system links the certificate into the trusted directory.
 */
#include "crypto/NationalRoots.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "common/InputFile.h"
#include "common/OpenSslPtr.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/Base64.h"
#include "common/EmbeddedResources.h"
#include "crypto/AtomicFile.h"
#include "crypto/Certificate.h"
#include "crypto/CryptoErrors.h"

// Passed to posix_spawnp, so the helper inherits this process's environment.
extern char** environ;

namespace quorvex {

namespace {

constexpr Thumbprint kRoot2001Thumbprint = {0x8C, 0xAE, 0x88, 0xBB, 0xFD, 0x40, 0x4A, 0x7A, 0x53, 0x63,
                                            0x08, 0x64, 0xF9, 0x03, 0x36, 0x06, 0xE1, 0xDC, 0x45, 0xE2};
constexpr Thumbprint kRoot2012Thumbprint = {0x4B, 0xC6, 0xDC, 0x14, 0xD9, 0x70, 0x10, 0xC4, 0x1A, 0x26,
                                            0xE0, 0x58, 0xAD, 0x85, 0x1F, 0x81, 0xC8, 0x42, 0x41, 0x5A};

// A resource that is not embedded yields an empty view rather than a failure.
std::string_view resourceText(std::string_view name) {
    return embeddedResource(name).value_or("");
}

// Trust files larger than this are not certificates or bundles of them.
constexpr std::uintmax_t kMaxTrustFileSize = 16u << 20;

// The cap is 16u << 20, that is 16,777,216 bytes.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    return readInputFile(path, kMaxTrustFileSize);
}

// Thumbprints of every certificate in a trust file: one DER certificate, or
// any number of PEM blocks (a bundle).
void collectThumbprints(std::string_view bytes, const Thumbprint& wanted, bool& found) {
    // Text without a PEM header is treated as one DER certificate. 0x30 is the SEQUENCE tag that a
    // DER certificate starts with. `found` is only ever set, never cleared, so the caller must
    // start it false.
    if (bytes.find("-----BEGIN") == std::string_view::npos) {
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x30 &&
            thumbprintOfDer(bytes) == wanted)
            found = true;
        return;
    }
    BioPtr bio = memoryBio(bytes.data(), bytes.size());
    // The loop stops at the first match, or when PEM_read_bio finds no further block. Blocks other
    // than certificates, such as keys, are read and skipped.
    while (!found) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
        // Ownership is taken at once, so every block's buffers are freed on each pass of the loop.
        const OpenSslBytesPtr<char> nameOwner(name), headerOwner(header);
        const OpenSslBytesPtr<unsigned char> dataOwner(data);
        if (std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0) {
            if (thumbprintOfDer(std::string_view(reinterpret_cast<const char*>(data),
                                                 static_cast<std::size_t>(length))) == wanted)
                found = true;
        }
    }
    // Reading past the last block leaves an error in OpenSSL's queue; it is cleared here so it
    // does not show up in later error reports.
    ERR_clear_error();
}

// More certificates with one subject hash than this are not a trust directory.
constexpr int kMaxHashCollisions = 64;

// The name depends only on the thumbprint, so installing the same certificate again replaces its
// file.
std::string installedFileName(const Thumbprint& thumbprint) {
    return "quorvex-" + thumbprintHex(thumbprint) + ".crt";
}

// The name stem of the root's links in a hashed directory: the subject name
// hash of `openssl rehash` and update-ca-certificates, eight hex digits.
std::optional<std::string> subjectHashName(const NationalRoot& root) {
    auto der = decodeBase64Text(root.base64);
    if (!der) return std::nullopt;
    auto certificate = Certificate::fromDer(*der);
    if (!certificate) return std::nullopt;
    int ok = 0;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(certificate->x509()), nullptr, nullptr, &ok);
    if (!ok) return std::nullopt;
    char text[9];
    // The hash is masked to 32 bits, so the result is always eight digits; a hash of 0x1a2b gives
    // "00001a2b".
    std::snprintf(text, sizeof text, "%08lx", hash & 0xffffffffUL);
    return std::string(text);
}

// A refused write: lack of rights in the number the start-up sequence knows,
// anything else as the system gave it.
ErrorCode writeRefused(int error) {
    // EACCES and EPERM both map to kAccessDenied, which isAccessDenied recognises. An error of 0
    // carries no system cause and becomes kFailure.
    if (error == EACCES || error == EPERM) return cryptoError(crypto_error::kAccessDenied);
    return error ? systemError(error) : cryptoError(crypto_error::kFailure);
}

// Runs update-ca-certificates quietly; true when it succeeded.
bool refreshSystemTrust() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The helper starts with no signal blocked, whatever this process blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The empty mask takes effect only because POSIX_SPAWN_SETSIGMASK is set on the next line.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char program[] = "update-ca-certificates";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program, and the helper's standard output and error go to
    // /dev/null.
    int rc = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // The wait is repeated when a signal interrupts it; a helper killed by a signal counts as
    // failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> pemOf(const Certificate& certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate.x509()) != 1) return std::nullopt;
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the string is built from the length returned
    // here.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

const NationalRoot& nationalRoot2001() {
    static const NationalRoot root{"gost2001", resourceText("crypto/resources/root-gost2001.b64"),
                                   kRoot2001Thumbprint};
    return root;
}

const NationalRoot& nationalRoot2012() {
    static const NationalRoot root{"gost2012", resourceText("crypto/resources/root-gost2012.b64"),
                                   kRoot2012Thumbprint};
    return root;
}

MachineRootStore::MachineRootStore(std::filesystem::path installDirectory,
                                   std::filesystem::path trustedDirectory, bool refreshSystemTrust)
    : installDirectory_(std::move(installDirectory)),
      trustedDirectory_(std::move(trustedDirectory)),
      refreshSystemTrust_(refreshSystemTrust) {}

// An empty QUORVEX_ROOT_STORE counts as unset.
MachineRootStore MachineRootStore::machine() {
    if (const char* dir = std::getenv("QUORVEX_ROOT_STORE"); dir && *dir)
        return MachineRootStore(dir, dir, false);
    return MachineRootStore("/usr/local/share/ca-certificates", "/etc/ssl/certs", true);
}

bool MachineRootStore::opens() const {
    DIR* dir = opendir(trustedDirectory_.c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

bool MachineRootStore::contains(const NationalRoot& root) const {
    bool found = false;
    // probe reports whether a regular file exists at the path, even one it cannot read; only a
    // missing file ends the numbered scan.
    auto probe = [&](const std::filesystem::path& path) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        if (auto bytes = readSmallFile(path)) collectThumbprints(*bytes, root.thumbprint, found);
        return true;
    };
    // For a hash of "abcd1234", probing runs "abcd1234.0", "abcd1234.1" and so on, up to 64 files.
    // When the hash cannot be computed, only the installed file is tried.
    if (auto name = subjectHashName(root)) {
        // Links of one hash are numbered without gaps; the first missing number ends them.
        for (int n = 0; !found && n < kMaxHashCollisions; ++n)
            if (!probe(trustedDirectory_ / (*name + "." + std::to_string(n)))) break;
    }
    if (!found) probe(trustedDirectory_ / installedFileName(root.thumbprint));
    return found;
}

Status MachineRootStore::install(std::string_view text) const {
    const ErrorCode failure = cryptoError(crypto_error::kFailure);
    if (text.empty()) return failure;
    auto certificate = Certificate::fromBytes(text);
    if (!certificate) return failure;
    // The store must exist already; it is never created here.
    std::error_code ec;
    // A path that exists but is not a directory sets no error code, so it reports ENOENT.
    if (!std::filesystem::is_directory(installDirectory_, ec)) return writeRefused(ec ? ec.value() : ENOENT);
    auto pem = pemOf(*certificate);
    if (!pem) return failure;
    // The name comes from the thumbprint of the certificate as given. contains finds this file
    // only when that thumbprint equals the root's stored one.
    auto name = installedFileName(thumbprintOfDer(certificate->der()));
    if (auto written = writeFileAtomically(installDirectory_ / name, *pem, 0644); !written)
        return writeRefused(static_cast<int>(written.error().value));
    // A failed refresh returns kFailure even though the file has already been written.
    if (refreshSystemTrust_ && !refreshSystemTrust()) return failure;
    return {};
}

Status installRootCertificate(std::string_view text) {
    return MachineRootStore::machine().install(text);
}

bool isAccessDenied(const ErrorCode& error) {
    return error == cryptoError(crypto_error::kAccessDenied);
}

}  // namespace quorvex
