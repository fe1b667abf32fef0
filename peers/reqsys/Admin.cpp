/*
 * Runs the reference request system's admin verbs. runAdmin prepares the state directory, then
 * dispatches on the first argument to helpers that create, show and issue markers, add or generate
 * operator accounts, and set or clear per-endpoint faults. Misuse goes through usage(), which
 * prints the reason and returns 2, while runtime failures such as a store that cannot save return
 * 1. Marker descriptions are parsed and completed before MarkerStore creates them, and issue does
 * its load, check and save inside state.locked. new-operator writes a key and a certificate, then
 * hands over to add-operator with --cert prepended; an exception thrown while a verb runs becomes
 * exit code 1.
 */
#include "Admin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Description.h"
#include "Faults.h"
#include "Markers.h"
#include "Operators.h"
#include "Pki.h"
#include "common/Base64.h"

namespace quorvex::reqsys {

namespace {

int usage(const std::string& why) {
    std::cerr << "quorvex-reqsys admin: " << why << "\n";
    return 2;
}

// "-" reads standard input; nullopt means only that the file could not be opened, while an empty
// file gives an empty string.
std::optional<std::string> readInput(const std::string& file) {
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int createMarker(const StateDir& state, const std::vector<std::string>& args) {
    std::string text;
    // Arguments are joined in order, each ending in a newline: `--file a name=x` gives a's
    // content, a newline, then "name=x" and a newline. Anything else, including --file as the last
    // argument, is misuse.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--file" && i + 1 < args.size()) {
            auto content = readInput(args[++i]);
            if (!content) return usage("cannot read " + args[i]);
            text += *content + "\n";
        } else if (args[i].find('=') != std::string::npos) {
            text += args[i] + "\n";
        } else {
            return usage("create-marker takes --file FILE and key=value arguments");
        }
    }
    std::string error;
    auto description = parseReadableDescription(text, &error);
    // A parse error is reported as misuse, exit code 2, with the parser's message.
    if (!description) return usage(error);
    completeDescription(*description);
    MarkerStore markers(state);
    auto marker = markers.create(*description, &error);
    if (!marker) {
        std::cerr << "quorvex-reqsys admin: " << error << "\n";
        return 1;
    }
    std::cout << *marker << "\n";
    return 0;
}

int showMarker(const StateDir& state, const std::string& marker) {
    auto record = MarkerStore(state).load(marker);
    if (!record) {
        std::cerr << "quorvex-reqsys admin: no such marker\n";
        return 1;
    }
    Record shown;
    for (const auto& [key, value] : record->entries) {
        // The three stored byte values are printed Base64-encoded, with st.request_der under the
        // name st.request; every other entry is printed as stored.
        if (key == "st.request_der")
            shown.add("st.request", base64Encode(value));
        else if (key == "st.certificate")
            shown.add("st.certificate", base64Encode(value));
        else if (key == "st.doc_hash")
            shown.add("st.doc_hash", base64Encode(value));
        else
            shown.add(key, value);
    }
    std::cout << shown.serialize();
    return 0;
}

int smsCode(const StateDir& state, const std::string& marker) {
    auto code = MarkerStore(state).smsCode(marker);
    if (!code) {
        std::cerr << "quorvex-reqsys admin: no SMS code has been sent for this marker\n";
        return 1;
    }
    std::cout << *code << "\n";
    return 0;
}

int issue(const StateDir& state, const std::string& marker) {
    MarkerStore markers(state);
    std::string error;
    // The load, state check, issue and save run as one call under state.locked; inside, `error =
    // ..., 1` sets the message and yields exit code 1.
    int rc = state.locked([&] {
        auto record = markers.load(marker);
        if (!record) return error = "no such marker", 1;
        // Only a submitted marker can be issued; the message names the state the marker is in.
        if (record->value("st.state") != marker_state::kSubmitted)
            return error = "the marker has no request waiting for issue (state " + record->value("st.state") +
                           ")",
                   1;
        if (!markers.issueIfDue(*record, true, &error)) return 1;
        // A new random value goes into st.cert_pdf_uuid only after issueIfDue has succeeded.
        record->set("st.cert_pdf_uuid", randomHex(16));
        return markers.save(*record) ? 0 : (error = "cannot save the marker", 1);
    });
    if (rc != 0) std::cerr << "quorvex-reqsys admin: " << error << "\n";
    return rc;
}

int addOperator(const StateDir& state, const std::vector<std::string>& args) {
    OperatorAccount account;
    std::string certFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        bool b = false;
        if (a == "--cert" && hasValue) {
            certFile = args[++i];
        } else if (a == "--agent-mode" && hasValue && parseBool(args[i + 1], b)) {
            account.agentMode = b;
            ++i;
        } else if (a == "--client-allowed" && hasValue && parseBool(args[i + 1], b)) {
            account.clientAllowed = b;
            ++i;
        } else if (a == "--license" && hasValue) {
            account.license = args[++i];
        } else if (a == "--user" && hasValue) {
            std::string u = args[++i];
            // Split at the first '=': "=Name" is refused, "7=" gives an empty name, and "7=a=b"
            // gives the name "a=b"; repeated --user options all accumulate.
            size_t eq = u.find('=');
            if (eq == std::string::npos || eq == 0) return usage("--user takes ID=NAME");
            account.users.emplace_back(u.substr(0, eq), u.substr(eq + 1));
        } else {
            return usage(
                "add-operator --cert FILE [--agent-mode yes|no] [--client-allowed yes|no] "
                "[--license TEXT] [--user ID=NAME]...");
        }
    }
    if (certFile.empty()) return usage("add-operator needs --cert FILE");
    auto content = readInput(certFile);
    if (!content) return usage("cannot read " + certFile);
    auto cert = parseCertificate(*content);
    if (!cert) return usage(certFile + " holds no certificate (DER or PEM)");
    // Both values come from the parsed certificate, not from the file's text.
    account.thumbprint = thumbprintHex(cert.get());
    account.certificatePem = certificatePem(cert.get());
    if (!OperatorStore(state).save(account)) {
        std::cerr << "quorvex-reqsys admin: cannot write the operator account\n";
        return 1;
    }
    std::cout << account.thumbprint << "\n";
    return 0;
}

