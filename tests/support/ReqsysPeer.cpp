#include "support/ReqsysPeer.h"

#include "reqsys/CurlHandles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so children inherit the current environment, including variables
// exportEnvironment has set.
extern char** environ;

namespace quorvex::test {

namespace {

// The start timeout bounds the wait for the READY line; the stop timeout bounds the wait after
// SIGTERM.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(20);

// Both ends are O_CLOEXEC, so only the copies dup2'd onto the child's standard streams survive
// exec. The parent must close the ends it does not use, or it would never see end of file.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() { closeBoth(); }
    void closeRead() {
        if (fd[0] >= 0) ::close(fd[0]), fd[0] = -1;
    }
    void closeWrite() {
        if (fd[1] >= 0) ::close(fd[1]), fd[1] = -1;
    }
    void closeBoth() { closeRead(), closeWrite(); }
};

// The pointers point into args' strings and stay valid only while args lives unchanged; spawn
// keeps its copy alive through posix_spawn.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Spawns a program with its standard streams connected to the given fds
// (-1 leaves a stream inherited).
pid_t spawn(std::vector<std::string> args, int in, int out, int err) {
    // posix_spawn does not search PATH, so argv[0] must be a path. The bare "quorvex-reqsys"
    // fallback resolves against the working directory.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    auto argv = argvOf(args);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno, hence strerror(rc).
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Retries waitpid after EINTR. Returns the exit code, 128 plus the signal number for a child
// killed by a signal (SIGKILL gives 137), or -1 if waitpid fails.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string yesNo(bool b) {
    return b ? "yes" : "no";
}

// Keeps only the last bytes. A missing file gives "".
std::string tail(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

std::optional<std::string> unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == '\\')
            out += '\\';
        else if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            return std::nullopt;
    }
    return out;
}

}  // namespace

// The build can set the path with QUORVEX_REQSYS_PATH; otherwise it is the bare program name.
std::string reqsysProgramPath() {
#ifdef QUORVEX_REQSYS_PATH
    return QUORVEX_REQSYS_PATH;
#else
    return "quorvex-reqsys";
#endif
}

// ---------------------------------------------------------------- MarkerSpec

std::string MarkerSpec::toText() const {
    // Writes one "key = value" line per field in a fixed order. Unset optionals are left out, and
    // subject_quoted replaces every subject line. Flags such as license appear only when true,
    // while export and auto_issue are written as yes or no. extra comes last.
    std::ostringstream out;
    auto line = [&](const std::string& key, const std::string& value) {
        out << key << " = " << value << "\n";
    };
    if (!marker.empty()) line("marker", marker);
    if (!requestId.empty()) line("request_id", requestId);
    line("template", templateName);
    if (subjectQuoted)
        line("subject_quoted", *subjectQuoted);
    else
        for (const auto& [oid, value] : subject) line("subject", oid + "=" + value);
    for (const auto& oid : eku) line("eku", oid);
    line("algorithm", algorithm);
    if (tokenType) line("token_type", *tokenType);
    if (templateOid) line("templateOid", *templateOid);
    if (policyLevel) line("policyLevel", *policyLevel);
    if (certStartDate) line("certStartDate", *certStartDate);
    if (certExpirationDate) line("certExpirationDate", *certExpirationDate);
    if (certPeriod) line("certPeriod", *certPeriod);
    if (identificationKind) line("identificationKind", std::to_string(*identificationKind));
    if (subjectAltName) line("subjectAltName", *subjectAltName);
    if (code) line("code", *code);
    if (cryptoProvider) line("cryptoProvider", *cryptoProvider);
    line("export", yesNo(exportable));
    if (license) line("license", "yes");
    if (egais) line("egais", "yes");
    if (embedCPLicense) line("embedCPLicense", "yes");
    if (nonqualified) line("nonqualified", "yes");
    line("auto_issue", yesNo(autoIssue));
    line("issue_delay", std::to_string(issueDelaySeconds));
    line("rights", rights);
    if (certificateAsPem) line("cert_format", "pem");
    if (hashQuoted) line("hash_quoted", *hashQuoted);
    for (const auto& [key, value] : extra) line(key, value);
    return out.str();
}

// Returns the first field with this name, or null. The pointer stays valid while this
// LoggedRequest is unchanged.
const std::string* LoggedRequest::field(const std::string& name) const {
    for (const auto& [n, v] : fields)
        if (n == name) return &v;
    return nullptr;
}

// ---------------------------------------------------------------- ReqsysPeer

ReqsysPeer::ReqsysPeer() : ReqsysPeer(Options{}) {}

