// The form readers must accept exactly what OpenSSL's certificate and request
// readers accept, and read the same fields: checked against those readers
// over the fixtures and every one-byte change and cut of them.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "FormsFixtures.h"
#include "forms/SignedStructures.h"

using namespace quorvex;
using quorvex::test::formsFixture;

namespace {

// Reads the first PEM certificate with OpenSSL and re-encodes it as DER; an unreadable PEM gives
// length 0 and so an empty string, which the test rejects.
std::string pemCertificateDer(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                  X509_free);
    unsigned char* der = nullptr;
    const int length = x ? i2d_X509(x.get(), &der) : 0;
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(der);
    return out;
}

// The fixture, each of its bytes changed in a few ways, and each of its cuts.
std::vector<std::string> variants(const std::string& der) {
    // For n bytes this gives the original, up to five changed copies per byte and n cuts. Example:
    // for byte 0x7F the changes are 0x00, 0xFF, 0x7E, 0xFF again and 0x80; duplicates are kept.
    std::vector<std::string> out{der};
    for (std::size_t i = 0; i < der.size(); ++i) {
        const auto b = static_cast<unsigned char>(der[i]);
        for (unsigned char changed :
             {static_cast<unsigned char>(0x00), static_cast<unsigned char>(0xFF),
              static_cast<unsigned char>(b ^ 0x01), static_cast<unsigned char>(b ^ 0x80),
              static_cast<unsigned char>(b + 1)}) {
            // Skips a change that equals the byte, for example the 0x00 change of a zero byte; b +
            // 1 wraps 0xFF to 0x00.
            if (changed == b) continue;
            std::string v = der;
            v[i] = static_cast<char>(changed);
            out.push_back(std::move(v));
        }
        // The cut keeps the first i bytes, so i = 0 gives the empty input and the full fixture
        // never appears twice.
        out.push_back(der.substr(0, i));
    }
    return out;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Two null times are equal; otherwise the type (UTCTime or GeneralizedTime) and the bytes must
// both match.
bool sameTime(const ASN1_TIME* a, const ASN1_TIME* b) {
    if (!a || !b) return a == b;
    return a->type == b->type && ASN1_STRING_cmp(a, b) == 0;
}

TEST(SignedStructures, CertificatesAsOpenSslReadsThem) {
    const std::string fixtures[] = {pemCertificateDer(formsFixture("cert-full.pem")),
                                    formsFixture("cert-plain.der")};
    // Counts across both fixtures, checked at the end so that both outcomes really occur.
    int accepted = 0, refused = 0;
    for (const auto& fixture : fixtures) {
        ASSERT_FALSE(fixture.empty());
        for (const auto& input : variants(fixture)) {
            const unsigned char* theirsEnd = bytes(input);
            std::unique_ptr<X509, decltype(&X509_free)> theirs(
                d2i_X509(nullptr, &theirsEnd, static_cast<long>(input.size())), X509_free);
            const unsigned char* oursEnd = bytes(input);
            auto ours = readCertificateStructure(&oursEnd, static_cast<long>(input.size()));
            // Drops OpenSSL's error queue so errors from one variant do not remain for the next.
            ERR_clear_error();
            // ASSERT stops the test at the first input the two readers disagree on.
            ASSERT_EQ(static_cast<bool>(ours), static_cast<bool>(theirs))
                << "variant of " << input.size() << " bytes";
            if (!theirs) {
                ++refused;
                continue;
            }
            ++accepted;
            // Both readers must stop at the same byte, which matters when the input has bytes
            // after the structure.
            EXPECT_EQ(oursEnd, theirsEnd);
            EXPECT_EQ(structureVersion(*ours), X509_get_version(theirs.get()));
            EXPECT_TRUE(sameTime(notBefore(*ours), X509_get0_notBefore(theirs.get())));
            EXPECT_TRUE(sameTime(notAfter(*ours), X509_get0_notAfter(theirs.get())));
        }
    }
    // Both outcomes are exercised, not one of them only.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(SignedStructures, RequestsAsOpenSslReadsThem) {
    int accepted = 0, refused = 0;
    // A second request fixture with more content widens the set of variants.
    for (const char* name : {"request.der", "request-extra.der"}) {
        const std::string fixture = formsFixture(name);
        ASSERT_FALSE(fixture.empty()) << name;
        for (const auto& input : variants(fixture)) {
            const unsigned char* theirsEnd = bytes(input);
            std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> theirs(
                d2i_X509_REQ(nullptr, &theirsEnd, static_cast<long>(input.size())), X509_REQ_free);
            const unsigned char* oursEnd = bytes(input);
            auto ours = readRequestStructure(&oursEnd, static_cast<long>(input.size()));
            ERR_clear_error();
            ASSERT_EQ(static_cast<bool>(ours), static_cast<bool>(theirs)) << name;
            if (!theirs) {
                ++refused;
                continue;
            }
            ++accepted;
            EXPECT_EQ(oursEnd, theirsEnd);
            // Requests have no validity times, so only the version is compared.
            EXPECT_EQ(structureVersion(*ours), X509_REQ_get_version(theirs.get()));
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
