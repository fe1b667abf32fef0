// The request form of a request made by the wizard's own encoders, as the
// token would sign it: what the applicant reads must be what the request holds.
#include <gtest/gtest.h>

#include "FormsFixtures.h"
#include "forms/FormRendering.h"
#include "forms/X509Request.h"
#include "request/CertificationRequest.h"
#include "support/ScriptedInteraction.h"
#include "wizard/FormShowing.h"

using namespace quorvex;
using quorvex::test::hexBytes;

namespace {

// Builds a signed request through the wizard's own encoders in order: request pieces, key info,
// request info, signed request. Any failed step returns an empty string, which the test rejects.
std::string wizardRequest() {
    RequestContent content;
    content.tokenDescription = "Rutoken ECP 3.0 3a4f1b22";
    content.signingTool = "«Рутокен ЭЦП 3.0»";
    // The values hold a doubled quote, an ampersand and angle brackets, so the form XML must
    // escape each of them.
    content.subject = parseNameString(std::string(
        "2.5.4.3=\"ООО \"\"Ромашка & Ко\"\"\",2.5.4.6=RU,1.2.643.100.3=12345678901,2.5.4.7=<Москва>"));
    content.eku = std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.2.643.2.2.34.6"};
    content.certPeriod = "12";
    content.policyLevel = "kc2";
    content.nonqualified = true;
    content.identificationKind = 0;
    content.altName = parseNameString(std::string("2.5.4.3=Иванов"));
    auto pieces = prepareRequestPieces(content);
    if (!pieces) return {};
    // The public key is 128 bytes of 0x11, and the form shows it after a 0480 prefix as "1111
    // 1111".
    auto spki =
        encodeSubjectPublicKeyInfo(kGost2012_512, std::string(128, '\x11'),
                                   hexBytes("06092A8503070102010201"), hexBytes("06082A85030701010203"));
    if (!spki) return {};
    auto info = encodeCertificationRequestInfo(*pieces, *spki);
    if (!info) return {};
    std::string signature;
    // The signature bytes run 0 to 127, so their order in the form can be checked: it starts "7F7E
    // 7D7C" and ends "4544 4342 4140", the last byte first.
    for (int i = 0; i < 128; ++i) signature += static_cast<char>(i);
    return encodeSignedRequest(*info, kGost2012_512, signature);
}

TEST(WizardRequestForm, ShowsEveryPartOfTheRequest) {
    const auto der = wizardRequest();
    ASSERT_FALSE(der.empty());
    // The form XML is windows-1251 and is converted to UTF-8 to compare with the literals;
    // value_or("") makes every find fail if the XML was not built.
    const auto xml = cp1251ToUtf8(X509Request(der).requestFormXml().value_or(""));
    for (const char* part : {
             "<rdn-attr pki:id=\"2.5.4.3\"><name>CN</name><value>ООО &#x22;Ромашка &#x26; "
             "Ко&#x22;</value></rdn-attr>",
             "<rdn-attr pki:id=\"2.5.4.7\"><name>L</name><value>&#x3C;Москва&#x3E;</value></rdn-attr>",
             "<name>ГОСТ Р 34.10-2012-512</name><parameters>30 15 06 09 2a 85 03 07 01 02 01 02 01 06 08 2a "
             "85 03 "
             "07 01 01 02 03</parameters><value pki:unused-bits=\"0\">0480 1111 1111 ",
             "<name>CSP подачи "
             "заявок</name><enrollment-provider><key-spec><value>AT_KEYEXCHANGE</value></key-spec>"
             "<csp-name><value>Rutoken ECP 3.0 3a4f1b22</value></csp-name><csp-signature></csp-signature>"
             "</enrollment-provider>",
             "pki:id=\"2.5.29.15\" pki:critical=\"yes\"><name>Использование ключа</name><value>Цифровая "
             "подпись, "
             "Неотрекаемость, Шифрование ключей, Шифрование данных (f0)</value>",
             "<value>Проверка подлинности клиента (1.3.6.1.5.5.7.3.2) Пользователь Центра Регистрации, HTTP, "
             "TLS "
             "client (1.2.643.2.2.34.6) </value>",
             "<name>Средство электронной подписи владельца</name><value>«Рутокен ЭЦП 3.0»</value>",
             "<value>Идентификатор шаблона = 1.2.643.3.227.7.5 </value>",
             "<value>[1]Идентификатор политики=Класс средства ЭП КС1 [2]Идентификатор политики=Класс "
             "средства ЭП "
             "КС2 </value>",
             "<value>При личном присутствии</value>",
             "<value>[1]Имя каталога: CN=Иванов </value>",
             "<name>CpRaCertPeriod</name><value>12</value>",
             "<name>CpRaCertPeriodUnits</name><value>Months</value>",
             "<signature-algorithm><name>ГОСТ Р 34.11/34.10-2012-512</name></signature-algorithm>\n"
             "<signature-value><value>7F7E 7D7C ",
         })
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    // Exactly one extension is critical: the first and last occurrences coincide, and the key
    // usage part above requires one.
    EXPECT_EQ(xml.find("pki:critical=\"yes\""), xml.rfind("pki:critical=\"yes\""));
    EXPECT_NE(xml.find("4544 4342 4140 </value>"), std::string::npos);

    test::ScriptedInteraction ui;
    // The same DER must also render to HTML without any message.
    EXPECT_TRUE(renderRequestForm(ui, der));
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
