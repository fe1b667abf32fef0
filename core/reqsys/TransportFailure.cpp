/*
 * Turns a TransportFailure into the one Russian sentence shown to the user. Three local helpers
 * build the reusable parts: the endpoint, the certificate's names and the lower layer's detail.
 * displayText bounds every server-supplied string to a fixed length. transportReasonText picks a
 * wording per kind and fills in those parts. connectionNotMade depends on the enumerators'
 * declaration order in the header.
 */
#include "reqsys/TransportFailure.h"

#include "ui/DisplayText.h"

namespace quorvex {
namespace {

std::string endpoint(const TransportFailure& f) {
    // A colon in the host marks an IPv6 literal, which is bracketed so the port separator stays
    // readable: host "::1" with port 443 gives "[::1]:443", while a plain name with port 0 gives
    // just the name.
    const bool v6 = f.host.find(':') != std::string::npos;
    std::string text = v6 ? "[" + f.host + "]" : f.host;
    if (f.port > 0) text += ":" + std::to_string(f.port);
    return text;
}

// The certificate's names as a person can check them against the browser's view.
std::string certificateNames(const TransportFailure& f) {
    std::string text;
    if (!f.subject.empty()) text += "владелец: " + displayText(f.subject, 200);
    if (!f.issuer.empty()) text += (text.empty() ? "" : "; ") + ("издатель: " + displayText(f.issuer, 200));
    // Only the names present are joined, with "; " between them; with neither subject nor issuer
    // the result is empty, so no empty parentheses are shown.
    return text.empty() ? "" : " (" + text + ")";
}

std::string detail(const TransportFailure& f) {
    // An empty detail adds nothing; otherwise it is cut to 300 characters and put in parentheses
    // after the reason.
    return f.detail.empty() ? "" : " (" + displayText(f.detail, 300) + ")";
}

}  // namespace

bool TransportFailure::connectionNotMade() const {
    // The range covers every kind from NoHost through ProxyLoginRejected in declaration order, so
    // adding or moving an enumerator changes this answer.
    return kind >= TransportFailureKind::NoHost && kind <= TransportFailureKind::ProxyLoginRejected;
}

std::string transportReasonText(const TransportFailure& f) {
    using K = TransportFailureKind;
    // Only the timeout wordings use this; for other kinds the value is ignored.
    const std::string seconds = std::to_string(f.seconds);
    std::string why;
    switch (f.kind) {
        case K::None:
            return "";
        case K::NoHost:
            why = "не задан адрес сервера";
            break;
        case K::TransportUnavailable:
            why = "не удалось загрузить библиотеку libcurl" + detail(f);
            break;
        case K::TrustUnreadable:
            // For this kind the detail is shown bare, as the unreadable file's name, not in
            // parentheses.
            why = "не удается прочитать доверенные сертификаты из файла " + displayText(f.detail, 300);
            break;
        case K::HostNotFound:
            why = "имя сервера «" + displayText(f.host, 200) + "» не найдено (DNS)";
            break;
        case K::ProxyNotFound:
            why = "имя прокси-сервера «" + displayText(f.host, 200) + "» не найдено (DNS)";
            break;
        case K::ConnectionRefused:
            why = "сервер " + endpoint(f) + " отклонил соединение";
            break;
        case K::HostUnreachable:
            why = "сервер " + endpoint(f) + " недоступен";
            break;
        case K::ProxyUnreachable:
            why = "прокси-сервер " + endpoint(f) + " недоступен";
            break;
        case K::ConnectTimeout:
            // atProxy only changes the wording; endpoint(f) then shows the proxy's host and port,
            // e.g. "соединение с прокси-сервером [::1]:3128 не установлено за 10 с".
            why = std::string(f.atProxy ? "соединение с прокси-сервером " : "соединение с ") + endpoint(f) +
                  " не установлено за " + seconds + " с";
            break;
        case K::TlsUntrusted:
            // The subject and issuer let a person compare this certificate with the one a browser
            // shows.
            why = "сертификат сервера не является доверенным" + certificateNames(f) +
                  ". Возможно, не установлен национальный корневой сертификат или корневой сертификат "
                  "системы проверки трафика вашей организации";
            break;
        case K::TlsNameMismatch:
            why = "сертификат сервера выдан на другое имя, не на «" + displayText(f.host, 200) + "»" +
                  certificateNames(f);
            break;
        case K::TlsExpired:
            why = "срок действия сертификата сервера истек" + certificateNames(f) +
                  ". Проверьте также дату и время на этом компьютере";
            break;
        case K::TlsNotYetValid:
            why = "срок действия сертификата сервера еще не начался" + certificateNames(f) +
                  ". Проверьте дату и время на этом компьютере";
            break;
        case K::TlsNoCommonProtocol:
            why =
                "у программы и сервера нет общей версии протокола TLS или общего набора шифров "
                "(программа требует TLS 1.2 или новее)";
            break;
        case K::TlsOther:
            why = "не удалось установить защищенное соединение" + detail(f);
            break;
        case K::ProxyRefused:
            // proxyStatus is the proxy's answer to the tunnel request, shown as a bare number.
            why = "прокси-сервер " + endpoint(f) + " отказал в соединении (код " +
                  std::to_string(f.proxyStatus) + ")";
            break;
        case K::ProxyLoginRequired:
            why = "прокси-сервер " + endpoint(f) + " требует имя пользователя и пароль";
            break;
        case K::ProxyLoginRejected:
            why = "прокси-сервер " + endpoint(f) + " отклонил имя пользователя или пароль";
            break;
        case K::CallTimeout:
            why = "сервер не передал ответ целиком за " + seconds + " с";
            break;
        case K::ReceiveTimeout:
            why = "сервер ничего не передавал " + seconds + " с";
            break;
        case K::ConnectionCut:
            why = "соединение разорвано до получения ответа";
            break;
        case K::BodyTooLarge:
            why = "ответ сервера больше, чем принимает программа";
            break;
        case K::BodyNotStored:
            why = "ответ сервера не удалось сохранить во временный файл";
            break;
        case K::Cancelled:
            why = "операция прервана";
            break;
        case K::Other:
            why = "ошибка передачи данных" + detail(f);
            break;
    }
    // Every kind except None ends here, so the result always has the "Причина: " prefix and a
    // final period.
    return "Причина: " + why + ".";
}

}  // namespace quorvex
