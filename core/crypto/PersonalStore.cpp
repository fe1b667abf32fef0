/*
 * Keeps the user's personal certificate store as a folder of thumbprint-named PEM files, and turns
 * it into Certificate objects and import results. Every operation first opens the folder through
 * PrivateFolder from root_ down to directory_, so listing, lookup, import and removal all pass the
 * same ownership and permission checks. load is the one place a certificate is paired with its key
 * file. add checks and rewrites the key before the folder is opened, then writes the key before
 * the certificate. Free functions turn key files into PEM and import results into Russian messages
 * for the front ends.
 */
#include "crypto/PersonalStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include "common/InputBudgets.h"
#include "common/InputFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "crypto/CryptoErrors.h"
#include "crypto/GostEngine.h"
#include "ui/Interaction.h"

namespace quorvex {

namespace {

// A certificate's key file shares its stem: "<HEX>.cer" pairs with "<HEX>.key".
constexpr std::string_view kCertificateExtension = ".cer";
constexpr std::string_view kKeyExtension = ".key";
// Store files are read whole; anything larger is neither a key nor a
// certificate. Import refuses what listing could not read back.
constexpr std::uintmax_t kMaxFileSize = static_cast<std::uintmax_t>(kMaxStoreFileSize);

// HOME wins when set and non-empty; otherwise the password database entry for the real user id is
// used, and "/" is the last resort.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The folder the store's checks start from: the data or home folder it lies
// in, so that a parent another user could rename or fill is caught too. A
// store elsewhere (named by QUORVEX_PERSONAL_STORE) is checked by itself.
std::filesystem::path checkedRoot(const std::filesystem::path& directory) {
    // True when directory lies at or below an absolute base other than "/". For example,
    // /home/u/.local/share/quorvex/my against /home/u gives ".local/share/quorvex/my", which
    // holds; /tmp/s gives "../../tmp/s", which does not.
    const auto holds = [&](const std::filesystem::path& base) {
        if (!base.is_absolute() || base.lexically_normal() == "/") return false;
        const auto below = directory.lexically_normal().lexically_relative(base.lexically_normal());
        return !below.empty() && *below.begin() != "..";
    };
    // A relative or empty XDG_DATA_HOME is not absolute, so holds rejects it and the home folder
    // is tried next.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && holds(xdg)) return xdg;
    if (auto home = homeDirectory(); holds(home)) return home;
    // An empty root means PrivateFolder checks only the store folder itself.
    return {};
}

// An encrypted PKCS #8 key in PEM: parses as EncryptedPrivateKeyInfo.
bool isEncryptedPkcs8(std::string_view pem) {
    BioPtr bio = memoryBio(pem.data(), pem.size());
    // No password callback is given, so an encrypted PKCS #8 block is parsed as a structure but
    // never decrypted here.
    X509SigPtr info(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
    // A failed parse leaves entries on OpenSSL's error queue; clearing them keeps them out of
    // later error reports.
    ERR_clear_error();
    return info != nullptr;
}

std::optional<std::string> plainPkcs8Pem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // A null cipher writes the key as an unencrypted PKCS #8 "PRIVATE KEY" block, whatever format
    // it was read from.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    char* data = nullptr;
    // The text is copied out of the memory BIO before the BIO is freed at scope exit.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> encryptedPkcs8Pem(EVP_PKEY* key, const std::string& password) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The password's bytes and length are passed straight to the key encryption.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), password.data(),
                                              static_cast<int>(password.size()), nullptr, nullptr) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> certificatePem(const Certificate& certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Unlike the key writers, this one does not clear the error queue on failure.
    if (!bio || PEM_write_bio_X509(bio.get(), certificate.x509()) != 1) return std::nullopt;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

std::filesystem::path PersonalStore::defaultLocation() {
    // An explicit store folder takes precedence and is used as given, even when relative.
    if (const char* dir = std::getenv("QUORVEX_PERSONAL_STORE"); dir && *dir) return dir;
    std::filesystem::path data;
    // XDG requires an absolute path; a relative one is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        data = xdg;
    else
        data = homeDirectory() / ".local" / "share";
    // For example, with XDG_DATA_HOME unset and HOME=/home/u the result is
    // /home/u/.local/share/quorvex/my.
    return data / "quorvex" / "my";
}

// root_ is computed from directory_ after it is moved in, which the declaration order of the two
// members allows.
PersonalStore::PersonalStore(std::filesystem::path directory)
    : directory_(std::move(directory)), root_(checkedRoot(directory_)) {}

CertificatePtr PersonalStore::load(const PrivateFolder& folder, const std::string& certificateName) const {
    // Reads are capped at kMaxFileSize; anything other than the file's text (a refusal or error)
    // makes the certificate unloadable.
    auto bytes = folder.readFile(certificateName, kMaxFileSize);
    auto* text = std::get_if<std::string>(&bytes);
    if (!text) return nullptr;
    auto certificate = Certificate::fromBytes(*text);
    if (!certificate) return nullptr;
    const std::string keyName =
        std::filesystem::path(certificateName).replace_extension(kKeyExtension).string();
    auto key = folder.readFile(keyName, kMaxFileSize);
    if (auto* pem = std::get_if<std::string>(&key)) {
        const auto keyFile = directory_ / keyName;
        // An encrypted key cannot be opened without its password, so it is only recognised here
        // and marked as encrypted; its match was checked at import.
        if (isEncryptedPkcs8(*pem)) {
            certificate->setKeyProviderInfo(KeyProviderInfo{keyFile, true});
        } else {
            // A plain key is loaded with no interaction; a key that fails to load or does not
            // match leaves the certificate without key-provider information, but the certificate
            // is still returned.
            auto loaded = loadPrivateKeyPem(*pem, nullptr, "");
            if (loaded && X509_check_private_key(certificate->x509(), loaded->get()) == 1)
                certificate->setKeyProviderInfo(KeyProviderInfo{keyFile, false});
            ERR_clear_error();
        }
        // The key text is wiped from memory whether or not it was accepted.
        OPENSSL_cleanse(pem->data(), pem->size());
    }
    return certificate;
}

std::optional<FolderRefusal> PersonalStore::folderProblem() const {
    // false is passed here, where add passes true before writing.
    auto opened = PrivateFolder::open(root_, directory_, false);
    auto* refusal = std::get_if<FolderRefusal>(&opened);
    // No folder yet is an empty store, not a broken one.
    if (!refusal || (refusal->reason == FolderRefusal::Reason::System && refusal->error == ENOENT))
        return std::nullopt;
    return *refusal;
}

// Any refusal, including a missing folder, yields nothing, so callers treat it as an empty store.
std::optional<PrivateFolder> PersonalStore::usableFolder() const {
    auto opened = PrivateFolder::open(root_, directory_, false);
    if (auto* folder = std::get_if<PrivateFolder>(&opened)) return std::move(*folder);
    return std::nullopt;
}

std::string storeFolderMessage(const PersonalStore& store) {
    const auto problem = store.folderProblem();
    if (!problem) return {};
    // The message names the store folder, says it is not used, and adds the refusal's own
    // explanation.
    std::string text = "Личное хранилище сертификатов " + store.directory().string() + " не используется. " +
                       folderRefusalText(*problem);
    if (problem->reason == FolderRefusal::Reason::WritableByOthers)
        text += " Уберите у папки права записи для группы и остальных (chmod go-w).";
    return text;
}

std::vector<CertificatePtr> PersonalStore::certificates() const {
    const auto folder = usableFolder();
    if (!folder) return {};
    std::vector<std::string> names;
    for (auto& name : folder->entryNames()) {
        const std::filesystem::path path(name);
        // Only "<40 hex digits>.cer" names are listed; key files and anything else in the folder
        // are ignored.
        if (path.extension() == kCertificateExtension && parseThumbprintHex(path.stem().string()))
            names.push_back(std::move(name));
    }
    // Names are sorted as strings before loading, so the order does not depend on the directory's
    // listing order.
    std::sort(names.begin(), names.end());
    std::vector<CertificatePtr> out;
    for (const auto& name : names)
        if (auto certificate = load(*folder, name)) out.push_back(std::move(certificate));
    return out;
}

CertificatePtr PersonalStore::findByThumbprint(const Thumbprint& thumbprint) const {
    const auto folder = usableFolder();
    if (!folder) return nullptr;
    // The file name is built from the thumbprint's hex form plus ".cer".
    auto certificate = load(*folder, thumbprintHex(thumbprint) + std::string(kCertificateExtension));
    // The name is only an index: the content decides.
    if (!certificate || thumbprintOfDer(certificate->der()) != thumbprint) return nullptr;
    return certificate;
}

PersonalStore::ImportResult PersonalStore::add(const Certificate& certificate,
                                               std::optional<std::string_view> keyPem, Interaction* ui,
                                               bool protectPlainKey) {
    gostEngine();
    // The entry's file stem is the hex SHA-1 of the certificate's DER, so re-importing the same
    // certificate replaces its files.
    std::string base = thumbprintHex(thumbprintOfDer(certificate.der()));
    std::optional<std::string> keyText;
    if (keyPem) {
        bool encrypted = isEncryptedPrivateKeyPem(*keyPem);
        // An encrypted key that is not encrypted PKCS #8 (for example a traditional encrypted PEM)
        // is refused, because load recognises only encrypted PKCS #8 and could never pair it back.
        if (encrypted && !isEncryptedPkcs8(*keyPem)) return ImportResult::KeyUnreadable;
        if (keyPem->size() > kMaxFileSize) return ImportResult::TooLarge;
        // Judged before any password is asked: a key no one can open in reasonable time is not kept.
        if (privateKeyDerivationRounds(*keyPem).value_or(0) > kMaxKeyDerivationRounds)
            return ImportResult::KeyTooCostly;
        std::string prompt = "Введите пароль импортируемого закрытого ключа:";
        auto loaded = loadPrivateKeyPem(*keyPem, ui, prompt);
        if (!loaded) {
            const ErrorCode& error = loaded.error();
            // A cancelled prompt and a context that may not ask both count as Cancelled; any other
            // load error counts as KeyUnreadable.
            return error == cryptoError(crypto_error::kCancelledByUser) ||
                           error == cryptoError(crypto_error::kSilentContext)
                       ? ImportResult::Cancelled
                       : ImportResult::KeyUnreadable;
        }
        const EvpPkeyPtr& key = *loaded;
        if (X509_check_private_key(certificate.x509(), key.get()) != 1) {
            ERR_clear_error();
            return ImportResult::KeyMismatch;
        }
        // Encrypted input is stored byte for byte; plain input is re-encoded, so a traditional key
        // is stored as PKCS #8.
        if (encrypted) {
            keyText = std::string(*keyPem);
        } else if (protectPlainKey) {
            // Protecting a plain key needs a new password, so without an interaction the import is
            // cancelled.
            if (!ui) return ImportResult::Cancelled;
            auto password = ui->askPassword("Задайте пароль для закрытого ключа:");
            if (!password) return ImportResult::Cancelled;
            auto repeated = ui->askPassword("Повторите пароль:");
            if (!repeated) return ImportResult::Cancelled;
            // Both passwords are wiped before returning, whether or not they matched; the key is
            // encrypted only when they match.
            bool same = *password == *repeated;
            if (same) keyText = encryptedPkcs8Pem(key.get(), *password);
            OPENSSL_cleanse(password->data(), password->size());
            OPENSSL_cleanse(repeated->data(), repeated->size());
            if (!same) return ImportResult::PasswordMismatch;
        } else {
            keyText = plainPkcs8Pem(key.get());
        }
        // Reached only with a key given; nothing is written when the chosen encoding failed.
        if (!keyText) return ImportResult::KeyUnreadable;
    }
    auto pem = certificatePem(certificate);
    if (!pem) return ImportResult::WriteFailed;
    if (pem->size() > kMaxFileSize) return ImportResult::TooLarge;
    // The folder is opened, and may be created, only after every key check has passed, so a
    // refused import leaves the disk untouched.
    auto opened = PrivateFolder::open(root_, directory_, true);
    if (auto* refusal = std::get_if<FolderRefusal>(&opened))
        return refusal->reason == FolderRefusal::Reason::System ? ImportResult::WriteFailed
                                                                : ImportResult::FolderNotPrivate;
    const PrivateFolder& folder = std::get<PrivateFolder>(opened);
    // The key goes first, so a certificate never appears with a stale key.
    if (keyText) {
        // Mode 0600 keeps the key readable by the owner alone; the certificate below gets 0644.
        // replaceFile reports a refusal as a true value.
        const auto refused = folder.replaceFile(base + std::string(kKeyExtension), *keyText, 0600);
        // The key text is wiped before the result is checked, so it does not outlive a failed
        // write.
        OPENSSL_cleanse(keyText->data(), keyText->size());
        if (refused) return ImportResult::WriteFailed;
    }
    // Without a key, only the certificate is replaced, and an existing key file stays next to it.
    if (folder.replaceFile(base + std::string(kCertificateExtension), *pem, 0644))
        return ImportResult::WriteFailed;
    return ImportResult::Imported;
}

bool PersonalStore::remove(const Thumbprint& thumbprint) {
    const auto folder = usableFolder();
    if (!folder) return false;
    const std::string base = thumbprintHex(thumbprint);
    const std::string certificateName = base + std::string(kCertificateExtension);
    struct stat info {};
    // The certificate's presence is checked without following a link; only when it is present are
    // the files removed.
    if (::fstatat(folder->fd(), certificateName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const bool removed = !folder->removeFile(certificateName);
    // The key's removal result is ignored, since a certificate may have been kept without a key.
    static_cast<void>(folder->removeFile(base + std::string(kKeyExtension)));
    return removed;
}

std::optional<std::string> privateKeyPemFromFile(std::string_view bytes) {
    // Text containing a PEM header anywhere is returned unchanged, without parsing.
    if (bytes.find("-----BEGIN") != std::string_view::npos) return std::string(bytes);
    auto armoured = [](const auto* value, auto writer) -> std::optional<std::string> {
        BioPtr bio(BIO_new(BIO_s_mem()));
        if (!bio || writer(bio.get(), value) != 1) return std::nullopt;
        char* data = nullptr;
        long length = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(length));
    };
    // Each d2i call advances its input pointer, so in is reset to the start before each attempt.
    auto der = [&] { return reinterpret_cast<const unsigned char*>(bytes.data()); };
    const long length = static_cast<long>(bytes.size());
    const unsigned char* in = der();
    // Encrypted PKCS #8 is tried first; a parse counts only when it consumes every byte, so DER
    // with trailing data is refused.
    if (X509SigPtr encrypted{d2i_X509_SIG(nullptr, &in, length)}; encrypted && in == der() + length)
        return armoured(encrypted.get(), [](BIO* b, const X509_SIG* v) { return PEM_write_bio_PKCS8(b, v); });
    in = der();
    using InfoPtr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
    // Next, plain PKCS #8; any other DER key structure falls through to nothing.
    if (InfoPtr plain{d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, length)}; plain && in == der() + length)
        return armoured(plain.get(), [](BIO* b, const PKCS8_PRIV_KEY_INFO* v) {
            return PEM_write_bio_PKCS8_PRIV_KEY_INFO(b, v);
        });
    // Both failed parses leave errors queued; they are cleared before reporting nothing.
    ERR_clear_error();
    return std::nullopt;
}

std::string importResultMessage(PersonalStore::ImportResult result, std::optional<std::string_view> keyPem) {
    // The round count is read again from the key text so the message can name it; without the
    // text, the generic message is used.
    if (result == PersonalStore::ImportResult::KeyTooCostly && keyPem)
        if (const auto rounds = privateKeyDerivationRounds(*keyPem)) return keyDerivationRefusalText(*rounds);
    return importResultText(result);
}

std::string importResultText(PersonalStore::ImportResult result) {
    switch (result) {
        case PersonalStore::ImportResult::Imported:
            return "Сертификат добавлен в личное хранилище.";
        case PersonalStore::ImportResult::KeyUnreadable:
            return "Не удалось прочитать закрытый ключ (неверный формат или пароль).";
        case PersonalStore::ImportResult::KeyMismatch:
            return "Закрытый ключ не соответствует сертификату.";
        case PersonalStore::ImportResult::Cancelled:
            return "Ввод пароля отменен.";
        case PersonalStore::ImportResult::PasswordMismatch:
            return "Пароли не совпадают.";
        case PersonalStore::ImportResult::WriteFailed:
            return "Не удалось записать в личное хранилище сертификатов.";
        case PersonalStore::ImportResult::TooLarge:
            return "Сертификат или закрытый ключ больше допустимого размера личного хранилища (" +
                   byteSizeText(kMaxStoreFileSize) + ").";
        case PersonalStore::ImportResult::KeyTooCostly:
            return "Файл закрытого ключа требует больше допустимого числа итераций для проверки пароля (" +
                   countText(kMaxKeyDerivationRounds) + ").";
        case PersonalStore::ImportResult::FolderNotPrivate:
            return "Папка личного хранилища сертификатов принадлежит другому пользователю, доступна для "
                   "записи другим пользователям или не является папкой.";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

}  // namespace quorvex