// Without a given stateDir, a folder is made under TMPDIR, or /tmp when TMPDIR is unset or empty.
// It is removed on destruction unless keepState is set. A folder the caller gives is taken as is.
ReqsysPeer::ReqsysPeer(Options options) : options_(std::move(options)) {
    if (options_.stateDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvex-reqsys-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        stateDir_ = pattern;
        ownsStateDir_ = !options_.keepState;
    } else {
        stateDir_ = options_.stateDir;
    }
    start();
}

// Stops first, so the exit status is checked and the logs are complete before they are printed.
ReqsysPeer::~ReqsysPeer() {
    stop();
    // True if the current test has any failure, including one just added by stop().
    if (::testing::Test::HasFailure())
        std::cerr << "--- quorvex-reqsys log (" << stateDir_ << ") ---\n"
                  << tail(stateDir_ + "/reqsys.log", 4000) << tail(stateDir_ + "/stderr.log", 4000)
                  << "---\n";
    restoreEnvironment();
    if (ownsStateDir_) {
        std::error_code ec;
        std::filesystem::remove_all(stateDir_, ec);
    }
}

// The port comes from the READY line of the latest start.
std::string ReqsysPeer::requestSystemAddress() const {
    return "127.0.0.1:" + std::to_string(requestSystemPort_);
}
std::string ReqsysPeer::authServerAddress() const {
    return "127.0.0.1:" + std::to_string(authServerPort_);
}
std::string ReqsysPeer::tlsCaFile() const {
    return stateDir_ + "/tls-ca.pem";
}
std::string ReqsysPeer::issuingCaFile() const {
    return stateDir_ + "/issuing-ca.pem";
}

