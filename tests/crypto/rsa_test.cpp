#include "crypto/cc_rsa.h"

#include "crypto_test_support.h"
#include "rsa_support.h"
#include "vectors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

using Pad = CC::RSA::AsymmetricPadding;
using SaPad = CC::RSA::AsymmetricSAPadding;
using Digest = CC::DigestAlgorithm;

namespace {

const std::pair<QByteArray, QByteArray>& key2048() {
    static const auto pair = CC::RSA::generateKeyPair(2048);
    return pair;
}

CC::RSA::KeyType typeOf(const QByteArray& der) {
    auto key = CC::RSA::importFromDERKey(der);
    const auto type = CC::RSA::keyTypeOf(key);
    reinterpret_cast<platform::cryptolib::CCRSACryptorReleaseFn>(CC::resolve(CC::EntryPoint::rsaRelease))(key);
    return type;
}

Digest digestNamed(const std::string& name) {
    if (name == "SHA1") return Digest::sha1;
    if (name == "SHA224") return Digest::sha224;
    if (name == "SHA256") return Digest::sha256;
    if (name == "SHA384") return Digest::sha384;
    return Digest::sha512;
}

// The salt the next PSS signature draws, as the published vector used it.
QByteArray g_scriptedSalt;
int scriptedRandom(void* bytes, std::size_t count) {
    if (count != std::size_t(g_scriptedSalt.size())) {
        return -4307;
    }
    std::memcpy(bytes, g_scriptedSalt.constData(), count);
    return 0;
}

} // namespace

TEST(RsaTest, GeneratedPairIsPrivateThenPublic) {
    const auto& [privateKey, publicKey] = key2048();
    EXPECT_EQ(typeOf(privateKey), CC::RSA::KeyType::privateKey);
    EXPECT_EQ(typeOf(publicKey), CC::RSA::KeyType::publicKey);
    EXPECT_EQ(CC::RSA::getPublicKeyFromPrivateKey(privateKey), publicKey);

    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownBy([&] { CC::RSA::getPublicKeyFromPrivateKey(publicKey); }), CC::CCError::paramError);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_NE(printed.find("[getPublicKeyFromPrivateKey(_:)] Tolkaro.CC.CCError: paramError (-4300)\n"),
              std::string::npos);
}

TEST(RsaTest, EncryptionRoundTripsAndOaepBindsItsLabel) {
    const auto& [privateKey, publicKey] = key2048();
    const QByteArray message = "meet me by the river";
    for (Pad padding : {Pad::pkcs1, Pad::oaep}) {
        const QByteArray sealed = CC::RSA::encrypt(message, publicKey, {}, padding, Digest::sha256);
        EXPECT_EQ(sealed.size(), 256);
        EXPECT_EQ(CC::RSA::decrypt(sealed, privateKey, {}, padding, Digest::sha256), message);
    }
    const QByteArray labelled = CC::RSA::encrypt(message, publicKey, "label", Pad::oaep, Digest::sha256);
    EXPECT_EQ(CC::RSA::decrypt(labelled, privateKey, "label", Pad::oaep, Digest::sha256), message);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::RSA::decrypt(labelled, privateKey, "other", Pad::oaep, Digest::sha256); }),
              CC::CCError::decodeError);
    EXPECT_EQ(thrownBy([&] { CC::RSA::decrypt(labelled, privateKey, "label", Pad::oaep, Digest::sha1); }),
              CC::CCError::decodeError);
    CC::diagnosticLevel = 1;
}

TEST(RsaTest, BadDerFailsInTheImport) {
    for (const QByteArray& der : {QByteArray(), QByteArray("\x30\x03\x02\x01\x01"), QByteArray(40, 'x'),
                                  key2048().second + QByteArray("\0", 1)}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(thrownBy([&] { CC::RSA::encrypt("m", der, {}, Pad::oaep, Digest::sha1); }),
                  CC::CCError::decodeError);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("[importFromDERKey(_:)]"), std::string::npos);
    }
}

