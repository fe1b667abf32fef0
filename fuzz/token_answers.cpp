// Fuzzes everything the core reads back from a token library, through a
// library whose answers are the input (fuzz/module): token information,
// mechanism and slot lists, attribute values and their lengths, signature
// lengths, and the checks a certificate passes before it is written next to
// its key (the DER walk and the key point).
//
// Input: two bytes giving the length N of a certificate (DER), N bytes of it,
// then the library's answers.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Base64.h"
#include "reqsys/ResultDocuments.h"
#include "token/RequestAssembly.h"
#include "token/TokenObjects.h"
#include "token/TokenOperations.h"
#include "ui/Interaction.h"

namespace {

// Answers every question, types a PIN, never cancels.
class Answering : public quorvex::Interaction {
public:
    quorvex::Answer message(quorvex::MessageKind kind, std::string_view, std::string_view) override {
        return kind == quorvex::MessageKind::Question ? quorvex::Answer::Yes : quorvex::Answer::Ok;
    }
    std::optional<std::string> askPin(std::string_view, std::string_view) override { return "12345678"; }
    std::optional<std::string> askSmsCode(const std::function<bool()>&) override { return std::nullopt; }
    std::optional<std::string> askPassword(std::string_view) override { return std::nullopt; }
};

using Feed = void (*)(const std::uint8_t*, std::size_t);

Feed moduleFeed() {
    static Feed feed = [] {
        ::setenv("QUORVEX_PKCS11_RUTOKEN", QUORVEX_FUZZED_MODULE, 1);
        ::setenv("QUORVEX_PKCS11_JACARTA", "/nonexistent/libjacarta.so", 1);
        ::setenv("QUORVEX_PKCS11_ESMART", "/nonexistent/libesmart.so", 1);
        void* module = ::dlopen(QUORVEX_FUZZED_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) std::abort();
        return reinterpret_cast<Feed>(::dlsym(module, "quorvex_fuzzed_module_feed"));
    }();
    return feed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t certificateLength = std::min<std::size_t>(size - 2, data[0] << 8 | data[1]);
    const std::string certificate(reinterpret_cast<const char*>(data + 2), certificateLength);
    const std::size_t answers = 2 + certificateLength;
    moduleFeed()(data + answers, size - answers);

    using namespace quorvex;
    Answering ui;
    ConnectorList connectors;
    loadConnectors(connectors);
    const TokenList tokens = enumerateTokens(connectors);
    for (const auto& token : tokens) {
        auto connector = findConnector(connectors, token->family);
        if (!connector) continue;
        for (GostAlgorithm algorithm : {kGost2012_256, kGost2012_512}) {
            RequestContent content;
            content.tokenDescription = token->model + " " + token->serialNumber;
            content.subject = NameComponents{{"2.5.4.3", "Fuzz", "Fuzz"}};
            content.eku = std::vector<std::string>{"1.3.6.1.5.5.7.3.2"};
            RequestKeys keys;
            // Any outcome will do; the fuzzer looks for crashes and leaks.
            static_cast<void>(
                createSignedRequest(ui, *connector, token->slot, algorithm, content, "fuzz-container", keys));
        }
        remoteCertificateData issued;
        issued.certificate = base64Encode(certificate);
        issued.container = "fuzz-container";
        (void)writeCertificate(ui, *connector, token->slot, issued);
    }
    unloadConnectors(connectors);
    return 0;
}
