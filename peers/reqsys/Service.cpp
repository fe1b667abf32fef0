/*
 * Answers each Call by its endpoint. The /a/ handlers move an access marker through submission,
 * issuance, confirmation and retirement, and the /login/ handlers run a certificate login that
 * ends with an operator token. Marker handlers check field names and the marker first without the
 * state lock, then load the marker again inside state_.locked before changing and saving it, since
 * another request may have changed it in between. Login state lives only in memory in logins_,
 * guarded by loginsMutex_. A login is opened by request, gets its cookie from the certificate
 * page, takes a challenge from ComputeHashForSignature and is verified before Authorize accepts
 * it. Replies are plain text or flat XML built by document.
 */
#include "Service.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "Description.h"
#include "Log.h"
#include "common/Base64.h"
#include "common/BuildVersion.h"

namespace quorvex::reqsys {

namespace {

// The client secret the wizard presents when it opens a login.
constexpr const char* kClientSecret = "0a3a4d12-1f04-7d88-a2b1-83f8c3d7e21a";
// A login older than this is neither found by loginFor nor kept by dropStaleLogins.
constexpr auto kLoginLifetime = std::chrono::minutes(10);
// Cap on the number of logins held at once; dropStaleLogins evicts the oldest before each insert
// to stay within it.
constexpr size_t kMaxLogins = 1000;
// Longest accepted key_type, key_serial and container value, in bytes.
constexpr size_t kMaxTextField = 1024;

// Plain reply with the given status and body; the content type stays at Reply's default.
Reply text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// A flat result document: a root element holding named text elements.
Reply document(const char* root, const std::vector<std::pair<std::string, std::string>>& elements,
               const std::set<std::string>& omit) {
    // Omit names match element names ignoring ASCII case and only at equal length, so "Cert" drops
    // "cert" but not "cert_pdf_signed".
    auto omitted = [&](const std::string& name) {
        return std::any_of(omit.begin(), omit.end(), [&](const std::string& o) {
            return std::equal(o.begin(), o.end(), name.begin(), name.end(),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
    };
    // For root response and the element (version, 1.2), the result is the XML declaration, then
    // <response>, an indented <version>1.2</version> line and </response>, each on its own line.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
    xml += root;
    xml += ">\n";
    for (const auto& [name, value] : elements) {
        if (omitted(name)) continue;
        xml += "  <" + name + ">" + xmlText(value) + "</" + name + ">\n";
    }
    xml += "</";
    xml += root;
    xml += ">\n";
    Reply r;
    r.body = std::move(xml);
    r.contentType = "text/xml; charset=utf-8";
    return r;
}

// Lower-cases the random hex and splits its first 32 digits into groups of 8, 4, 4, 4 and 12
// joined by hyphens.
std::string lowerHexUuid() {
    std::string hex = randomHex(16);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

// Refuses fields the endpoint does not know and fields sent twice.
std::optional<Reply> checkFieldNames(const Call& call, std::initializer_list<std::string_view> allowed) {
    // Names are checked in arrival order, so the first unknown or repeated field decides the
    // refusal; once this passes, Call::field sees each name at most once.
    std::set<std::string> seen;
    for (const auto& [name, value] : call.fields) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return text(400, "Неизвестное поле «" + logSafe(name, 64) + "»");
        if (!seen.insert(name).second) return text(400, "Поле «" + name + "» передано повторно");
    }
    return std::nullopt;
}

std::optional<Reply> requireFields(const Call& call, std::initializer_list<const char*> names) {
    // A field that is present but empty counts as missing, and the refusal names the first such
    // field in list order.
    for (const char* name : names)
        if (!call.field(name) || call.field(name)->empty())
            return text(400, std::string("Не указано поле «") + name + "»");
    return std::nullopt;
}

std::string utf8Value(const ASN1_STRING* s) {
    unsigned char* out = nullptr;
    // The converted copy is allocated by OpenSSL and freed once it has been copied; a failed
    // conversion gives an empty value.
    int n = ASN1_STRING_to_UTF8(&out, s);
    if (n < 0) return {};
    std::string v(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return v;
}

std::string oidText(const ASN1_OBJECT* o) {
    char buf[128];
    int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
    return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf) : std::string();
}

// The request's subject, RDN by RDN, as (OID, UTF-8 value).
std::vector<std::pair<std::string, std::string>> subjectOf(X509_REQ* req) {
    // Entries keep the request's order, so the comparison in setRequest needs the same RDNs in the
    // same sequence as the marker's subject.
    std::vector<std::pair<std::string, std::string>> out;
    X509_NAME* name = X509_REQ_get_subject_name(req);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        out.emplace_back(oidText(X509_NAME_ENTRY_get_object(e)), utf8Value(X509_NAME_ENTRY_get_data(e)));
    }
    return out;
}

std::optional<std::vector<std::string>> extendedKeyUsagesOf(X509_REQ* req) {
    // The returned stack is owned here and freed with its extensions. No extensions, no extended
    // key usage extension, or one that does not decode all give nullopt, which setRequest refuses.
    Owned<STACK_OF(X509_EXTENSION)> exts(X509_REQ_get_extensions(req));
    if (!exts) return std::nullopt;
    for (int i = 0; i < sk_X509_EXTENSION_num(exts.get()); ++i) {
        X509_EXTENSION* ext = sk_X509_EXTENSION_value(exts.get(), i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(ext)) != NID_ext_key_usage) continue;
        auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(ext));
        if (!eku) return std::nullopt;
        std::vector<std::string> oids;
        for (int k = 0; k < sk_ASN1_OBJECT_num(eku); ++k)
            oids.push_back(oidText(sk_ASN1_OBJECT_value(eku, k)));
        EXTENDED_KEY_USAGE_free(eku);
        // Only the first extended key usage extension is read, and its OIDs keep their encoded
        // order.
        return oids;
    }
    return std::nullopt;
}

// The form document the request system keeps for a certificate; the operator
// signs its hash.
std::string certificateFormDocument(const std::string& certDer, const std::string& container) {
    // The text depends only on the certificate and the container, so every call for the same
    // issued certificate hashes the same text.
    return "%PDF-1.4\n% Бланк сертификата ключа проверки электронной подписи\n% container: " + container +
           "\n" + base64Encode(certDer) + "\n%%EOF\n";
}

}  // namespace

// Returns the first field with the name, or nullptr; the pointer stays valid only while the Call's
// fields are unchanged.
const std::string* Call::field(std::string_view name) const {
    for (const auto& [n, v] : fields)
        if (n == name) return &v;
    return nullptr;
}

Service::Service(const StateDir& state) : state_(state), markers_(state), operators_(state) {}

std::string Service::defaultVersion() {
    return std::string(kProgramVersion);
}

// Compares the endpoint exactly against the names the server routes; any other name yields 404.
Reply Service::handle(const Call& call) {
    const std::string& e = call.endpoint;
    if (e == "/a/get_version") return getVersion(call);
    if (e == "/a/get_subject") return getSubject(call);
    if (e == "/a/get_pincode") return getPincode(call);
    if (e == "/a/set_request") return setRequest(call);
    if (e == "/a/check-autoenroll") return checkAutoenroll(call);
    if (e == "/a/get_certificate") return getCertificate(call);
    if (e == "/a/set_certificate") return setCertificate(call);
    if (e == "/a/cert_verify") return certVerify(call);
    if (e == "/a/get_document_hash") return getDocumentHash(call);
    if (e == "/a/set_document_sign") return setDocumentSign(call);
    if (e == "/a/kill_marker") return killMarker(call);
    if (e == "/login/request") return loginRequest(call);
    if (e == "/login/certificate") return loginCertificate(call);
    if (e == "/login/ComputeHashForSignature") return loginComputeHash(call);
    if (e == "/login/VerifySignature") return loginVerifySignature(call);
    if (e == "/login/Users") return loginUsers(call);
    if (e == "/login/Authorize") return loginAuthorize(call);
    return text(404, "Не найдено");
}

// ---------------------------------------------------------------- markers

namespace {

// The marker of the call in a state that may still be used, or the refusal.
std::variant<Record, Reply> usableMarker(const MarkerStore& store, const Call& call) {
    // A missing marker gives 400, and an unknown or retired one gives 403. The record is loaded
    // without the state lock, so handlers that change it load it again under the lock.
    const std::string* m = call.field("marker");
    if (!m || m->empty()) return text(400, "Не указан маркер доступа");
    auto record = store.load(*m);
    if (!record) return text(403, "Неверный маркер доступа");
    if (record->value("st.state") == marker_state::kRetired) return text(403, "Маркер доступа погашен");
    return std::move(*record);
}

bool issued(const Record& r) {
    return r.value("st.state") == marker_state::kIssued;
}

}  // namespace

// Four checks run in order: the token must exist, it must belong to the certificate with this
// thumbprint, that certificate must have an operator account, and the account must have agent mode
// or client rights. The account and token are returned together.
std::variant<Service::OperatorContext, Reply> Service::checkOperator(const std::string& hash,
                                                                     const std::string& token) {
    auto t = operators_.token(token);
    if (!t) return text(403, "Авторизация оператора недействительна");
    if (t->thumbprint != hash) return text(403, "Сертификат оператора не соответствует авторизации");
    auto account = operators_.find(hash);
    if (!account) return text(403, "Сертификат оператора не зарегистрирован");
    if (!account->agentMode && !account->clientAllowed)
        return text(403, "Для сертификата оператора не определены права");
    return OperatorContext{std::move(*account), std::move(*t)};
}

namespace {

// Operator identification of get_subject and get_certificate: both fields or neither.
template <typename CheckOperator>
std::optional<Reply> checkMode(const Call& call, const Record& marker, const char* tokenField,
                               CheckOperator&& check) {
    // rights defaults to any, which allows both modes; operator limits the marker to operator
    // calls and applicant limits it to applicant calls.
    const std::string* hash = call.field("hash");
    const std::string* token = call.field(tokenField);
    std::string rights = marker.value("rights", "any");
    if (!hash && !token) {
        if (rights == "operator") return text(403, "Маркер доступа предназначен для работы оператора");
        return std::nullopt;
    }
    // Sending exactly one of the two fields gives 400 before any token lookup.
    if (!hash || !token)
        return text(400, std::string("Поля «hash» и «") + tokenField + "» передаются только вместе");
    // The operator is checked before the marker's rights, so a bad token gets its own 403 even on
    // an applicant-only marker.
    auto op = check(*hash, *token);
    if (auto* refusal = std::get_if<Reply>(&op)) return *refusal;
    if (rights == "applicant") return text(403, "Маркер доступа не допускает работу оператора");
    return std::nullopt;
}

}  // namespace

Reply Service::getVersion(const Call&) {
    // A version file in the state directory overrides the built-in version, and trailing CR and LF
    // are trimmed, so a file ending in a newline still gives a clean element.
    auto configured = state_.readFile("version");
    std::string version = configured ? *configured : defaultVersion();
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
    return document("response", {{"version", version}}, {});
}

Reply Service::getSubject(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker", "hash", "authtoken"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    const Record& marker = std::get<Record>(m);
    auto checker = [&](const std::string& h, const std::string& t) { return checkOperator(h, t); };
    if (auto r = checkMode(call, marker, "authtoken", checker)) return *r;
    // An applicant is about to confirm the request with a code: the request
    // system sends one now, as it does when the description is fetched, so
    // the first code prompt has a code to take (a new one only on request).
    if (!call.field("hash")) sendSmsCode(marker.value("marker"), "запрос");
    // The description comes from renderDescription with the call's omitted element names.
    Reply reply;
    reply.body = renderDescription(marker, call.omit);
    reply.contentType = "text/xml; charset=utf-8";
    return reply;
}

void Service::sendSmsCode(const std::string& marker, const char* occasion) {
    // Takes the state lock for callers outside it; code already inside state_.locked must call
    // sendSmsCodeLocked instead. The 0 only gives the callable a return value.
    state_.locked([&] {
        sendSmsCodeLocked(marker, occasion);
        return 0;
    });
}

void Service::sendSmsCodeLocked(const std::string& marker, const char* occasion) {
    // Each call makes a new code, and in the shown code the code is delivered only by writing it
    // to the log.
    std::string code = markers_.newSmsCode(marker);
    log("СМС-код для маркера " + logSafe(marker) + " (" + occasion + "): " + code);
}

Reply Service::getPincode(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    const Record& marker = std::get<Record>(m);
    // An empty rights value, as for an absent key, is treated like any here.
    if (marker.value("rights") == "operator")
        return text(403, "Маркер доступа предназначен для работы оператора");
    sendSmsCode(marker.value("marker"), "повторный запрос");
    return text(200, "СМС-код отправлен");
}

Reply Service::setRequest(const Call& call) {
    if (auto r = checkFieldNames(call, {"code", "marker", "key_type", "key_serial", "container", "request",
                                        "hash", "request_signed", "authtoken"}))
        return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    Record marker = std::move(std::get<Record>(m));
    std::string rights = marker.value("rights", "any");

    const std::string* hash = call.field("hash");
    const std::string* signedRequest = call.field("request_signed");
    const std::string* token = call.field("authtoken");
    // Any one of hash, request_signed or authtoken switches to operator mode, which then needs all
    // three and forbids code.
    bool operatorMode = hash || signedRequest || token;
    std::optional<OperatorContext> op;
    if (operatorMode) {
        if (!hash || !signedRequest || !token)
            return text(400, "В режиме оператора передаются поля «hash», «request_signed» и «authtoken»");
        if (call.field("code")) return text(400, "Поле «code» не передаётся в режиме оператора");
        auto checked = checkOperator(*hash, *token);
        if (auto* refusal = std::get_if<Reply>(&checked)) return *refusal;
        if (rights == "applicant") return text(403, "Маркер доступа не допускает работу оператора");
        op = std::move(std::get<OperatorContext>(checked));
    } else {
        if (rights == "operator") return text(403, "Маркер доступа предназначен для работы оператора");
        if (!call.field("code") || call.field("code")->empty()) return text(400, "Не указан СМС-код");
    }
    if (auto r = requireFields(call, {"key_type", "key_serial", "container", "request"})) return *r;
    for (const char* name : {"key_type", "key_serial", "container"}) {
        const std::string& v = *call.field(name);
        // The three text values are limited to 1024 bytes and must pass isXmlSafeUtf8, because
        // container is later echoed into the XML of getCertificate.
        if (v.size() > kMaxTextField || !isXmlSafeUtf8(v))
            return text(400, std::string("Недопустимое значение поля «") + name + "»");
    }

    // The request is checked in stages, and the first failure answers. The stages are canonical
    // Base64, DER that parses exactly, a valid self-signature, a key algorithm equal to the
    // marker's cryptoStandart, a subject equal to the parsed subject_quoted, and extended key
    // usage OIDs equal to the marker's eku entries in order.
    auto der = base64DecodeCanonical(*call.field("request"));
    if (!der) return text(400, "Поле «request» не является текстом Base64");
    auto request = parseRequest(*der);
    if (!request) return text(400, "Запрос на сертификат повреждён");
    if (!requestSignatureValid(request.get()))
        return text(400, "Подпись запроса на сертификат не прошла проверку");
    if (gostAlgorithmOf(X509_REQ_get0_pubkey(request.get())) != marker.value("cryptoStandart"))
        return text(400, "Алгоритм ключа не соответствует заявке");
    if (subjectOf(request.get()) != parseNameString(marker.value("subject_quoted")))
        return text(400, "Имя владельца в запросе не совпадает с заявкой");
    auto ekus = extendedKeyUsagesOf(request.get());
    if (!ekus || *ekus != marker.all("eku"))
        return text(400, "Назначение ключа в запросе не совпадает с заявкой");

    if (op) {
        auto cms = base64DecodeCanonical(*signedRequest);
        std::string why;
        Owned<X509> operatorCert = op->account.certificate();
        // The operator's CMS must cover exactly the decoded request DER, not its Base64 text; the
        // detail from the check goes only to the log.
        if (!cms || !operatorCert || !cmsSignatureValid(*cms, operatorCert.get(), *der, &why)) {
            log("подпись оператора под запросом отклонена: " + why);
            return text(403, "Подпись оператора под запросом не прошла проверку");
        }
    }

    return state_.locked([&]() -> Reply {
        // Re-read under the lock: the marker may have moved on meanwhile.
        auto current = markers_.load(marker.value("marker"));
        if (!current || current->value("st.state") == marker_state::kRetired)
            return text(403, "Маркер доступа погашен");
        // A marker whose certificate receipt was confirmed cannot take a new request.
        if (current->flag("st.confirmed")) return text(403, "Сертификат по этому маркеру уже получен");
        if (!op) {
            // The SMS code is checked under the state lock, so no other locked request can use the
            // same code between this check and forgetSmsCode below.
            if (!markers_.checkSmsCode(current->value("marker"), *call.field("code")))
                return text(403, "Неверный СМС-код");
        }
        // Results of any earlier submission are cleared, so a resubmitted request starts again
        // with no certificate, document token or form state.
        for (const char* key : {"st.certificate", "st.issued", "st.cert_form_signed", "st.doc_uuid",
                                "st.doc_token", "st.doc_hash", "st.doc_operator", "st.cert_pdf_uuid"})
            current->erase(key);
        current->set("st.state", marker_state::kSubmitted);
        current->set("st.request_der", *der);
        current->set("st.key_type", *call.field("key_type"));
        current->set("st.key_serial", *call.field("key_serial"));
        current->set("st.container", *call.field("container"));
        // st.mode and st.operator record who submitted, and an applicant submission removes a
        // previous operator's thumbprint.
        current->set("st.mode", op ? "operator" : "applicant");
        if (op)
            current->set("st.operator", op->account.thumbprint);
        else
            current->erase("st.operator");
        current->set("st.submitted", std::to_string(std::time(nullptr)));
        if (!markers_.save(*current)) return text(500, "Не удалось сохранить запрос");
        // The code is forgotten only after the save succeeds, so a failed save leaves it usable
        // for a retry.
        if (!op) markers_.forgetSmsCode(current->value("marker"));
        Reply reply = text(200, "Запрос принят");
        if (current->flag("auto_issue")) reply.headers.emplace_back("X-Autoenroll", "yes");
        return reply;
    });
}

Reply Service::checkAutoenroll(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current) return text(403, "Неверный маркер доступа");
        std::string error;
        // issueIfDue returns true when it issued a certificate just now. False with an empty error
        // means nothing was due, and false with an error answers 500. Each new certificate gets a
        // fresh form uuid.
        if (markers_.issueIfDue(*current, false, &error)) {
            current->set("st.cert_pdf_uuid", lowerHexUuid());
            markers_.save(*current);
            log("выпущен сертификат по маркеру " + logSafe(current->value("marker")));
        } else if (!error.empty()) {
            log("ошибка выпуска сертификата: " + error);
            return text(500, "Ошибка выпуска сертификата");
        }
        // The answer reflects the state after the attempt, so a marker issued earlier also gets
        // 200.
        if (issued(*current)) return text(200, "Сертификат выпущен");
        return text(404, "Сертификат ещё не выпущен");
    });
}

