#include "reqsys/ResultDocuments.h"

#include <array>
#include <initializer_list>

#include "reqsys/RequestSystemError.h"
#include "xml/ElementCollector.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

ElementCollector::Wanted anyOf(std::initializer_list<std::string_view> names) {
    std::vector<std::string_view> list(names);
    return [list](std::string_view name) {
        for (auto n : list)
            if (equalsNoCase(n, name)) return true;
        return false;
    };
}

// A wide text value: UTF-8 checked and repaired; an element without text leaves none.
std::optional<std::string> wideText(ASVariableBuffer& text) {
    if (text.length() == 0) return std::nullopt;
    return utf16ToUtf8(utf8ToUtf16(text.contents()));
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::variant<std::shared_ptr<remoteCertificateData>, int> parseCertificateData(ASVariableBuffer& body) {
    auto record = std::make_shared<remoteCertificateData>();
    bool haveCertificate = false;
    ElementCollector collector(anyOf({"container", "cert", "cert_pdf_signed"}),
                               [&](std::string_view name, ASVariableBuffer& text) {
                                   if (equalsNoCase(name, "container")) {
                                       record->container = wideText(text);
                                   } else if (equalsNoCase(name, "cert")) {
                                       if (text.length() > 0) {
                                           record->certificate = text.contents();
                                           haveCertificate = true;
                                       }
                                   } else if (isTrueText(text.contents())) {
                                       record->certificateFormSigned = true;
                                   }
                               });
    if (!collector.parse(body) || !haveCertificate || !record->container) return kRsBadXml;
    return record;
}

bool parseClientVerification(ASVariableBuffer& body, verifyClientResult& record) {
    record.agentMode = record.clientAllowed = false;
    ElementCollector collector(
        anyOf({"agentMode", "clientAllowed"}), [&](std::string_view name, ASVariableBuffer& text) {
            if (!isTrueText(text.contents())) return;
            (equalsNoCase(name, "agentMode") ? record.agentMode : record.clientAllowed) = true;
        });
    return collector.parse(body);
}

bool parseDocumentHash(ASVariableBuffer& body, documentHashData& record) {
    record = documentHashData{};
    ElementCollector collector(anyOf({"b64Hash", "pdf_file_uuid", "token"}),
                               [&](std::string_view name, ASVariableBuffer& text) {
                                   std::string value = text.contents();
                                   if (equalsNoCase(name, "b64Hash"))
                                       record.hashBase64 = std::move(value);
                                   else if (equalsNoCase(name, "pdf_file_uuid"))
                                       record.pdfFileUuid = std::move(value);
                                   else
                                       record.token = std::move(value);
                               });
    return collector.parse(body);
}

std::optional<std::string> parseVersionDocument(ASVariableBuffer& body) {
    std::optional<std::string> version;
    ElementCollector collector(anyOf({"version"}),
                               [&](std::string_view, ASVariableBuffer& text) { version = wideText(text); });
    if (!collector.parse(body)) return std::nullopt;
    return version;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    static const std::array<signed char, 256> values = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned group = 0;
    int count = 0;
    for (char ch : text) {
        const int v = values[static_cast<unsigned char>(ch)];
        if (v < 0) continue;
        group = (group << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += static_cast<char>(group >> 4);
    } else if (count == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

}  // namespace quorvex
