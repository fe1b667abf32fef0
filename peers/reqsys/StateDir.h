#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Record.h"

namespace quorvex::reqsys {

// The server's state directory. Everything the server knows lives here, so a
// restart keeps it and the admin verbs can change it while the server runs.
// Files are replaced atomically (a fresh file, fsync, rename, fsync of the
// folder), and read-modify-write sequences hold an exclusive lock on the
// directory's lock file, which serialises threads and processes alike.
//
//   tls-ca.pem, tls-ca.key, tls-server.pem, tls-server.key   loopback TLS
//   issuing-ca.pem, issuing-ca.key                             GOST 2012 issuing CA
//   markers/<sha256 of marker>                                 one record per marker
//   sms/<sha256 of marker>                                     the latest SMS code
//   operators/<thumbprint>                                     operator accounts
//   tokens/<sha256 of token>                                   authorization tokens
//   faults/<endpoint>                                          injected faults
//   version, sms.log, requests.log, reqsys.log
class StateDir {
public:
    explicit StateDir(std::string root);

    const std::string& root() const { return root_; }
    std::string path(std::string_view relative) const;

    // Creates the directory and its subfolders (mode 0700).
    bool prepare(std::string* error = nullptr) const;

    std::optional<std::string> readFile(std::string_view relative) const;
    bool writeFileAtomically(std::string_view relative, std::string_view content) const;
    bool removeFile(std::string_view relative) const;
    bool appendLine(std::string_view relative, std::string_view line) const;
    std::vector<std::string> list(std::string_view folder) const;

    std::optional<Record> readRecord(std::string_view relative) const;
    bool writeRecord(std::string_view relative, const Record& record) const;

    // Runs fn while holding the state lock.
    template <typename F>
    auto locked(F&& fn) const {
        Lock lock(*this, ".lock");
        return fn();
    }

    // Runs fn while holding the lock that guards making the CAs, so two
    // processes starting at once cannot pair one's key with the other's
    // certificate. Independent of the state lock (issuing holds that one).
    template <typename F>
    auto lockedForCaCreation(F&& fn) const {
        Lock lock(*this, ".ca-lock");
        return fn();
    }

    // Folder-safe file name for any text (markers, tokens).
    static std::string keyFor(std::string_view text);

private:
    class Lock {
    public:
        Lock(const StateDir& dir, const char* name);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int fd_ = -1;
    };

    std::string root_;
};

// Random bytes from OpenSSL as upper-case hexadecimal or as a decimal code.
std::string randomHex(size_t bytes);
std::string randomDigits(size_t count);
std::string sha256Hex(std::string_view data);
std::string toHex(std::string_view bytes);

}  // namespace quorvex::reqsys