Reply Service::getCertificate(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker", "hash", "authtoken"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    auto checker = [&](const std::string& h, const std::string& t) { return checkOperator(h, t); };
    // The mode checks use the record loaded before the lock, while issuance works on the one
    // loaded again inside it.
    if (auto r = checkMode(call, std::get<Record>(m), "authtoken", checker)) return *r;
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current) return text(403, "Неверный маркер доступа");
        std::string error;
        if (markers_.issueIfDue(*current, false, &error)) {
            current->set("st.cert_pdf_uuid", lowerHexUuid());
            markers_.save(*current);
        } else if (!error.empty()) {
            log("ошибка выпуска сертификата: " + error);
            return text(500, "Ошибка выпуска сертификата");
        }
        if (!issued(*current)) return text(404, "Сертификат ещё не выпущен");
        // The applicant will confirm receipt with a code: send it with the certificate.
        if (!call.field("hash") && !current->flag("st.confirmed"))
            sendSmsCodeLocked(current->value("marker"), "сертификат");
        std::string der = current->value("st.certificate");
        std::string certText = base64Encode(der);
        // With cert_format pem the Base64 is wrapped in 64-character lines between PEM armour
        // lines; a 1000-character text becomes 15 full lines and one line of 40.
        if (current->value("cert_format") == "pem") {
            std::string pem = "-----BEGIN CERTIFICATE-----\n";
            for (size_t i = 0; i < certText.size(); i += 64) pem += certText.substr(i, 64) + "\n";
            certText = pem + "-----END CERTIFICATE-----\n";
        }
        return document("certificate",
                        {{"cert", certText},
                         {"container", current->value("st.container")},
                         {"cert_pdf_signed", current->flag("st.cert_form_signed") ? "true" : "false"},
                         {"cert_pdf_file_uuid", current->value("st.cert_pdf_uuid")},
                         {"license", current->flag("license") ? "true" : "false"}},
                        call.omit);
    });
}

