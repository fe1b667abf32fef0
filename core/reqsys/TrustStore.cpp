#include "reqsys/TrustStore.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "reqsys/CurlFailure.h"

namespace quorvex {
namespace {

// What the loaded store was made from; another key means loading again.
struct StoreKey {
    std::string bundle, folder, extraFile;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const StoreKey& o) const {
        return bundle == o.bundle && folder == o.folder && extraFile == o.extraFile && device == o.device &&
               inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct Cache {
    std::mutex mutex;
    std::optional<StoreKey> key;
    SharedX509Store store;
    int generation = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

std::atomic<int> loadCount{0};

// A folder of certificates named by subject hash ("<hash>.<n>", made by
// update-ca-certificates or c_rehash).
bool hashedFolder(const std::string& folder) {
    if (folder.empty()) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool hashed = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() >= 10 && name[8] == '.' &&
            name.substr(0, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
            hashed = true;
            break;
        }
    }
    ::closedir(dir);
    return hashed;
}

SharedX509Store load(const StoreKey& key) {
    SharedX509Store store(X509_STORE_new());
    if (!store) return nullptr;
    ++loadCount;
    // Failed verifications say which certificate the server sent.
    recordPeersOf(store.get());
    // Anchors are looked up by the issuer's hash in the system's folder when a
    // chain needs them: a handful of small files instead of the whole bundle,
    // which costs more than the rest of a call. The bundle is read only on a
    // system without a hashed folder. Neither present leaves only the added
    // anchors, as libcurl does.
    const std::string folder = key.folder.empty() ? X509_get_default_cert_dir() : key.folder;
    if (hashedFolder(folder))
        X509_STORE_load_path(store.get(), folder.c_str());
    else if (!key.bundle.empty())
        X509_STORE_load_file(store.get(), key.bundle.c_str());
    const bool extraRead = key.extraFile.empty() || addPemFile(store.get(), key.extraFile);
    ERR_clear_error();
    return extraRead ? std::move(store) : nullptr;
}

}  // namespace

bool addPemFile(X509_STORE* store, const std::string& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return false;
    while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
        X509_STORE_add_cert(store, cert.get());  // the store takes its own reference
    return true;
}

SharedX509Store TrustStore::acquire(const char* bundle, const char* folder, int* generation) {
    StoreKey key;
    key.bundle = bundle ? bundle : "";
    key.folder = folder ? folder : "";
    if (const char* extra = std::getenv("QUORVEX_TLS_CA_FILE"); extra && *extra) {
        key.extraFile = extra;
        struct stat st {};
        if (::stat(extra, &st) != 0) return nullptr;
        key.device = st.st_dev;
        key.inode = st.st_ino;
        key.size = st.st_size;
        key.modified = st.st_mtim;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.key || !(*c.key == key)) {
        SharedX509Store fresh = load(key);
        if (!fresh) return nullptr;
        c.store = std::move(fresh);
        c.key = key;
        c.generation = loadCount.load();
    }
    if (generation) *generation = c.generation;
    X509_STORE_up_ref(c.store.get());
    return SharedX509Store(c.store.get());
}

int TrustStore::loads() {
    return loadCount.load();
}

}  // namespace quorvex
