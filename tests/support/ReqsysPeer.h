#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::test {

// A request description to create a marker from. The defaults make a marker
// that a GOST 2012-256 token can serve: a Russian individual's subject, the
// client- and e-mail-protection EKUs, manual issue.
struct MarkerSpec {
    std::string marker;     // empty: the server makes one up
    std::string requestId;  // empty: random digits
    std::string templateName = "Квалифицированная электронная подпись";
    // Subject as OID=value pairs, in order; values are quoted as needed.
    std::vector<std::pair<std::string, std::string>> subject = {
        {"2.5.4.6", "RU"},
        {"2.5.4.8", "77 г. Москва"},
        {"2.5.4.7", "Москва"},
        {"2.5.4.4", "Иванов"},
        {"2.5.4.42", "Иван Иванович"},
        {"2.5.4.3", "Иванов Иван Иванович"},
        {"1.2.643.100.3", "12345678901"},
        {"1.2.643.3.131.1.1", "123456789012"},
    };
    std::optional<std::string> subjectQuoted;  // the raw string instead of `subject`
    std::vector<std::string> eku = {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"};
    std::string algorithm = "gost2012-256";  // gost2001, gost2012-256, gost2012-512
    std::optional<std::string> tokenType;    // SCARD_TYPE_...
    std::optional<std::string> templateOid;
    std::optional<std::string> policyLevel;
    std::optional<std::string> certStartDate;
    std::optional<std::string> certExpirationDate;
    std::optional<std::string> certPeriod;
    std::optional<int> identificationKind;
    std::optional<std::string> subjectAltName;  // raw name string
    std::optional<std::string> code;
    std::optional<std::string> cryptoProvider;
    bool exportable = false;
    bool license = false;
    bool egais = false;
    bool embedCPLicense = false;
    bool nonqualified = false;
    bool autoIssue = false;      // set_request answers X-Autoenroll: yes
    int issueDelaySeconds = 0;   // automatic issue this long after the request
    std::string rights = "any";  // applicant, operator or any
    bool certificateAsPem = false;
    std::optional<std::string> hashQuoted;  // a deliberately wrong digest
    // More key = value lines of the readable form, as they are.
    std::vector<std::pair<std::string, std::string>> extra;

    // The readable form the admin verb "create-marker" takes.
    std::string toText() const;
};

// An injected fault (see docs/reqsys.md).
struct FaultSpec {
    std::optional<int> status;
    std::optional<std::string> body;
    std::vector<std::string> headers;  // "Name: value"
    int delayMs = 0;
    bool drop = false;
    std::vector<std::string> omit;  // document elements to leave out
    std::optional<size_t> truncate;
    std::optional<int> times;  // then the fault is gone
    int skip = 0;              // requests served normally first
};

struct OperatorSpec {
    std::string certificateFile;  // PEM or DER
    bool agentMode = true;
    bool clientAllowed = true;
    std::string license;
    std::vector<std::pair<std::string, std::string>> users;  // id, name
};

// An operator certificate with its key, made by the peer's issuing CA.
struct OperatorIdentity {
    std::string certificateFile;  // PEM
    std::string keyFile;          // PKCS #8 PEM
    std::string thumbprint;       // 40 upper-case hexadecimal digits
};

// What the server recorded of one request.
struct LoggedRequest {
    unsigned long long sequence = 0;
    std::string method;
    std::string endpoint;
    std::string status;  // "200", ..., or "drop"
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> cookies;
    std::string pathArgument;
    const std::string* field(const std::string& name) const;
};

// Starts quorvex-reqsys on ephemeral loopback ports with a fresh state
// directory, points this process at it (QUORVEX_REQUEST_SYSTEM,
// QUORVEX_AUTH_SERVER, QUORVEX_TLS_CA_FILE; restored afterwards) and stops it
// (SIGTERM, waitpid) when destroyed. Failures are reported as test failures.
class ReqsysPeer {
public:
    struct Options {
        std::string stateDir;    // empty: a fresh temporary directory
        bool keepState = false;  // leave the directory behind
        bool exportEnvironment = true;
    };

    ReqsysPeer();
    explicit ReqsysPeer(Options options);
    ~ReqsysPeer();
    ReqsysPeer(const ReqsysPeer&) = delete;
    ReqsysPeer& operator=(const ReqsysPeer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& stateDir() const { return stateDir_; }
    int requestSystemPort() const { return requestSystemPort_; }
    int authServerPort() const { return authServerPort_; }
    std::string requestSystemAddress() const;  // "127.0.0.1:PORT"
    std::string authServerAddress() const;
    std::string tlsCaFile() const;      // the TLS trust anchor
    std::string issuingCaFile() const;  // the GOST issuing CA certificate (PEM)

    // Markers.
    std::string createMarker(const MarkerSpec& params = {});
    std::string createMarker(const std::string& readableText);
    std::optional<std::string> latestSmsCode(const std::string& marker);
    // The marker's record as the server keeps it: "st.state" (new, submitted,
    // issued, retired), "st.container", "st.key_type", "st.key_serial",
    // "st.mode", "st.request" and "st.certificate" (Base64 DER), ...
    std::map<std::string, std::string> markerRecord(const std::string& marker);
    // Issues the certificate of a submitted request now (manual issue).
    bool issueCertificate(const std::string& marker);

    // Faults, by endpoint path ("/a/get_subject", "/login/certificate", ...).
    void setFault(const std::string& endpoint, const FaultSpec& fault);
    void clearFault(const std::string& endpoint);
    void clearFaults();

    // Operators.
    std::string addOperator(const OperatorSpec& params);  // the thumbprint
    // A fresh GOST operator certificate and key in the state directory,
    // registered with the given rights (no users: the holder is the one user).
    OperatorIdentity createOperator(const std::string& commonName = "Оператор Тестовый",
                                    bool agentMode = true, bool clientAllowed = true,
                                    const std::string& algorithm = "gost2012-256");

    void setVersion(const std::string& version);

    // Requests the server has seen, oldest first; only one endpoint's when given.
    std::vector<LoggedRequest> requests(const std::string& endpoint = {}) const;

    // Stops and starts the server on the same state (ports may change; the
    // environment follows).
    void restart();
    void stop();

    struct AdminResult {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // Runs "quorvex-reqsys admin --state DIR args..." with the given input.
    AdminResult admin(const std::vector<std::string>& args, const std::string& input = {}) const;

private:
    void start();
    void stopProcess(bool reportExit);
    void exportEnvironment();
    void restoreEnvironment();

    Options options_;
    std::string stateDir_;
    bool ownsStateDir_ = false;
    pid_t pid_ = -1;
    int requestSystemPort_ = 0;
    int authServerPort_ = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// Path of the quorvex-reqsys program this build made.
std::string reqsysProgramPath();

}  // namespace quorvex::test