// stderr.log is opened for append, so it keeps every start's output across restarts. Stdout goes
// to a pipe so the READY line can be read.
void ReqsysPeer::start() {
    Pipe out;
    // If the open fails, err is -1 and spawn leaves the child's stderr inherited.
    int err = ::open((stateDir_ + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> args = {reqsysProgramPath(), "serve", "--state", stateDir_,
                                     "--exit-with-parent"};
    // A restart asks for the ports it had, so addresses handed out stay valid.
    if (requestSystemPort_ > 0) {
        args.insert(args.end(), {"--port", std::to_string(requestSystemPort_), "--auth-port",
                                 std::to_string(authServerPort_)});
    }
    pid_ = spawn(args, -1, out.fd[1], err);
    if (err >= 0) ::close(err);
    // The parent's write end is closed so that read returns 0 if the child ends without printing.
    out.closeWrite();

    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Reads until a newline arrives. The loop also ends at the deadline, on a poll error or
    // timeout, or at end of file.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out.fd[0], POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[512];
        ssize_t n = ::read(out.fd[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    int rs = 0, auth = 0;
    auto pos = line.find("request-system=127.0.0.1:");
    auto apos = line.find("auth-server=127.0.0.1:");
    if (line.rfind("READY ", 0) == 0 && pos != std::string::npos && apos != std::string::npos) {
        rs = std::atoi(line.c_str() + pos + 25);
        auth = std::atoi(line.c_str() + apos + 22);
    }
    // A failed start is stopped without reporting its exit status. A restart retries once with
    // ports 0. That retry is not a restart, so a second failure adds a test failure and throws
    // rather than recursing again.
    if (rs <= 0 || auth <= 0) {
        bool wasRestart = requestSystemPort_ > 0;
        stopProcess(false);
        if (wasRestart) {
            // The old ports were taken meanwhile: take any free ones.
            requestSystemPort_ = authServerPort_ = 0;
            start();
            return;
        }
        ADD_FAILURE() << "quorvex-reqsys did not start: " << tail(stateDir_ + "/stderr.log", 2000);
        throw std::runtime_error("quorvex-reqsys did not start");
    }
    requestSystemPort_ = rs;
    authServerPort_ = auth;
    // Runs after every successful start, so the variables follow new ports after a restart.
    if (options_.exportEnvironment) exportEnvironment();
}

void ReqsysPeer::stop() {
    stopProcess(true);
}

void ReqsysPeer::stopProcess(bool reportExit) {
    if (pid_ <= 0) return;
    // The server waits for idle connections before it ends: close this process's kept ones.
    closeKeptConnections();
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    for (;;) {
        // Polls with WNOHANG every 10 ms until the child ends or the deadline passes.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A clean stop exits 0; anything else (a sanitizer's report, a
            // crash) is a fault of the server the test must not hide.
            if (reportExit && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
                ADD_FAILURE() << "quorvex-reqsys ended with status " << status << ": "
                              << tail(stateDir_ + "/stderr.log", 4000);
            break;
        }
        // A waitpid error other than EINTR, such as no such child, stops the wait.
        if (r < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "quorvex-reqsys did not stop on SIGTERM";
            ::kill(pid_, SIGKILL);
            // After SIGKILL a blocking wait reaps the child, so it leaves no zombie.
            waitFor(pid_);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a second stop a no-op, as when the destructor runs after an explicit stop().
    pid_ = -1;
}

// stop() reports a bad exit status. start() then asks for the same ports.
void ReqsysPeer::restart() {
    stop();
    start();
}

// Each variable's value from before the first export is saved once, so repeated exports after
// restarts still restore the original.
void ReqsysPeer::exportEnvironment() {
    auto set = [&](const char* name, const std::string& value) {
        bool saved = false;
        for (const auto& [n, v] : savedEnvironment_) saved = saved || n == name;
        if (!saved) {
            const char* old = std::getenv(name);
            savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv(name, value.c_str(), 1);
    };
    set("QUORVEX_REQUEST_SYSTEM", requestSystemAddress());
    set("QUORVEX_AUTH_SERVER", authServerAddress());
    set("QUORVEX_TLS_CA_FILE", tlsCaFile());
}

// Variables that were unset before are unset again. Clearing the list makes a second call do
// nothing.
void ReqsysPeer::restoreEnvironment() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
}

// Runs "admin --state dir" with its arguments and feeds input on stdin while reading stdout and
// stderr in one poll loop. Stdin is non-blocking, so a child that fills its output pipes while
// input is still being written cannot deadlock the two. The result holds both streams and
// waitFor's exit code.
ReqsysPeer::AdminResult ReqsysPeer::admin(const std::vector<std::string>& args,
                                          const std::string& input) const {
    std::vector<std::string> argv = {reqsysProgramPath(), "admin", "--state", stateDir_};
    argv.insert(argv.end(), args.begin(), args.end());
    Pipe in, out, err;
    pid_t pid = spawn(argv, in.fd[0], out.fd[1], err.fd[1]);
    in.closeRead();
    out.closeWrite();
    err.closeWrite();

    AdminResult result;
    size_t written = 0;
    // Empty input closes stdin at once, so the child sees end of file immediately.
    if (input.empty())
        in.closeWrite();
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    // Ends once both stdout and stderr have reached end of file.
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
        // A poll error other than EINTR, or 60 s with no activity, ends the loop.
        if (::poll(fds, static_cast<nfds_t>(n), 60000) <= 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in.fd[1]) {
                ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A write error, or having written everything, closes stdin so that the child sees
                // end of file.
                if (w < 0 || written == input.size()) in.closeWrite();
                continue;
            }
            char buf[4096];
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            bool isOut = fds[i].fd == out.fd[0];
            // Zero or an error ends that stream; the loop stops polling it.
            if (r <= 0) {
                if (isOut)
                    out.closeRead();
                else
                    err.closeRead();
            } else {
                (isOut ? result.out : result.err).append(buf, static_cast<size_t>(r));
            }
        }
    }
    in.closeWrite();
    result.exitCode = waitFor(pid);
    return result;
}

namespace {
// Everything before the first newline, or the whole string if there is none.
std::string firstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}
}  // namespace

std::string ReqsysPeer::createMarker(const MarkerSpec& params) {
    return createMarker(params.toText());
}

// "--file -" makes admin read the text from stdin. The first stdout line is the marker. A failure
// gives "" plus a test failure.
std::string ReqsysPeer::createMarker(const std::string& readableText) {
    auto r = admin({"create-marker", "--file", "-"}, readableText);
    if (r.exitCode != 0) {
        ADD_FAILURE() << "create-marker failed: " << r.err;
        return {};
    }
    return firstLine(r.out);
}

// A non-zero exit gives nullopt without a test failure, so a test can check that no code exists.
std::optional<std::string> ReqsysPeer::latestSmsCode(const std::string& marker) {
    auto r = admin({"sms-code", marker});
    if (r.exitCode != 0) return std::nullopt;
    return firstLine(r.out);
}

// Parses "key=value" lines. Values are unescaped, or kept raw when an escape is invalid. Lines
// without '=' are skipped, and a repeated key keeps its last value. A failed command gives an
// empty map.
std::map<std::string, std::string> ReqsysPeer::markerRecord(const std::string& marker) {
    std::map<std::string, std::string> out;
    auto r = admin({"show-marker", marker});
    if (r.exitCode != 0) return out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto value = unescape(line.substr(eq + 1));
        out[line.substr(0, eq)] = value ? *value : line.substr(eq + 1);
    }
    return out;
}

bool ReqsysPeer::issueCertificate(const std::string& marker) {
    auto r = admin({"issue", marker});
    if (r.exitCode != 0) ADD_FAILURE() << "issue failed: " << r.err;
    return r.exitCode == 0;
}

// Each set option adds its flag. Unset optionals and zero delayMs or skip add nothing. A body is
// sent on stdin through "--body-file -".
void ReqsysPeer::setFault(const std::string& endpoint, const FaultSpec& f) {
    std::vector<std::string> args = {"set-fault", endpoint};
    std::string bodyFile;
    if (f.status) args.insert(args.end(), {"--status", std::to_string(*f.status)});
    if (f.body) args.insert(args.end(), {"--body-file", "-"});
    for (const auto& h : f.headers) args.insert(args.end(), {"--header", h});
    if (f.delayMs) args.insert(args.end(), {"--delay-ms", std::to_string(f.delayMs)});
    if (f.drop) args.push_back("--drop");
    for (const auto& o : f.omit) args.insert(args.end(), {"--omit", o});
    if (f.truncate) args.insert(args.end(), {"--truncate", std::to_string(*f.truncate)});
    if (f.times) args.insert(args.end(), {"--times", std::to_string(*f.times)});
    if (f.skip) args.insert(args.end(), {"--skip", std::to_string(f.skip)});
    auto r = admin(args, f.body.value_or(""));
    if (r.exitCode != 0) ADD_FAILURE() << "set-fault failed: " << r.err;
}

void ReqsysPeer::clearFault(const std::string& endpoint) {
    auto r = admin({"clear-fault", endpoint});
    if (r.exitCode != 0) ADD_FAILURE() << "clear-fault failed: " << r.err;
}

void ReqsysPeer::clearFaults() {
    // The exit status is not checked here.
    admin({"clear-faults"});
}

std::string ReqsysPeer::addOperator(const OperatorSpec& params) {
    std::vector<std::string> args = {
        "add-operator",          "--cert",           params.certificateFile,     "--agent-mode",
        yesNo(params.agentMode), "--client-allowed", yesNo(params.clientAllowed)};
    if (!params.license.empty()) args.insert(args.end(), {"--license", params.license});
    for (const auto& [id, name] : params.users) args.insert(args.end(), {"--user", id + "=" + name});
    auto r = admin(args);
    if (r.exitCode != 0) ADD_FAILURE() << "add-operator failed: " << r.err;
    // Returns the first stdout line even when the command failed.
    return firstLine(r.out);
}

OperatorIdentity ReqsysPeer::createOperator(const std::string& commonName, bool agentMode, bool clientAllowed,
                                            const std::string& algorithm) {
    // The static counter is shared by every peer in the process, so file names stay distinct: the
    // first call writes operator-1.pem and operator-1.key.
    static int counter = 0;
    std::string base = stateDir_ + "/operator-" + std::to_string(++counter);
    OperatorIdentity id{base + ".pem", base + ".key", {}};
    auto r = admin({"new-operator", "--cn", commonName, "--algorithm", algorithm, "--cert-out",
                    id.certificateFile, "--key-out", id.keyFile, "--agent-mode", yesNo(agentMode),
                    "--client-allowed", yesNo(clientAllowed)});
    if (r.exitCode != 0) ADD_FAILURE() << "new-operator failed: " << r.err;
    // The first stdout line is taken as the thumbprint.
    id.thumbprint = firstLine(r.out);
    return id;
}

void ReqsysPeer::setVersion(const std::string& version) {
    auto r = admin({"set-version", version});
    if (r.exitCode != 0) ADD_FAILURE() << "set-version failed: " << r.err;
}

// Each log line holds sequence, method, endpoint and status separated by tabs, then extras
// prefixed f:, cookie: or path:. For example, "7\tPOST\t/x\t200\tf:name=v" gives sequence 7 with
// the field (name, v). An empty endpoint returns every request.
std::vector<LoggedRequest> ReqsysPeer::requests(const std::string& endpoint) const {
    std::vector<LoggedRequest> out;
    std::ifstream in(stateDir_ + "/requests.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts;
        size_t pos = 0;
        for (;;) {
            size_t tab = line.find('\t', pos);
            parts.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        // Lines with fewer than four tab-separated parts are skipped.
        if (parts.size() < 4) continue;
        LoggedRequest r;
        r.sequence = std::stoull(parts[0]);
        r.method = parts[1];
        r.endpoint = parts[2];
        r.status = parts[3];
        for (size_t i = 4; i < parts.size(); ++i) {
            const std::string& p = parts[i];
            if (p.rfind("f:", 0) == 0) {
                size_t eq = p.find('=');
                // The name runs up to the first '='. A field without '=' gets an empty value, and
                // an invalid escape in a value also gives "".
                std::string name = p.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
                auto value = unescape(eq == std::string::npos ? std::string() : p.substr(eq + 1));
                r.fields.emplace_back(unescape(name).value_or(name), value.value_or(""));
            } else if (p.rfind("cookie:", 0) == 0) {
                r.cookies.push_back(unescape(p.substr(7)).value_or(""));
            } else if (p.rfind("path:", 0) == 0) {
                r.pathArgument = unescape(p.substr(5)).value_or("");
            }
        }
        if (endpoint.empty() || r.endpoint == endpoint) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace quorvex::test