Reply Service::setCertificate(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker", "code"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current) return text(403, "Неверный маркер доступа");
        std::string error;
        // Issues and saves when due; if no certificate is issued afterwards, the answer is 404.
        if (markers_.issueIfDue(*current, false, &error)) markers_.save(*current);
        if (!issued(*current)) return text(404, "Сертификат ещё не выпущен");
        const std::string* code = call.field("code");
        // A missing code fails the same way as a wrong one.
        if (!code || !markers_.checkSmsCode(current->value("marker"), *code))
            return text(403, "Неверный СМС-код");
        // Confirming by code sets both the receipt flag and the form-signed flag, the same two
        // flags setDocumentSign sets for an operator.
        current->set("st.confirmed", "1");
        current->set("st.cert_form_signed", "1");
        if (!markers_.save(*current)) return text(500, "Не удалось сохранить подтверждение");
        markers_.forgetSmsCode(current->value("marker"));
        return text(200, "Получение сертификата подтверждено");
    });
}

Reply Service::certVerify(const Call& call) {
    if (auto r = checkFieldNames(call, {"hash", "authtoken"})) return *r;
    if (auto r = requireFields(call, {"hash", "authtoken"})) return *r;
    // Checks the token as checkOperator does but without requiring rights, so an operator without
    // rights still learns its flags, and an unregistered certificate gets 404 instead of 403.
    auto t = operators_.token(*call.field("authtoken"));
    if (!t) return text(403, "Авторизация оператора недействительна");
    if (t->thumbprint != *call.field("hash"))
        return text(403, "Сертификат оператора не соответствует авторизации");
    auto account = operators_.find(*call.field("hash"));
    if (!account) return text(404, "Сертификат оператора не зарегистрирован в системе заявок");
    return document("response",
                    {{"agentMode", account->agentMode ? "true" : "false"},
                     {"clientAllowed", account->clientAllowed ? "true" : "false"},
                     {"agentLicense", account->license}},
                    call.omit);
}