TEST(RsaTest, OaepPublishedVectorsDecrypt) {
    REQUIRE_VECTORS();
    const auto blocks = rsa_support::loadPkcs1Vectors("asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-vect.txt");
    ASSERT_FALSE(blocks.empty());
    int checked = 0;
    for (const auto& block : blocks) {
        const QByteArray der = block.privateKeyDer();
        ASSERT_FALSE(der.isEmpty());
        for (const auto& example : block.cases) {
            EXPECT_EQ(CC::RSA::decrypt(example.at("Encryption"), der, {}, Pad::oaep, Digest::sha1).toHex(),
                      example.at("Message").toHex());
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);

    int labelled = 0;
    for (const auto& record : vectors::load("asymmetric/RSA/oaep-label.txt", "COUNT")) {
        const QByteArray der = rsa_support::privateDerFromPkcs8(vectors::hex(record.at("KEY")));
        std::string expected = record.at("OUTPUT");
        const QByteArray plain = expected.front() == '"' ? QByteArray::fromStdString(expected.substr(1, expected.size() - 2))
                                                         : vectors::hex(expected);
        EXPECT_EQ(CC::RSA::decrypt(vectors::hex(record.at("INPUT")), der, vectors::hex(record.at("OAEPLABEL")),
                                   Pad::oaep, digestNamed(record.at("OAEPDIGEST"))),
                  plain)
            << record.at("COUNT");
        ++labelled;
    }
    EXPECT_GT(labelled, 0);
}

TEST(RsaTest, Pkcs1v15PublishedVectors) {
    REQUIRE_VECTORS();
    int signatures = 0;
    for (const auto& block : vectors::sample(rsa_support::loadPkcs1Vectors("asymmetric/RSA/pkcs1v15sign-vectors.txt"), 3)) {
        const QByteArray privateKey = block.privateKeyDer();
        const QByteArray publicKey = block.publicKeyDer();
        for (const auto& example : vectors::sample(block.cases, 4)) {
            const QByteArray& message = example.at("Message to be signed");
            EXPECT_EQ(CC::RSA::sign(message, privateKey, SaPad::pkcs15, Digest::sha1, 0).toHex(),
                      example.at("Signature").toHex());
            EXPECT_TRUE(CC::RSA::verify(message, publicKey, SaPad::pkcs15, Digest::sha1, 0, example.at("Signature")));
            ++signatures;
        }
    }
    EXPECT_GT(signatures, 10);
    int decrypted = 0;
    for (const auto& block : vectors::sample(rsa_support::loadPkcs1Vectors("asymmetric/RSA/pkcs1v15crypt-vectors.txt"), 3)) {
        const QByteArray privateKey = block.privateKeyDer();
        for (const auto& example : vectors::sample(block.cases, 4)) {
            EXPECT_EQ(CC::RSA::decrypt(example.at("Encryption"), privateKey, {}, Pad::pkcs1, Digest::sha1).toHex(),
                      example.at("Message").toHex());
            ++decrypted;
        }
    }
    EXPECT_GT(decrypted, 10);
}

TEST_F(TestLibraryFixture, PssPublishedVectorsSignByteForByte) {
    REQUIRE_VECTORS();
    library->replace("CCRandomGenerateBytes", &scriptedRandom);
    const auto blocks = rsa_support::loadPkcs1Vectors("asymmetric/RSA/pkcs-1v2-1d2-vec/pss-vect.txt");
    ASSERT_EQ(blocks.size(), 10u);
    for (const auto& block : blocks) {
        const QByteArray privateKey = block.privateKeyDer();
        const QByteArray publicKey = block.publicKeyDer();
        for (const auto& example : block.cases) {
            g_scriptedSalt = example.at("Salt");
            const QByteArray& message = example.at("Message to be signed");
            EXPECT_EQ(CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha1, 20).toHex(),
                      example.at("Signature").toHex())
                << "modulus " << block.key.at("Modulus").size() * 8;
            EXPECT_TRUE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha1, 20, example.at("Signature")));
            EXPECT_FALSE(CC::RSA::verify(message + "x", publicKey, SaPad::pss, Digest::sha1, 20, example.at("Signature")));
        }
    }
}