// Key files are the operator's secret: readable by the owner only.
bool writePrivateFile(const std::string& path, const std::string& content) {
    // Mode 0600 applies only when the file is created; an existing file is truncated and keeps its
    // own mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The content goes out in one write call; a short write counts as failure, and a failing close
    // fails the whole write too.
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return (::close(fd) == 0) && ok;
}

int newOperator(const StateDir& state, const std::vector<std::string>& args) {
    std::string cn = "Оператор Тестовый", algorithm = "gost2012-256", certOut, keyOut;
    std::vector<std::string> accountArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option here takes a value, so any option in last position is refused, even one
        // meant for add-operator.
        if (i + 1 >= args.size()) return usage("new-operator: " + a + " needs a value");
        // Options other than these four pass on with their value to add-operator, e.g. --license
        // X.
        if (a == "--cn")
            cn = args[++i];
        else if (a == "--algorithm")
            algorithm = args[++i];
        else if (a == "--cert-out")
            certOut = args[++i];
        else if (a == "--key-out")
            keyOut = args[++i];
        else
            accountArgs.insert(accountArgs.end(), {a, args[++i]});
    }
    if (certOut.empty() || keyOut.empty())
        return usage("new-operator needs --cert-out FILE and --key-out FILE");
    std::string error;
    // The CA is opened first, but its failure shows only after the algorithm check: with both
    // wrong, the algorithm message wins and the exit code is 2.
    auto ca = IssuingCa::open(state, &error);
    auto key = generateGostKey(algorithm);
    if (!key) return usage("the algorithm is gost2001, gost2012-256 or gost2012-512");
    // With no CA, cert stays null and the error from IssuingCa::open is printed.
    auto cert = ca ? makeOperatorCertificate(*ca, key.get(), cn, &error) : nullptr;
    if (!cert) {
        std::cerr << "quorvex-reqsys admin: " << error << "\n";
        return 1;
    }
    // The key file is written first; if the certificate write then fails, the key file stays on
    // disk.
    if (!writePrivateFile(keyOut, privateKeyPem(key.get())) ||
        !writePrivateFile(certOut, certificatePem(cert.get()))) {
        std::cerr << "quorvex-reqsys admin: cannot write " << certOut << " or " << keyOut << "\n";
        return 1;
    }
    // add-operator then reads the certificate back from certOut, so the account matches the file
    // just written.
    accountArgs.insert(accountArgs.begin(), {"--cert", certOut});
    return addOperator(state, accountArgs);
}