Reply Service::getDocumentHash(const Call& call) {
    if (auto r = checkFieldNames(call, {"hash", "marker", "document_type", "auth_uuid"})) return *r;
    if (auto r = requireFields(call, {"hash", "marker", "document_type", "auth_uuid"})) return *r;
    // Only the certificate form, document type cert, is known.
    if (*call.field("document_type") != "cert") return text(400, "Неизвестный тип документа");
    // Here the operator token arrives in auth_uuid rather than in authtoken.
    auto checked = checkOperator(*call.field("hash"), *call.field("auth_uuid"));
    if (auto* refusal = std::get_if<Reply>(&checked)) return *refusal;
    auto& op = std::get<OperatorContext>(checked);
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    if (std::get<Record>(m).value("rights") == "applicant")
        return text(403, "Маркер доступа не допускает работу оператора");
    Owned<X509> operatorCert = op.account.certificate();
    if (!operatorCert) return text(500, "Сертификат оператора повреждён");
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current) return text(403, "Неверный маркер доступа");
        if (!issued(*current)) return text(404, "Сертификат ещё не выпущен");
        // The form is hashed with the algorithm that streebogFor picks from the operator's
        // certificate, not from the issued one.
        std::string hash = streebogFor(
            operatorCert.get(),
            certificateFormDocument(current->value("st.certificate"), current->value("st.container")));
        if (hash.empty()) return text(500, "Не удалось вычислить хэш документа");
        // The form uuid is kept once set, while each call draws a new token and stores the hash,
        // token and operator, so a token from an earlier call stops matching.
        if (!current->has("st.cert_pdf_uuid")) current->set("st.cert_pdf_uuid", lowerHexUuid());
        std::string token = randomHex(16);
        current->set("st.doc_hash", hash);
        current->set("st.doc_token", token);
        current->set("st.doc_operator", op.account.thumbprint);
        if (!markers_.save(*current)) return text(500, "Не удалось сохранить документ");
        // b64Hash is the Base64 of the raw hash bytes.
        return document("document",
                        {{"b64Hash", base64Encode(hash)},
                         {"pdf_file_uuid", current->value("st.cert_pdf_uuid")},
                         {"token", token}},
                        call.omit);
    });
}