TEST(RsaTest, CavpSignatureVerification) {
    REQUIRE_VECTORS();
    struct File {
        const char* path;
        SaPad padding;
    };
    for (const File& file : {File{"asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp", SaPad::pkcs15},
                             File{"asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp", SaPad::pss}}) {
        const auto records = vectors::withCarry(vectors::load(file.path, "SHAALG"), "SHAALG");
        int valid = 0, invalid = 0;
        for (const auto& record : vectors::sample(records, 3)) {
            const QByteArray der = rsa_support::publicDer(vectors::hex(record.at("N")), vectors::hex(record.at("E")));
            const QByteArray salt = record.count("SALTVAL") ? vectors::hex(record.at("SALTVAL")) : QByteArray();
            const qint64 saltLength = record.count("SALTVAL") && record.at("SALTVAL") != "00" ? salt.size() : 0;
            const bool expected = record.at("RESULT").rfind("P", 0) == 0;
            std::optional<bool> verified;
            CC::diagnosticLevel = 0;
            const auto error = thrownBy([&] {
                verified = CC::RSA::verify(vectors::hex(record.at("MSG")), der, file.padding,
                                           digestNamed(record.at("SHAALG")), saltLength, vectors::hex(record.at("S")));
            });
            CC::diagnosticLevel = 1;
            if (expected) {
                EXPECT_EQ(verified, true) << file.path << " " << record.at("RESULT");
                ++valid;
            } else {
                // A signature that is not even a number below the modulus fails in the raw operation.
                EXPECT_TRUE(verified == false || error == CC::CCError::decodeError) << file.path << " " << record.at("RESULT");
                ++invalid;
            }
        }
        EXPECT_GT(valid, 0) << file.path;
        EXPECT_GT(invalid, 0) << file.path;
    }
}

TEST(RsaTest, PssEdgeCases) {
    const auto& [privateKey, publicKey] = key2048();
    const QByteArray message = "the quick brown fox";
    // emLen 256, hLen 32: the longest salt is 256 - 32 - 2 = 222.
    const QByteArray longest = CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 222);
    EXPECT_TRUE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha256, 222, longest));
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 223); }),
              CC::CCError::paramError);
    EXPECT_EQ(thrownBy([&] { CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, -1); }),
              CC::CCError::paramError);
    EXPECT_FALSE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha256, 223, longest));
    EXPECT_EQ(thrownBy([&] { CC::RSA::sign(message, publicKey, SaPad::pss, Digest::sha256, 32); }),
              CC::CCError::paramError);
    EXPECT_EQ(thrownBy([&] { CC::RSA::verify(message, privateKey, SaPad::pss, Digest::sha256, 32, longest); }),
              CC::CCError::paramError);
    CC::diagnosticLevel = 1;

    const QByteArray a = CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 32);
    const QByteArray b = CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 32);
    EXPECT_NE(a, b) << "salted signatures differ";
    EXPECT_TRUE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha256, 32, b));
    EXPECT_FALSE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha256, 20, a));
    EXPECT_FALSE(CC::RSA::verify(message, publicKey, SaPad::pss, Digest::sha384, 32, a));
    EXPECT_EQ(CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 0),
              CC::RSA::sign(message, privateKey, SaPad::pss, Digest::sha256, 0));

    const QByteArray em = CC::RSA::add_pss_padding(Digest::sha256, 32, 2048, message);
    ASSERT_EQ(em.size(), 256);
    EXPECT_EQ(std::uint8_t(em.back()), 0xBC);
    EXPECT_EQ(std::uint8_t(em[0]) & 0x80, 0);
    EXPECT_TRUE(CC::RSA::verify_pss_padding(Digest::sha256, 32, 2048, message, em));
    QByteArray badTrailer = em;
    badTrailer[255] = char(0xBD);
    EXPECT_FALSE(CC::RSA::verify_pss_padding(Digest::sha256, 32, 2048, message, badTrailer));
    QByteArray topBit = em;
    topBit[0] = char(topBit[0] | 0x80);
    EXPECT_FALSE(CC::RSA::verify_pss_padding(Digest::sha256, 32, 2048, message, topBit));
    EXPECT_FALSE(CC::RSA::verify_pss_padding(Digest::sha256, 32, 2048, message, em.left(200)));
    EXPECT_FALSE(CC::RSA::verify_pss_padding(Digest::sha256, 32, 2048, message, {}));
    EXPECT_EQ(CC::RSA::mgf1(Digest::sha256, "seed", 223).size(), 223);
    EXPECT_EQ(CC::RSA::mgf1(Digest::sha256, "seed", 223).left(32), CC::computeDigest(QByteArray("seed") + QByteArray(4, '\0'), Digest::sha256));
}