int setFault(const StateDir& state, const std::vector<std::string>& args) {
    if (args.empty()) return usage("set-fault ENDPOINT [settings]");
    const std::string& endpoint = args[0];
    if (!isKnownEndpoint(endpoint)) return usage("unknown endpoint " + endpoint);
    Record r;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        // --drop is the one setting that takes no value.
        if (a == "--drop") {
            r.set("drop", "1");
        } else if (a == "--body-file" && hasValue) {
            auto content = readInput(args[++i]);
            if (!content) return usage("cannot read " + args[i]);
            r.set("body", *content);
        } else if (hasValue && (a == "--status" || a == "--body" || a == "--delay-ms" || a == "--truncate" ||
                                a == "--times" || a == "--skip")) {
            // The option name minus "--" becomes the key, with delay-ms written as delay_ms:
            // --delay-ms 500 sets delay_ms=500. set keeps the last value given, and --body and
            // --body-file share the key body.
            std::string key = a.substr(2);
            if (key == "delay-ms") key = "delay_ms";
            r.set(key, args[++i]);
        } else if (hasValue && (a == "--header" || a == "--omit")) {
            // --header and --omit use add, so each repetition adds one more entry.
            r.add(a.substr(2), args[++i]);
        } else {
            return usage("unknown fault setting " + a);
        }
    }
    std::string error;
    // Fault::fromRecord judges the combined settings; its message becomes a misuse error.
    auto fault = Fault::fromRecord(r, &error);
    if (!fault) return usage(error);
    if (!FaultStore(state).set(endpoint, *fault)) {
        std::cerr << "quorvex-reqsys admin: cannot write the fault\n";
        return 1;
    }
    return 0;
}

}  // namespace

void printAdminUsage() {
    std::cerr
        << "quorvex-reqsys admin --state DIR VERB ...\n"
           "  init                              create the TLS and issuing CA material\n"
           "  create-marker [--file F|-] [key=value...]   print the new marker\n"
           "  show-marker MARKER                the marker's record\n"
           "  sms-code MARKER                   the latest SMS code\n"
           "  issue MARKER                      issue the certificate of a submitted request now\n"
           "  add-operator --cert FILE [--agent-mode yes|no] [--client-allowed yes|no]\n"
           "               [--license TEXT] [--user ID=NAME]...   print the thumbprint\n"
           "  new-operator --cert-out F --key-out F [--cn NAME] [--algorithm gost2012-256]\n"
           "               [add-operator options]   a fresh operator key and certificate\n"
           "  remove-operator THUMBPRINT\n"
           "  set-fault ENDPOINT [--status N] [--body TEXT | --body-file F] [--header 'N: V']...\n"
           "            [--delay-ms N] [--drop] [--omit ELEMENT]... [--truncate N] [--times N] [--skip N]\n"
           "  clear-fault ENDPOINT | clear-faults\n"
           "  set-version VERSION               the version /a/get_version announces\n";
}

int runAdmin(const std::string& stateDir, const std::vector<std::string>& args) {
    if (args.empty()) {
        printAdminUsage();
        return 2;
    }
    // The state directory is prepared before any verb, init included; a failure exits 1 before the
    // try block is reached.
    StateDir state(stateDir);
    std::string error;
    if (!state.prepare(&error)) {
        std::cerr << "quorvex-reqsys admin: " << error << "\n";
        return 1;
    }
    const std::string& verb = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (verb == "init") {
            if (!ensureTlsMaterial(state, &error) || !IssuingCa::open(state, &error)) {
                std::cerr << "quorvex-reqsys admin: " << error << "\n";
                return 1;
            }
            std::cout << state.path("tls-ca.pem") << "\n" << state.path("issuing-ca.pem") << "\n";
            return 0;
        }
        if (verb == "create-marker") return createMarker(state, rest);
        // Verbs with a fixed argument count fall through to the usage text when the count differs,
        // so show-marker with no marker exits 2.
        if (verb == "show-marker" && rest.size() == 1) return showMarker(state, rest[0]);
        if (verb == "sms-code" && rest.size() == 1) return smsCode(state, rest[0]);
        if (verb == "issue" && rest.size() == 1) return issue(state, rest[0]);
        if (verb == "add-operator") return addOperator(state, rest);
        if (verb == "new-operator") return newOperator(state, rest);
        if (verb == "remove-operator" && rest.size() == 1)
            return OperatorStore(state).remove(rest[0]) ? 0 : 1;
        if (verb == "set-fault") return setFault(state, rest);
        if (verb == "clear-fault" && rest.size() == 1)
            return FaultStore(state).clear(rest[0]) ? 0 : usage("unknown endpoint " + rest[0]);
        if (verb == "clear-faults") {
            FaultStore(state).clearAll();
            return 0;
        }
        if (verb == "set-version" && rest.size() == 1)
            return state.locked([&] { return state.writeFileAtomically("version", rest[0]); }) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "quorvex-reqsys admin: " << e.what() << "\n";
        return 1;
    }
    printAdminUsage();
    return 2;
}

}  // namespace quorvex::reqsys