Reply Service::setDocumentSign(const Call& call) {
    // kFields lists the same names as the checkFieldNames call below, and all of them are
    // required.
    static const std::initializer_list<const char*> kFields = {
        "hash", "marker", "document_type", "auth_uuid", "pdf_file_uuid", "token", "signature"};
    if (auto r = checkFieldNames(
            call, {"hash", "marker", "document_type", "auth_uuid", "pdf_file_uuid", "token", "signature"}))
        return *r;
    if (auto r = requireFields(call, kFields)) return *r;
    if (*call.field("document_type") != "cert") return text(400, "Неизвестный тип документа");
    auto checked = checkOperator(*call.field("hash"), *call.field("auth_uuid"));
    if (auto* refusal = std::get_if<Reply>(&checked)) return *refusal;
    auto& op = std::get<OperatorContext>(checked);
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    auto signature = base64DecodeCanonical(*call.field("signature"));
    if (!signature) return text(400, "Поле «signature» не является текстом Base64");
    Owned<X509> operatorCert = op.account.certificate();
    if (!operatorCert) return text(500, "Сертификат оператора повреждён");
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current) return text(403, "Неверный маркер доступа");
        if (!issued(*current) || !current->has("st.doc_token"))
            return text(404, "Документ для подписи не найден");
        // The uuid, token and operator must all match what the latest getDocumentHash stored; any
        // mismatch gives 403.
        if (current->value("st.cert_pdf_uuid") != *call.field("pdf_file_uuid") ||
            current->value("st.doc_token") != *call.field("token") ||
            current->value("st.doc_operator") != op.account.thumbprint)
            return text(403, "Документ для подписи не найден или устарел");
        // The signature is checked over the stored hash with the operator's certificate, in the
        // reversed byte order of CryptoAPI providers.
        if (!reversedHashSignatureValid(operatorCert.get(), current->value("st.doc_hash"), *signature))
            return text(403, "Подпись документа не прошла проверку");
        // Erasing the token makes the signature usable once: a second call finds no document and
        // gets 404.
        current->erase("st.doc_token");
        current->set("st.cert_form_signed", "1");
        current->set("st.confirmed", "1");
        if (!markers_.save(*current)) return text(500, "Не удалось сохранить подпись");
        return text(200, "Подпись документа принята");
    });
}

