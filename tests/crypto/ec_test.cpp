#include "crypto/cc_ec.h"

#include "crypto_test_support.h"
#include "rsa_support.h"
#include "vectors.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace {

QByteArray derSignature(const QByteArray& r, const QByteArray& s) {
    ECDSA_SIG* signature = ECDSA_SIG_new();
    ECDSA_SIG_set0(signature, BN_bin2bn(reinterpret_cast<const unsigned char*>(r.constData()), int(r.size()), nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(s.constData()), int(s.size()), nullptr));
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    return bytes;
}

CC::DigestAlgorithm digestOf(const std::string& name) {
    if (name == "SHA-1") return CC::DigestAlgorithm::sha1;
    if (name == "SHA-224") return CC::DigestAlgorithm::sha224;
    if (name == "SHA-256") return CC::DigestAlgorithm::sha256;
    if (name == "SHA-384") return CC::DigestAlgorithm::sha384;
    return CC::DigestAlgorithm::sha512;
}

// PEM of a toolkit key (X9.63 point, optional scalar) for the openssl command.
QByteArray pemOf(const QByteArray& key, int bits, bool isPrivate) {
    const char* curve = bits == 256 ? "P-256" : bits == 384 ? "P-384" : "P-521";
    const int n = (bits + 7) / 8;
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, curve, 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, key.constData(), std::size_t(1 + 2 * n));
    BIGNUM* d = nullptr;
    if (isPrivate) {
        d = BN_bin2bn(reinterpret_cast<const unsigned char*>(key.constData()) + 1 + 2 * n, n, nullptr);
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d);
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &pkey, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    BIO* bio = BIO_new(BIO_s_mem());
    if (isPrivate) {
        PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        PEM_write_bio_PUBKEY(bio, pkey);
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(length));
    BIO_free(bio);
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(d);
    return pem;
}

} // namespace

TEST(EcTest, SignVerifyAgreeAndComponents) {
    for (int bits : {192, 224, 256, 384, 521}) {
        const auto [alicePrivate, alicePublic] = CC::EC::generateKeyPair(bits);
        const auto [bobPrivate, bobPublic] = CC::EC::generateKeyPair(bits);
        const int n = (bits + 7) / 8;
        EXPECT_EQ(alicePublic.size(), 1 + 2 * n);
        EXPECT_EQ(alicePrivate.size(), 1 + 3 * n);
        EXPECT_EQ(CC::EC::derivePublicKey(alicePrivate), alicePublic);

        const QByteArray hash = CC::computeDigest("message", CC::DigestAlgorithm::sha256);
        const QByteArray signature = CC::EC::signHash(alicePrivate, hash);
        EXPECT_TRUE(CC::EC::verifyHash(alicePublic, hash, signature)) << bits;
        QByteArray changed = hash;
        changed[5] = char(changed[5] ^ 0x10);
        EXPECT_FALSE(CC::EC::verifyHash(alicePublic, changed, signature)) << bits;
        EXPECT_FALSE(CC::EC::verifyHash(bobPublic, hash, signature)) << bits;
        EXPECT_FALSE(CC::EC::verifyHash(alicePublic, hash, signature.left(10))) << bits;

        EXPECT_EQ(CC::EC::computeSharedSecret(alicePrivate, bobPublic), CC::EC::computeSharedSecret(bobPrivate, alicePublic));

        const auto publicParts = CC::EC::publicKeyComponents(alicePublic);
        const auto privateParts = CC::EC::privateKeyComponents(alicePrivate);
        EXPECT_EQ(publicParts.keySize, bits);
        EXPECT_TRUE(publicParts.d.isEmpty());
        EXPECT_EQ(privateParts.x, publicParts.x);
        EXPECT_EQ(privateParts.y, publicParts.y);
        EXPECT_EQ(privateParts.d.size(), n);
        EXPECT_EQ(CC::EC::createFromData(bits, publicParts.x, publicParts.y), alicePublic);
    }
}

