#include "crypto/cc_mac_kdf.h"

#include "crypto_test_support.h"
#include "rsa_support.h"
#include "vectors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using Mode = CC::CRC::Mode;

// The check value of every variant over "123456789", as the CRC catalogue
// publishes it (Adler-32 and Fletcher-16 by their definitions).
TEST(CrcTest, CheckValuesOfEveryMode) {
    const QByteArray check = "123456789";
    const std::pair<Mode, std::uint64_t> rows[] = {
        {Mode::crc8, 0xF4},
        {Mode::crc8ICODE, 0x7E},
        {Mode::crc8ITU, 0xA1},
        {Mode::crc8ROHC, 0xD0},
        {Mode::crc8WCDMA, 0x25},
        {Mode::crc16, 0xBB3D},
        {Mode::crc16CCITTTrue, 0x2189},
        {Mode::crc16CCITTFalse, 0x29B1},
        {Mode::crc16USB, 0xB4C8},
        {Mode::crc16XMODEM, 0x31C3},
        {Mode::crc16DECTR, 0x007E},
        {Mode::crc16DECTX, 0x007F},
        {Mode::crc16ICODE, 0xD64E},
        {Mode::crc16VERIFONE, 0xFEE8},
        {Mode::crc16A, 0xBF05},
        {Mode::crc16B, 0x906E},
        {Mode::crc16Fletcher, 0x1EDE},
        {Mode::crc32Adler, 0x091E01DE},
        {Mode::crc32, 0xCBF43926},
        {Mode::crc32CASTAGNOLI, 0xE3069283},
        {Mode::crc32BZIP2, 0xFC891918},
        {Mode::crc32MPEG2, 0x0376E6E7},
        {Mode::crc32POSIX, 0x765E7680},
        {Mode::crc32XFER, 0xBD0BE338},
        {Mode::crc64ECMA182, 0x6C40DF5F0B497347},
    };
    for (const auto& [mode, expected] : rows) {
        EXPECT_EQ(CC::CRC::crc(check, mode), expected) << "mode " << int(mode);
    }
    EXPECT_EQ(CC::CRC::crc({}, Mode::crc32), 0u);
    EXPECT_EQ(CC::CRC::crc({}, Mode::crc32Adler), 1u);
    for (std::uint32_t raw : {0u, 9u, 15u, 19u, 32u, 39u, 47u, 59u, 61u}) {
        EXPECT_EQ(CC::CRC::mode(raw), std::nullopt) << raw;
    }
}

TEST(CmacTest, Nist80038bAes128) {
    REQUIRE_VECTORS();
    const auto records = vectors::load("CMAC/nist-800-38b-aes128.txt", "COUNT");
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        EXPECT_EQ(CC::CMAC::computeAESCMAC(vectors::hex(record.at("MESSAGE")), vectors::hex(record.at("KEY"))).toHex(),
                  vectors::hex(record.at("OUTPUT")).toHex())
            << record.at("COUNT");
    }
    CC::diagnosticLevel = 0;
    for (int length : {0, 15, 17, 32}) {
        EXPECT_EQ(thrownBy([&] { CC::CMAC::computeAESCMAC("m", QByteArray(length, 'k')); }), CC::CCError::paramError)
            << length;
    }
    CC::diagnosticLevel = 1;
}

TEST(Pbkdf2Test, Rfc6070AndLengths) {
    REQUIRE_VECTORS();
    int checked = 0;
    for (const auto& record : vectors::load("KDF/rfc-6070-PBKDF2-SHA1.txt", "COUNT")) {
        const std::uint32_t rounds = std::uint32_t(std::stoul(record.at("ITERATIONS")));
        if (rounds > 100000) {
            continue; // the 16,777,216-round row takes far too long for a unit test
        }
        // The file writes "pass\0word" with an escaped NUL.
        QByteArray password = QByteArray::fromStdString(record.at("PASSWORD")).replace("\\0", QByteArray(1, '\0'));
        QByteArray salt = QByteArray::fromStdString(record.at("SALT")).replace("\\0", QByteArray(1, '\0'));
        const QByteArray derived =
            CC::KeyDerivation::PBKDF2(QString::fromUtf8(password), salt, CC::KeyDerivation::PRFAlg::sha1, rounds);
        ASSERT_EQ(derived.size(), 20);
        const std::string expected = record.at("DERIVED_KEY");
        EXPECT_EQ(derived.toHex().toStdString().substr(0, std::min<std::size_t>(40, expected.size())),
                  expected.substr(0, std::min<std::size_t>(40, expected.size())))
            << record.at("COUNT");
        ++checked;
    }
    EXPECT_GE(checked, 4);
    EXPECT_EQ(CC::KeyDerivation::PBKDF2("pw", "salt", CC::KeyDerivation::PRFAlg::sha512, 1).size(), 64);
    EXPECT_EQ(CC::KeyDerivation::PBKDF2("pw", "salt", CC::KeyDerivation::PRFAlg::sha224, 3).size(), 28);
    // A non-ASCII password is derived from its UTF-8 bytes (value from Python's hashlib).
    EXPECT_EQ(CC::KeyDerivation::PBKDF2("пароль", "salt", CC::KeyDerivation::PRFAlg::sha256, 2).toHex(),
              "c3d005f4ed62cf1486e15634a6d6c08fede54710f9b13fb615ee9b4f02cae3fe");
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([] { CC::KeyDerivation::PBKDF2("pw", "salt", CC::KeyDerivation::PRFAlg::sha1, 0); }),
              CC::CCError::paramError);
    CC::diagnosticLevel = 1;
    EXPECT_EQ(CC::KeyDerivation::prfAlg(0), std::nullopt);
    EXPECT_EQ(CC::KeyDerivation::prfAlg(6), std::nullopt);
}