Reply Service::killMarker(const Call& call) {
    if (auto r = checkFieldNames(call, {"marker"})) return *r;
    auto m = usableMarker(markers_, call);
    if (auto* refusal = std::get_if<Reply>(&m)) return *refusal;
    return state_.locked([&]() -> Reply {
        auto current = markers_.load(std::get<Record>(m).value("marker"));
        if (!current || current->value("st.state") == marker_state::kRetired)
            return text(403, "Маркер доступа погашен");
        // usableMarker refuses retired markers, so every later call with this marker gets 403.
        current->set("st.state", marker_state::kRetired);
        current->set("st.retired", std::to_string(std::time(nullptr)));
        if (!markers_.save(*current)) return text(500, "Не удалось погасить маркер");
        markers_.forgetSmsCode(current->value("marker"));
        return text(200, "Маркер доступа погашен");
    });
}

// ---------------------------------------------------------------- login

void Service::dropStaleLogins() {
    // Called with loginsMutex_ held. Expired logins are removed first, then the oldest are evicted
    // until fewer than kMaxLogins remain. With 1000 live logins one is evicted, leaving 999, so
    // the following insert brings the map back to at most 1000.
    auto now = std::chrono::steady_clock::now();
    for (auto it = logins_.begin(); it != logins_.end();)
        it = (now - it->second.created > kLoginLifetime) ? logins_.erase(it) : std::next(it);
    while (logins_.size() >= kMaxLogins) {
        auto oldest = std::min_element(logins_.begin(), logins_.end(), [](const auto& a, const auto& b) {
            return a.second.created < b.second.created;
        });
        logins_.erase(oldest);
    }
}

