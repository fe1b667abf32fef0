#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PrivateFolder.h"
#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"

namespace quorvex {

class Interaction;

// The largest file the store reads back, certificate or key; import refuses larger.
inline constexpr std::int64_t kMaxStoreFileSize = std::int64_t{1} << 20;

// The current user's personal certificate store ("MY"): a private directory
// holding, per certificate, "<THUMBPRINT>.cer" (PEM) and, when its key is
// kept, "<THUMBPRINT>.key" (PKCS #8 PEM, optionally encrypted). A certificate
// has key-provider information exactly when its key file is present and
// loads: a plain key must match the certificate; an encrypted one is checked
// against it when imported and only parsed afterwards, since its password is
// asked only when the key is used.
class PersonalStore {
public:
    // QUORVEX_PERSONAL_STORE when set; else $XDG_DATA_HOME/quorvex/my, with
    // ~/.local/share as the XDG default.
    static std::filesystem::path defaultLocation();

    explicit PersonalStore(std::filesystem::path directory = defaultLocation());

    const std::filesystem::path& directory() const { return directory_; }

    // Why the store's folder may not be used, or nothing when it may (or
    // does not exist yet). The folder and every folder above it up to the
    // user's data or home folder must be the user's (a parent may be root's)
    // and writable by no one else: otherwise another user could slip in a
    // certificate or a key, or swap a file for a link to one of theirs.
    // Files in it are opened without following links.
    std::optional<FolderRefusal> folderProblem() const;

    // Every certificate of the store, ordered by thumbprint. An unreadable
    // or missing directory, or one with a folder problem, is an empty store.
    std::vector<CertificatePtr> certificates() const;

    // The certificate with that SHA-1 thumbprint, or nullptr.
    [[nodiscard]] CertificatePtr findByThumbprint(const Thumbprint& thumbprint) const;

    enum class ImportResult {
        Imported,
        KeyUnreadable,     // the key text is not a private key, or its password was wrong
        KeyMismatch,       // the key does not belong to the certificate
        Cancelled,         // a password prompt was cancelled
        PasswordMismatch,  // the new password and its repetition differ
        WriteFailed,       // the store directory cannot be created or written
        FolderNotPrivate,  // the store directory has a folder problem (others could change it, or not a
                           // folder)
        TooLarge,          // the certificate or key would not fit a store file (listing could not read it)
        KeyTooCostly,      // the key's password derivation demands more than kMaxKeyDerivationRounds
    };

    // Adds a certificate and, when given, its private key (PEM: PKCS #8 plain
    // or encrypted, or a traditional key; an encrypted key's password is
    // asked through `ui` to check that it fits). A plain key is stored as
    // plain PKCS #8, an encrypted one as given. An existing entry with the
    // same thumbprint is replaced; without a key, a kept key stays. With
    // `protectPlainKey`, a plain key is stored encrypted (AES-256-CBC, PBKDF2)
    // under a new password asked twice through `ui`.
    [[nodiscard]] ImportResult add(const Certificate& certificate, std::optional<std::string_view> keyPem,
                                   Interaction* ui = nullptr, bool protectPlainKey = false);

    // Removes a certificate and its key; false when it was not there.
    [[nodiscard]] bool remove(const Thumbprint& thumbprint);

private:
    CertificatePtr load(const PrivateFolder& folder, const std::string& certificateName) const;
    std::optional<PrivateFolder> usableFolder() const;

    std::filesystem::path directory_;
    std::filesystem::path root_;  // the data or home folder the checks start from; empty for the folder alone
};

// The message for a store folder that may not be used, naming the folder at
// fault and why; empty for a usable or absent one.
std::string storeFolderMessage(const PersonalStore& store);

// A private key file's text as `PersonalStore::add` takes it: PEM as it is;
// DER PKCS #8, plain or encrypted, armoured as PEM. Nothing for other bytes.
[[nodiscard]] std::optional<std::string> privateKeyPemFromFile(std::string_view bytes);

// Russian text for an import result, for the front ends.
std::string importResultText(PersonalStore::ImportResult result);
// The same, naming the rounds a too costly key demands when its text is given.
std::string importResultMessage(PersonalStore::ImportResult result, std::optional<std::string_view> keyPem);

}  // namespace quorvex