TEST(EcTest, BadKeysFailInTheImportStep) {
    const auto [privateKey, publicKey] = CC::EC::generateKeyPair(256);
    const QByteArray hash(32, 'h');
    QByteArray offCurve = publicKey;
    offCurve[40] = char(offCurve[40] ^ 0x01);
    struct Row {
        std::function<void()> call;
    };
    const Row rows[] = {
        {[&] { CC::EC::signHash(QByteArray(97, 'x'), hash); }},
        {[&] { CC::EC::signHash(publicKey, hash); }},
        {[&] { CC::EC::verifyHash({}, hash, "sig"); }},
        {[&] { CC::EC::verifyHash(offCurve, hash, "sig"); }},
        {[&] { CC::EC::computeSharedSecret(privateKey, offCurve); }},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(thrownBy(row.call), CC::CCError::decodeError);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("[importKey(_:format:keyType:)]"), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    }
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([] { CC::EC::generateKeyPair(255); }), CC::CCError::keySizeError);
    const QByteArray p384 = CC::EC::generateKeyPair(384).second;
    EXPECT_EQ(thrownBy([&] { CC::EC::computeSharedSecret(privateKey, p384); }), CC::CCError::paramError);
    CC::diagnosticLevel = 1;
}

TEST(EcTest, Fips1863SignatureVerification) {
    REQUIRE_VECTORS();
    const auto records = vectors::load("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp", "MSG");
    int checked = 0, rejected = 0;
    for (const auto& record : vectors::sample(records, 3)) {
        const std::string section = record.at("SECTION");
        if (section.rfind("P-", 0) != 0) {
            continue; // K and B curves are not offered
        }
        const int bits = std::stoi(section.substr(2, section.find(',') - 2));
        const CC::DigestAlgorithm digest = digestOf(section.substr(section.find(',') + 1));
        const QByteArray hash = CC::computeDigest(vectors::hex(record.at("MSG")), digest);
        const bool expected = record.at("RESULT").rfind("P", 0) == 0;
        std::optional<bool> verified;
        CC::diagnosticLevel = 0;
        const auto error = thrownBy([&] {
            const QByteArray key = CC::EC::createFromData(bits, vectors::hex(record.at("QX")), vectors::hex(record.at("QY")));
            verified = CC::EC::verifyHash(key, hash, derSignature(vectors::hex(record.at("R")), vectors::hex(record.at("S"))));
        });
        CC::diagnosticLevel = 1;
        if (expected) {
            EXPECT_EQ(verified, true) << section << " " << record.at("RESULT");
        } else {
            // A changed Q may fall off the curve: then the key itself is refused.
            EXPECT_TRUE(verified == false || error == CC::CCError::decodeError) << section << " " << record.at("RESULT");
            ++rejected;
        }
        ++checked;
    }
    EXPECT_GT(checked, 50);
    EXPECT_GT(rejected, 10);
}

TEST(EcTest, CrossChecksWithTheOpensslCommand) {
    if (rsa_support::runOpenssl({"version"}) != 0) {
        GTEST_SKIP() << "the openssl command is not installed";
    }
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    };
    for (int bits : {256, 384}) {
        const auto [privateKey, publicKey] = CC::EC::generateKeyPair(bits);
        const QByteArray hash = CC::computeDigest("cross-checked", CC::DigestAlgorithm::sha256);
        const QString pub = write("pub.pem", pemOf(publicKey, bits, false));
        const QString priv = write("priv.pem", pemOf(privateKey, bits, true));
        const QString hashFile = write("hash", hash);
        EXPECT_EQ(rsa_support::runOpenssl({"pkeyutl", "-verify", "-pubin", "-inkey", pub, "-in", hashFile, "-sigfile",
                                           write("sig", CC::EC::signHash(privateKey, hash))}),
                  0)
            << bits;
        QByteArray theirs;
        ASSERT_EQ(rsa_support::runOpenssl({"pkeyutl", "-sign", "-inkey", priv, "-in", hashFile}, &theirs), 0);
        EXPECT_TRUE(CC::EC::verifyHash(publicKey, hash, theirs)) << bits;

        const auto [peerPrivate, peerPublic] = CC::EC::generateKeyPair(bits);
        QByteArray derived;
        ASSERT_EQ(rsa_support::runOpenssl({"pkeyutl", "-derive", "-inkey", priv, "-peerkey",
                                           write("peer.pem", pemOf(peerPublic, bits, false))},
                                          &derived),
                  0);
        EXPECT_EQ(CC::EC::computeSharedSecret(peerPrivate, publicKey), derived) << bits;
    }
}