namespace {

// Login identifiers are 32 upper-case hexadecimal digits; nothing else is looked up.
bool isLoginId(const std::string& id) {
    // Ids of any other shape are answered as not found without a lookup.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

// The caller must hold loginsMutex_: the returned pointer points into logins_ and stays valid only
// while the lock is held and the entry is not erased.
std::variant<Service::Login*, Reply> Service::loginFor(const Call& call, const char* idField) {
    const std::string* id = call.field(idField);
    if (!id || id->empty()) return text(400, std::string("Не указано поле «") + idField + "»");
    // Refusals come in this order: missing id 400, missing cookie 403, unknown, malformed or
    // expired id 404, then a correlation mismatch 403.
    if (!call.correlationCookie) return text(403, "Не передан идентификатор корреляции");
    auto it = isLoginId(*id) ? logins_.find(*id) : logins_.end();
    // Expired logins are skipped here, but only dropStaleLogins removes them.
    if (it == logins_.end() || std::chrono::steady_clock::now() - it->second.created > kLoginLifetime)
        return text(404, "Запрос входа не найден");
    // A login whose certificate page was never fetched has no correlation id yet, so every cookie
    // is refused for it.
    if (it->second.correlationId.empty() || it->second.correlationId != *call.correlationCookie)
        return text(403, "Неверный идентификатор корреляции");
    return &it->second;
}

Reply Service::loginRequest(const Call& call) {
    if (auto r = checkFieldNames(call, {"Secret", "ReturnUrl"})) return *r;
    if (auto r = requireFields(call, {"Secret", "ReturnUrl"})) return *r;
    // The secret must match exactly.
    if (*call.field("Secret") != kClientSecret) return text(403, "Неверный секрет клиента");
    const std::string& returnUrl = *call.field("ReturnUrl");
    if (returnUrl.size() > 2048 ||
        (returnUrl.rfind("http://", 0) != 0 && returnUrl.rfind("https://", 0) != 0))
        return text(400, "Неверный адрес возврата");
    Login login;
    // The id is random, and only the certificate page path built from it is returned.
    login.id = randomHex(16);
    login.returnUrl = returnUrl;
    login.created = std::chrono::steady_clock::now();
    std::string id = login.id;
    {
        std::lock_guard<std::mutex> lock(loginsMutex_);
        // Stale logins are pruned only when a new login is opened.
        dropStaleLogins();
        logins_.emplace(id, std::move(login));
    }
    return text(200, "/login/certificate/" + id);
}

Reply Service::loginCertificate(const Call& call) {
    std::lock_guard<std::mutex> lock(loginsMutex_);
    auto it = isLoginId(call.pathArgument) ? logins_.find(call.pathArgument) : logins_.end();
    if (it == logins_.end()) return text(404, "Запрос входа не найден");
    // The correlation id is created on the first visit and reused afterwards, so fetching the page
    // again sets the same cookie.
    if (it->second.correlationId.empty()) it->second.correlationId = lowerHexUuid();
    Reply reply = text(200, "<!DOCTYPE html><html><body>Вход по сертификату</body></html>");
    reply.contentType = "text/html; charset=utf-8";
    // The cookie is limited to /login paths, sent only over HTTPS and hidden from scripts; serve
    // rejects a request that carries it twice.
    reply.headers.emplace_back("Set-Cookie", "CorrelationId=" + it->second.correlationId +
                                                 "; path=/login; secure; HttpOnly; SameSite=None");
    return reply;
}

Reply Service::loginComputeHash(const Call& call) {
    if (auto r = checkFieldNames(call, {"RequestId", "Certificate"})) return *r;
    if (auto r = requireFields(call, {"Certificate"})) return *r;
    // The certificate is decoded and checked before taking the lock, so malformed input is refused
    // without touching logins_.
    auto der = base64DecodeCanonical(*call.field("Certificate"));
    if (!der) return text(400, "Поле «Certificate» не является текстом Base64");
    auto cert = parseCertificate(*der);
    if (!cert) return text(400, "Сертификат повреждён");
    Owned<EVP_PKEY> key(X509_get_pubkey(cert.get()));
    // Only certificates with a GOST public key are accepted.
    if (gostAlgorithmOf(key.get()).empty()) return text(400, "Сертификат не является сертификатом ГОСТ");
    std::lock_guard<std::mutex> lock(loginsMutex_);
    auto found = loginFor(call, "RequestId");
    if (auto* refusal = std::get_if<Reply>(&found)) return *refusal;
    Login* login = std::get<Login*>(found);
    login->certificateDer = *der;
    login->thumbprint = thumbprintHex(cert.get());
    // Each call replaces the certificate and challenge and clears verified, so a login must be
    // verified again after every new hash.
    login->verified = false;
    // The challenge is the certificate's GOST hash of fresh random hex text followed by the login
    // id, so it differs on every call.
    login->valueToSign = streebogFor(cert.get(), randomHex(32) + login->id);
    if (login->valueToSign.empty()) return text(500, "Не удалось вычислить значение для подписи");
    // A JSON string, as the server's framework writes it.
    return text(200, nlohmann::json(base64Encode(login->valueToSign)).dump());
}

Reply Service::loginVerifySignature(const Call& call) {
    if (auto r = checkFieldNames(call, {"RequestId", "Signature"})) return *r;
    if (auto r = requireFields(call, {"Signature"})) return *r;
    auto signature = base64DecodeCanonical(*call.field("Signature"));
    if (!signature) return text(400, "Поле «Signature» не является текстом Base64");
    std::lock_guard<std::mutex> lock(loginsMutex_);
    auto found = loginFor(call, "RequestId");
    if (auto* refusal = std::get_if<Reply>(&found)) return *refusal;
    Login* login = std::get<Login*>(found);
    // Verification needs a challenge from ComputeHashForSignature first; without one the answer is
    // 409.
    if (login->valueToSign.empty()) return text(409, "Значение для подписи не запрошено");
    auto cert = parseCertificate(login->certificateDer);
    // The signature over the challenge is checked in reversed byte order against the certificate
    // stored with that challenge.
    if (!cert || !reversedHashSignatureValid(cert.get(), login->valueToSign, *signature))
        return text(403, "Подпись не прошла проверку");
    login->verified = true;
    auto account = operators_.find(login->thumbprint);
    // Configured users of the certificate's operator account take precedence; otherwise a single
    // user is built.
    if (account && !account->users.empty()) {
        login->users = account->users;
    } else {
        // Without configured accounts the certificate's holder is the one user.
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
        // The fallback id is user- followed by the first 16 digits of the 40-digit thumbprint, and
        // the name is the subject's common name, empty when there is none.
        login->users = {{"user-" + login->thumbprint.substr(0, 16), cn}};
    }
    return text(200, nlohmann::json{{"result", true}}.dump());
}

Reply Service::loginUsers(const Call& call) {
    if (auto r = checkFieldNames(call, {"RequestId"})) return *r;
    std::lock_guard<std::mutex> lock(loginsMutex_);
    auto found = loginFor(call, "RequestId");
    if (auto* refusal = std::get_if<Reply>(&found)) return *refusal;
    Login* login = std::get<Login*>(found);
    if (!login->verified) return text(403, "Подпись не проверена");
    auto users = nlohmann::ordered_json::array();
    // ordered_json keeps id before name in each object.
    for (const auto& [id, name] : login->users) users.push_back({{"id", id}, {"name", name}});
    // Invalid UTF-8 in a name is replaced instead of making dump throw.
    Reply reply = text(200, users.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    reply.contentType = "application/json; charset=utf-8";
    return reply;
}

Reply Service::loginAuthorize(const Call& call) {
    // This endpoint names its login field requestId with a lower-case r, unlike the other login
    // endpoints.
    if (auto r = checkFieldNames(call, {"requestId", "userId"})) return *r;
    if (auto r = requireFields(call, {"userId"})) return *r;
    std::string thumbprint, userId = *call.field("userId");
    {
        std::lock_guard<std::mutex> lock(loginsMutex_);
        auto found = loginFor(call, "requestId");
        if (auto* refusal = std::get_if<Reply>(&found)) return *refusal;
        Login* login = std::get<Login*>(found);
        if (!login->verified) return text(403, "Подпись не проверена");
        // The user must be one of those offered after verification.
        bool known = std::any_of(login->users.begin(), login->users.end(),
                                 [&](const auto& u) { return u.first == userId; });
        if (!known) return text(403, "Пользователь не найден");
        thumbprint = login->thumbprint;
        // The login is erased once authorized, so its id cannot be authorized twice.
        logins_.erase(login->id);
    }
    // The token is issued after loginsMutex_ is released, using the thumbprint copied out inside
    // it.
    std::string token = operators_.issueToken(thumbprint, userId);
    // The reply is a relative path that carries the token.
    return text(200, "/?auth_token=" + token);
}

}  // namespace quorvex::reqsys