TEST(KeyWrapTest, Rfc3394AndNistVectors) {
    const QByteArray kek = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    const QByteArray key = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    const QByteArray wrapped = CC::KeyWrap::SymmetricKeyWrap(CC::KeyWrap::standardIV(), kek, key);
    EXPECT_EQ(wrapped.toHex(), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    EXPECT_EQ(CC::KeyWrap::SymmetricKeyUnwrap(CC::KeyWrap::standardIV(), kek, wrapped), key);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::KeyWrap::SymmetricKeyUnwrap(CC::KeyWrap::standardIV(), QByteArray(16, 'x'), wrapped); }),
              CC::CCError::decodeError);
    EXPECT_EQ(thrownBy([&] { CC::KeyWrap::SymmetricKeyWrap(CC::KeyWrap::standardIV(), kek, QByteArray(12, 'k')); }),
              CC::CCError::paramError);
    EXPECT_EQ(thrownBy([&] { CC::KeyWrap::SymmetricKeyWrap(CC::KeyWrap::standardIV(), QByteArray(15, 'x'), key); }),
              CC::CCError::keySizeError);
    CC::diagnosticLevel = 1;

    REQUIRE_VECTORS();
    for (const char* size : {"128", "192", "256"}) {
        const QString encrypt = QString("keywrap/kwtestvectors/KW_AE_%1.txt").arg(size);
        int sealed = 0;
        for (const auto& record : vectors::sample(vectors::load(encrypt, "COUNT"), 25)) {
            EXPECT_EQ(CC::KeyWrap::SymmetricKeyWrap(CC::KeyWrap::standardIV(), vectors::hex(record.at("K")),
                                                    vectors::hex(record.at("P")))
                          .toHex(),
                      vectors::hex(record.at("C")).toHex());
            ++sealed;
        }
        EXPECT_GT(sealed, 0);
        const QString decrypt = QString("keywrap/kwtestvectors/KW_AD_%1.txt").arg(size);
        int failures = 0, opened = 0;
        CC::diagnosticLevel = 0;
        for (const auto& record : vectors::sample(vectors::load(decrypt, "COUNT"), 11)) {
            const auto unwrap = [&] {
                return CC::KeyWrap::SymmetricKeyUnwrap(CC::KeyWrap::standardIV(), vectors::hex(record.at("K")),
                                                       vectors::hex(record.at("C")));
            };
            if (record.count("FAIL")) {
                EXPECT_EQ(thrownBy(unwrap), CC::CCError::decodeError);
                ++failures;
            } else {
                EXPECT_EQ(unwrap().toHex(), vectors::hex(record.at("P")).toHex());
                ++opened;
            }
        }
        CC::diagnosticLevel = 1;
        EXPECT_GT(failures, 0);
        EXPECT_GT(opened, 0);
    }
}

TEST(MacKdfTest, CrossChecksWithTheOpensslCommand) {
    if (rsa_support::runOpenssl({"version"}) != 0) {
        GTEST_SKIP() << "the openssl command is not installed";
    }
    QTemporaryDir dir;
    // PBKDF2 both ways: the same parameters give the same key.
    QByteArray theirs;
    ASSERT_EQ(rsa_support::runOpenssl({"kdf", "-keylen", "32", "-kdfopt", "pass:hunter2", "-kdfopt", "salt:NaCl",
                                       "-kdfopt", "iter:1000", "-kdfopt", "digest:SHA256", "-binary", "PBKDF2"},
                                      &theirs),
              0);
    EXPECT_EQ(CC::KeyDerivation::PBKDF2("hunter2", "NaCl", CC::KeyDerivation::PRFAlg::sha256, 1000), theirs);

    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray message = "a message for the mac, longer than one block";
    QFile input(dir.filePath("message"));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(message);
    input.close();
    QByteArray mac;
    ASSERT_EQ(rsa_support::runOpenssl({"mac", "-cipher", "AES-128-CBC", "-macopt", "hexkey:" + QString(key.toHex()),
                                       "-binary", "-in", input.fileName(), "CMAC"},
                                      &mac),
              0);
    EXPECT_EQ(CC::CMAC::computeAESCMAC(message, key), mac);

    // Key wrap: wrapped here, unwrapped there, and the reverse.
    const QByteArray kek = CC::randomData(16);
    const QByteArray raw = CC::randomData(32);
    const QByteArray wrapped = CC::KeyWrap::SymmetricKeyWrap(CC::KeyWrap::standardIV(), kek, raw);
    QByteArray unwrapped;
    ASSERT_EQ(rsa_support::runOpenssl({"enc", "-d", "-id-aes128-wrap", "-K", QString(kek.toHex()), "-iv", "A6A6A6A6A6A6A6A6"},
                                      &unwrapped, wrapped),
              0);
    EXPECT_EQ(unwrapped, raw);
    QByteArray wrappedThere;
    ASSERT_EQ(rsa_support::runOpenssl({"enc", "-id-aes128-wrap", "-K", QString(kek.toHex()), "-iv", "A6A6A6A6A6A6A6A6"},
                                      &wrappedThere, raw),
              0);
    EXPECT_EQ(CC::KeyWrap::SymmetricKeyUnwrap(CC::KeyWrap::standardIV(), kek, wrappedThere), raw);
}
