/*
 * Runs the CLI's make-request command as a child process and checks its exit code, its output and
 * the DER request it writes. description() builds the XML a request system sends, with a digest
 * that must match the fields it carries. The first test covers the success path: the printed
 * container name, an OpenSSL signature check and one private key on the token. It then shows that
 * a token lacking the requested algorithm is refused and left untouched. The second test covers a
 * usage error and a truncated description.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TokenRequestSupport.h"
#include "request/RequestDescription.h"

namespace quorvex {
namespace {

// A request description as the request system sends it, with its digest.
std::string description(const std::string& subject, const std::string& standard) {
    // The digest takes the subject, the EKU OID and the export flag, the same values written into
    // the XML below, so hash_quoted matches; changing one side without the other breaks the check.
    DescriptionDigest digest;
    digest.add(subject);
    digest.add("1.3.6.1.5.5.7.3.2");
    digest.add("0");
    // The digest is over the raw subject, while the XML carries it with quotes and ampersands
    // escaped, so the command has to unescape it before checking.
    auto escape = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        return out;
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><request_id>123</request_id><ord>1</ord>"
           "<subject_quoted>" +
           escape(subject) +
           "</subject_quoted><eku><oid>1.3.6.1.5.5.7.3.2</oid></eku>"
           "<export>0</export><cryptoStandart>" +
           standard +
           "</cryptoStandart><certPeriod>12</certPeriod>"
           "<policyLevel>KC1</policyLevel><hash_quoted>" +
           DescriptionDigest::hex(digest.finish().value()) + "</hash_quoted></data>";
}

TEST(MakeRequestVerb, WritesAVerifiedRequestAndNamesTheContainer) {
    test::TokenUnderTest token(TokenFamily::Rutoken);
    // The subject's quotes and comma exercise the escaping, and gost2012-512 is the algorithm the
    // narrow token below lacks.
    const std::string xml = test::writeTemporary(
        description("2.5.4.3=\"Иванов, Иван\",1.2.643.100.3=11122233344", "gost2012-512"), ".xml");
    const std::string out = xml + ".der";
    std::string output;
    EXPECT_EQ(test::runCommand(std::string(QUORVEX_CLI_PATH) + " make-request --marker-file " + xml +
                                   " --slot 0 --family rutoken --out " + out,
                               output),
              0)
        << output;
    // 000123 and 001 trace the description's request_id 123 and ord 1, zero-padded.
    EXPECT_NE(output.find("KWQ-000123-001-"), std::string::npos) << output;
    // 11122233344 is the 1.2.643.100.3 value from the subject.
    EXPECT_NE(output.find("-000000000000-11122233344-"), std::string::npos) << output;
    std::string verify;
    // The gost engine lets OpenSSL check the request's self-signature.
    EXPECT_EQ(test::runCommand("openssl req -engine gost -inform DER -in " + out + " -verify -noout", verify),
              0);
    EXPECT_NE(verify.find("verify OK"), std::string::npos) << verify;
    EXPECT_EQ(token.objects("private-key").size(), 1u);
    std::filesystem::remove(out);

    // A token without the requested algorithm is refused before anything happens.
    test::TokenUnderTest narrow(TokenFamily::Esmart, {"--mechanisms", "gost2012-256"});
    EXPECT_EQ(test::runCommand(std::string(QUORVEX_CLI_PATH) + " make-request --marker-file " + xml +
                                   " --slot 0 --family esmart --out " + out,
                               output),
              1);
    EXPECT_NE(
        output.find("Алгоритм подписи, указанный в заявке, не поддерживается данным ключевым носителем."),
        std::string::npos)
        << output;
    // Neither an output file nor a key object may exist after the refusal.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(narrow.objects().empty());
    std::filesystem::remove(xml);
}

TEST(MakeRequestVerb, UsageAndBrokenDescription) {
    std::string output;
    // A non-numeric slot is a usage error, exit code 2.
    EXPECT_EQ(test::runCommand(std::string(QUORVEX_CLI_PATH) + " make-request --slot x", output), 2);
    // Without its closing tags the XML fails to parse, exit code 1.
    const std::string xml = test::writeTemporary("<data><request_id>1</request_id>", ".xml");
    EXPECT_EQ(test::runCommand(std::string(QUORVEX_CLI_PATH) + " make-request --marker-file " + xml +
                                   " --slot 0 --out /dev/null",
                               output),
              1);
    EXPECT_NE(output.find("Не удалось получить данные из системы заявок:\nНеверная структура данных XML"),
              std::string::npos)
        << output;
    std::filesystem::remove(xml);
}

}  // namespace
}  // namespace quorvex
