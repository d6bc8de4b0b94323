#include "crypto/cc_ec.h"
#include "crypto/cc_rsa.h"

#include "crypto_test_support.h"

// Every key reference an operation makes is released exactly once, on success
// and on every failure.
namespace {
int g_rsaReleases = 0;
int g_ecReleases = 0;
void countedRsaRelease(platform::cryptolib::CCRSACryptorRef key) {
    ++g_rsaReleases;
    reinterpret_cast<platform::cryptolib::CCRSACryptorReleaseFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCRSACryptorRelease"))(key);
}
void countedEcRelease(platform::cryptolib::CCECCryptorRef key) {
    ++g_ecReleases;
    reinterpret_cast<platform::cryptolib::CCECCryptorReleaseFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCECCryptorRelease"))(key);
}
} // namespace

TEST_F(TestLibraryFixture, RsaKeyReferencesAreReleasedOnce) {
    library->replace("CCRSACryptorRelease", &countedRsaRelease);
    CC::diagnosticLevel = 0;
    const auto [privateKey, publicKey] = CC::RSA::generateKeyPair(1024);
    const QByteArray signature = CC::RSA::sign("m", privateKey, CC::RSA::AsymmetricSAPadding::pss, CC::DigestAlgorithm::sha256, 20);
    struct Row {
        const char* what;
        std::function<void()> call;
        int releases;
    };
    const Row rows[] = {
        {"generate", [] { CC::RSA::generateKeyPair(1024); }, 2},
        {"derive", [&] { CC::RSA::getPublicKeyFromPrivateKey(privateKey); }, 2},
        {"derive from a public key", [&] { CC::RSA::getPublicKeyFromPrivateKey(publicKey); }, 1},
        {"encrypt", [&] { CC::RSA::encrypt("m", publicKey, {}, CC::RSA::AsymmetricPadding::oaep, CC::DigestAlgorithm::sha1); }, 1},
        {"decrypt garbage", [&] { CC::RSA::decrypt(QByteArray(128, 'x'), privateKey, {}, CC::RSA::AsymmetricPadding::oaep, CC::DigestAlgorithm::sha1); }, 1},
        {"bad DER", [] { CC::RSA::encrypt("m", "junk", {}, CC::RSA::AsymmetricPadding::oaep, CC::DigestAlgorithm::sha1); }, 0},
        {"sign with a public key", [&] { CC::RSA::sign("m", publicKey, CC::RSA::AsymmetricSAPadding::pkcs15, CC::DigestAlgorithm::sha1, 0); }, 1},
        {"salt too long", [&] { CC::RSA::sign("m", privateKey, CC::RSA::AsymmetricSAPadding::pss, CC::DigestAlgorithm::sha256, 200); }, 1},
        {"verify", [&] { CC::RSA::verify("m", publicKey, CC::RSA::AsymmetricSAPadding::pss, CC::DigestAlgorithm::sha256, 20, signature); }, 1},
        {"verify a short signature", [&] { CC::RSA::verify("m", publicKey, CC::RSA::AsymmetricSAPadding::pss, CC::DigestAlgorithm::sha256, 20, "x"); }, 1},
    };
    for (const Row& row : rows) {
        g_rsaReleases = 0;
        thrownBy(row.call);
        EXPECT_EQ(g_rsaReleases, row.releases) << row.what;
    }
}

TEST_F(TestLibraryFixture, EcKeyReferencesAreReleasedOnce) {
    library->replace("CCECCryptorRelease", &countedEcRelease);
    CC::diagnosticLevel = 0;
    const auto [privateKey, publicKey] = CC::EC::generateKeyPair(256);
    const auto parts = CC::EC::publicKeyComponents(publicKey);
    struct Row {
        const char* what;
        std::function<void()> call;
        int releases;
    };
    const Row rows[] = {
        {"generate", [] { CC::EC::generateKeyPair(256); }, 2},
        {"derive", [&] { CC::EC::derivePublicKey(privateKey); }, 2},
        {"sign", [&] { CC::EC::signHash(privateKey, QByteArray(32, 'h')); }, 1},
        {"verify", [&] { CC::EC::verifyHash(publicKey, QByteArray(32, 'h'), "sig"); }, 1},
        {"agree", [&] { CC::EC::computeSharedSecret(privateKey, publicKey); }, 2},
        {"agree with a bad peer", [&] { CC::EC::computeSharedSecret(privateKey, "junk"); }, 1},
        {"components", [&] { CC::EC::privateKeyComponents(privateKey); }, 1},
        {"from a point", [&] { CC::EC::createFromData(256, parts.x, parts.y); }, 1},
        {"from a point off the curve", [&] { CC::EC::createFromData(256, parts.x, parts.x); }, 0},
        {"empty key", [] { CC::EC::verifyHash({}, QByteArray(32, 'h'), "sig"); }, 0},
    };
    for (const Row& row : rows) {
        g_ecReleases = 0;
        thrownBy(row.call);
        EXPECT_EQ(g_ecReleases, row.releases) << row.what;
    }
}
