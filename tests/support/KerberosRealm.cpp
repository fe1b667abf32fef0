/*
 * Sets up a private Kerberos realm for one test and runs its programs. The constructor checks that
 * the programs exist, makes a temporary folder, picks a loopback port and writes a client profile
 * and a KDC profile that both name it. It then creates the database with kdb5_util, starts krb5kdc
 * and polls until it accepts TCP on the port. Each failed step sets failure_ and returns early
 * with kdc_ still -1, so running() reports false. Later calls go through run(), which points
 * KRB5_CONFIG, KRB5_KDC_PROFILE and KRB5CCNAME into the folder. The destructor stops the KDC and
 * deletes the folder.
 */
#include "support/KerberosRealm.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"

namespace quorvex::test {
namespace {

// Looks only in these four folders, in this order, and returns the first executable match; PATH is
// not consulted. For example, "kinit" gives "/usr/bin/kinit" when /usr/sbin/kinit is absent and
// /usr/bin/kinit is executable.
std::optional<std::string> pathOf(const std::string& program) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
        const std::string candidate = folder + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Reads the whole file. A file that cannot be opened gives an empty string, so failure messages
// just lose that part.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The programs are checked in the listed order, so the name returned is the first absent one,
// which a test can report when it skips.
std::optional<std::string> KerberosRealm::missingProgram() {
    for (const char* program : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit", "kdestroy"})
        if (!pathOf(program)) return std::string(program);
    return std::nullopt;
}

KerberosRealm::KerberosRealm() {
    if (const auto missing = missingProgram()) {
        failure_ = *missing + " is not installed";
        return;
    }
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/quorvex-krb5-XXXXXX";
    if (!::mkdtemp(pattern)) {
        failure_ = "mkdtemp";
        return;
    }
    directory_ = pattern;
    port_ = freeLoopbackPort();
    // Both profiles below use this one address. The KDC listens on it, and clients are sent to it.
    const std::string kdc = "127.0.0.1:" + std::to_string(port_);
    // Clients speak TCP only (the readiness check below is a TCP connect) and
    // take host names as written: "localhost" stays localhost, with no DNS.
    std::ofstream(clientConfig()) << "[libdefaults]\n"
                                  << " default_realm = " << kName << "\n"
                                  << " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                  << " dns_canonicalize_hostname = false\n rdns = false\n"
                                  << " udp_preference_limit = 1\n"
                                  << "[realms]\n " << kName << " = {\n  kdc = " << kdc << "\n }\n"
                                  << "[domain_realm]\n localhost = " << kName << "\n";
    // Everything the KDC writes goes inside directory_: the database, stash, ACL and logs. This
    // lets a failed start quote kdc.log.
    std::ofstream(directory_ + "/kdc.conf")
        << "[kdcdefaults]\n"
        << " kdc_listen = " << kdc << "\n kdc_tcp_listen = " << kdc << "\n"
        << "[realms]\n " << kName << " = {\n"
        << "  database_name = " << directory_ << "/principal\n"
        << "  key_stash_file = " << directory_ << "/stash\n"
        << "  acl_file = " << directory_ << "/kadm5.acl\n }\n"
        << "[logging]\n"
        << " kdc = FILE:" << directory_ << "/kdc.log\n"
        << " admin_server = FILE:" << directory_ << "/kadmin.log\n"
        << " default = FILE:" << directory_ << "/krb5.log\n";
    // The database and stash named here as well: were the profile ever misread,
    // kdb5_util would otherwise create them in the system's KDC folders.
    if (!run("kdb5_util", {"-d", directory_ + "/principal", "-sf", directory_ + "/stash", "create", "-s",
                           "-r", kName, "-P", "quorvex-master-key"}))
        return;

    // krb5kdc's own output goes here, so a failed start can report it next to kdc.log.
    const std::string output = directory_ + "/kdc.out";
    // -n keeps krb5kdc in the foreground, so kdc_ is the KDC itself and waitpid below can see it
    // end. The environment points it at this realm's kdc.conf.
    kdc_ = startChild({{*pathOf("krb5kdc"), "-n", "-P", directory_ + "/kdc.pid"},
                       {"KRB5_CONFIG=" + clientConfig(), "KRB5_KDC_PROFILE=" + directory_ + "/kdc.conf"},
                       output,
                       {},
                       {}});
    // The KDC gets up to 30 seconds to accept a TCP connection, with a check every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A non-positive kdc_ means startChild gave no process. The loop is then skipped and the check
    // after it reports that.
    while (kdc_ > 0 && !acceptsOnLoopback(port_)) {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has ended, and that call also
        // reaps it.
        const bool ended = ::waitpid(kdc_, &status, WNOHANG) == kdc_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            // Only a KDC that is still running is stopped. One that has already ended was reaped
            // above.
            if (!ended) stopChild(kdc_, std::chrono::milliseconds(0));
            kdc_ = -1;
            // The message joins krb5kdc's standard streams and its log file, because a start
            // failure can show up in either.
            failure_ = "krb5kdc did not start: " + contentsOf(output) + contentsOf(directory_ + "/kdc.log");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (kdc_ < 0) failure_ = "krb5kdc could not be started";
}

// remove_all takes an error_code so that destruction does not throw. directory_ is empty if
// mkdtemp failed or was never reached, and then nothing is removed.
KerberosRealm::~KerberosRealm() {
    stopChild(kdc_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

// Each program writes to its own .out file. The file is deleted first so that failure_ shows only
// this run's output. *pathOf relies on missingProgram having found the program.
bool KerberosRealm::run(const std::string& program, std::vector<std::string> args, const std::string& input) {
    const std::string output = directory_ + "/" + program + ".out";
    std::filesystem::remove(output);
    args.insert(args.begin(), *pathOf(program));
    const int code =
        runChild({std::move(args),
                  {"KRB5_CONFIG=" + clientConfig(), "KRB5_KDC_PROFILE=" + directory_ + "/kdc.conf",
                   "KRB5CCNAME=" + credentialCache()},
                  output,
                  input,
                  {}});
    // Any non-zero code counts as failure. failure_ is overwritten, so it holds the latest failing
    // program only.
    if (code == 0) return true;
    failure_ = program + " failed (" + std::to_string(code) + "): " + contentsOf(output);
    return false;
}

// Name and password go into a single kadmin query separated by spaces.
bool KerberosRealm::addUser(const std::string& name, const std::string& password) {
    return run("kadmin.local", {"-q", "addprinc -pw " + password + " " + name});
}

// Slashes become underscores to form a file name: "HTTP/localhost" gives HTTP_localhost.keytab in
// directory_.
std::optional<std::string> KerberosRealm::addService(const std::string& name) {
    std::string file = name;
    for (char& c : file)
        if (c == '/') c = '_';
    const std::string keytab = directory_ + "/" + file + ".keytab";
    // One query per run: kadmin.local keeps only the last -q.
    if (!run("kadmin.local", {"-q", "addprinc -randkey " + name}) ||
        !run("kadmin.local", {"-q", "ktadd -k " + keytab + " " + name}))
        return std::nullopt;
    // A zero exit is not taken as proof, so the file is checked. The output quoted is from the
    // ktadd run, the last kadmin.local run.
    if (!std::filesystem::exists(keytab)) {
        failure_ = "kadmin.local wrote no keytab: " + contentsOf(directory_ + "/kadmin.local.out");
        return std::nullopt;
    }
    return keytab;
}

bool KerberosRealm::logIn(const std::string& user, const std::string& password) {
    // kinit reads the password from standard input, and the newline ends it. run() sets
    // KRB5CCNAME, so the ticket lands in this realm's cache.
    return run("kinit", {user}, password + "\n");
}

// run() sets KRB5CCNAME, so only this realm's credential cache is destroyed.
bool KerberosRealm::logOut() {
    return run("kdestroy", {});
}

}  // namespace quorvex::test