TEST(RsaTest, Pkcs15SignaturesAreDeterministicAndMismatchesAreFalse) {
    const auto& [privateKey, publicKey] = key2048();
    const QByteArray signature = CC::RSA::sign("hello", privateKey, SaPad::pkcs15, Digest::sha256, 0);
    EXPECT_EQ(signature.size(), 256);
    EXPECT_EQ(CC::RSA::sign("hello", privateKey, SaPad::pkcs15, Digest::sha256, 99), signature);
    EXPECT_TRUE(CC::RSA::verify("hello", publicKey, SaPad::pkcs15, Digest::sha256, 0, signature));
    EXPECT_FALSE(CC::RSA::verify("hellO", publicKey, SaPad::pkcs15, Digest::sha256, 0, signature));
    EXPECT_FALSE(CC::RSA::verify("hello", publicKey, SaPad::pkcs15, Digest::sha1, 0, signature));
    EXPECT_FALSE(CC::RSA::verify("hello", publicKey, SaPad::pkcs15, Digest::sha256, 0, signature.left(100)));
    EXPECT_FALSE(CC::RSA::verify("hello", publicKey, SaPad::pkcs15, Digest::sha256, 0, {}));
}

// Keys and signatures travel both ways between the toolkit and the openssl command.
TEST(RsaTest, CrossChecksWithTheOpensslCommand) {
    if (rsa_support::runOpenssl({"version"}) != 0) {
        GTEST_SKIP() << "the openssl command is not installed";
    }
    const auto& [privateKey, publicKey] = key2048();
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    };
    const QString priv = write("priv.der", privateKey);
    const QString pub = write("pub.der", publicKey);
    const QByteArray message = "signed on one side, checked on the other";
    const QString msg = write("msg", message);

    struct Scheme {
        SaPad padding;
        QStringList options;
    };
    const Scheme schemes[] = {
        {SaPad::pkcs15, {}},
        {SaPad::pss, {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32", "-sigopt", "rsa_mgf1_md:sha256"}},
    };
    for (const Scheme& scheme : schemes) {
        const QString sig = write("sig", CC::RSA::sign(message, privateKey, scheme.padding, Digest::sha256, 32));
        EXPECT_EQ(rsa_support::runOpenssl(QStringList{"dgst", "-sha256", "-keyform", "DER", "-verify", pub, "-signature", sig} +
                                          scheme.options + QStringList{msg}),
                  0)
            << int(scheme.padding);
        QByteArray theirs;
        EXPECT_EQ(rsa_support::runOpenssl(QStringList{"dgst", "-sha256", "-keyform", "DER", "-sign", priv} + scheme.options +
                                              QStringList{msg},
                                          &theirs),
                  0);
        EXPECT_TRUE(CC::RSA::verify(message, publicKey, scheme.padding, Digest::sha256, 32, theirs)) << int(scheme.padding);
    }

    // OAEP with a label, both directions.
    const QByteArray sealed = CC::RSA::encrypt("label me", publicKey, "tolkaro", Pad::oaep, Digest::sha256);
    QByteArray opened;
    const QStringList oaep = {"-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256",
                              "-pkeyopt", "rsa_mgf1_md:sha256", "-pkeyopt", "rsa_oaep_label:" + QString(QByteArray("tolkaro").toHex())};
    EXPECT_EQ(rsa_support::runOpenssl(QStringList{"pkeyutl", "-decrypt", "-keyform", "DER", "-inkey", priv, "-in",
                                                  write("sealed", sealed)} + oaep,
                                      &opened),
              0);
    EXPECT_EQ(opened, "label me");
    QByteArray theirs;
    EXPECT_EQ(rsa_support::runOpenssl(QStringList{"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", pub,
                                                  "-in", write("plain", "from openssl")} + oaep,
                                      &theirs),
              0);
    EXPECT_EQ(CC::RSA::decrypt(theirs, privateKey, "tolkaro", Pad::oaep, Digest::sha256), "from openssl");
}
