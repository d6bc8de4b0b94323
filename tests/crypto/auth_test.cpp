#include "crypto_test_support.h"
#include "vectors.h"

#include <QDir>

using Op = CC::OpMode;
using Alg = CC::Algorithm;
using AuthMode = CC::AuthBlockMode;

namespace {
QByteArray bytesOf(const vectors::Record& record, const char* key, const char* bitsKey) {
    const QByteArray bytes = vectors::hex(record.at(key));
    return record.count(bitsKey) ? bytes.left(std::stoi(record.at(bitsKey)) / 8) : bytes;
}
} // namespace

TEST(AuthTest, GcmCavpVectors) {
    REQUIRE_VECTORS();
    CC::diagnosticLevel = 0;
    for (const char* size : {"128", "192", "256"}) {
        const QString decryptPath = QString("ciphers/AES/GCM/gcmDecrypt%1.rsp").arg(size);
        int passes = 0, fails = 0, shortTags = 0;
        for (const auto& record : vectors::sample(vectors::load(decryptPath, "COUNT"), 9)) {
            const int tagLength = std::stoi(record.at("TAGLEN")) / 8;
            const QByteArray sealed = bytesOf(record, "CT", "PTLEN") + vectors::hex(record.at("TAG"));
            const auto open = [&] {
                return CC::cryptAuth(Op::decrypt, AuthMode::gcm, Alg::aes, sealed, bytesOf(record, "AAD", "AADLEN"),
                                     vectors::hex(record.at("KEY")), vectors::hex(record.at("IV")), tagLength);
            };
            const std::string label = decryptPath.toStdString() + " Count " + record.at("COUNT");
            if (tagLength < 12) {
                EXPECT_EQ(thrownBy(open), CC::CCError::paramError) << label;
                ++shortTags;
            } else if (record.count("FAIL")) {
                EXPECT_EQ(thrownBy(open), CC::CCError::decodeError) << label;
                ++fails;
            } else {
                EXPECT_EQ(open().toHex(), bytesOf(record, "PT", "PTLEN").toHex()) << label;
                ++passes;
            }
        }
        EXPECT_GT(passes, 0);
        EXPECT_GT(fails, 0);
        EXPECT_GT(shortTags, 0);

        const QString encryptPath = QString("ciphers/AES/GCM/gcmEncryptExtIV%1.rsp").arg(size);
        int sealedCount = 0;
        for (const auto& record : vectors::sample(vectors::load(encryptPath, "COUNT"), 9)) {
            const int tagLength = std::stoi(record.at("TAGLEN")) / 8;
            if (tagLength < 12) {
                continue;
            }
            const QByteArray expected = bytesOf(record, "CT", "PTLEN") + vectors::hex(record.at("TAG"));
            EXPECT_EQ(CC::cryptAuth(Op::encrypt, AuthMode::gcm, Alg::aes, bytesOf(record, "PT", "PTLEN"),
                                    bytesOf(record, "AAD", "AADLEN"), vectors::hex(record.at("KEY")),
                                    vectors::hex(record.at("IV")), tagLength)
                          .toHex(),
                      expected.toHex())
                << encryptPath.toStdString() << " Count " << record.at("COUNT");
            ++sealedCount;
        }
        EXPECT_GT(sealedCount, 0);
    }
    CC::diagnosticLevel = 1;
}

TEST(AuthTest, CcmCavpVectors) {
    REQUIRE_VECTORS();
    CC::diagnosticLevel = 0;
    const QStringList names =
        QDir(vectors::root() + "/ciphers/AES/CCM").entryList({"*.rsp"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QString path = "ciphers/AES/CCM/" + name;
        const auto records = vectors::withCarry(vectors::load(path, "COUNT"), "COUNT");
        int checked = 0;
        for (const auto& record : vectors::sample(records, 5)) {
            const int tagLength = std::stoi(record.at("TLEN"));
            const QByteArray aad = vectors::hex(record.at("ADATA")).left(std::stoi(record.at("ALEN")));
            const QByteArray key = vectors::hex(record.at("KEY"));
            const QByteArray nonce = vectors::hex(record.at("NONCE"));
            const QByteArray sealed = vectors::hex(record.at("CT"));
            const std::string label = path.toStdString() + " Count " + record.at("COUNT");
            const auto open = [&] {
                return CC::cryptAuth(Op::decrypt, AuthMode::ccm, Alg::aes, sealed, aad, key, nonce, tagLength);
            };
            if (record.count("RESULT") && record.at("RESULT").rfind("Fail", 0) == 0) {
                EXPECT_EQ(thrownBy(open), CC::CCError::decodeError) << label;
            } else {
                const QByteArray payload = vectors::hex(record.at("PAYLOAD")).left(std::stoi(record.at("PLEN")));
                EXPECT_EQ(open().toHex(), payload.toHex()) << label;
                EXPECT_EQ(CC::cryptAuth(Op::encrypt, AuthMode::ccm, Alg::aes, payload, aad, key, nonce, tagLength)
                              .toHex(),
                          sealed.toHex())
                    << label;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0) << path.toStdString();
    }
    CC::diagnosticLevel = 1;
}

TEST(AuthTest, RoundTripAndEveryTamperFails) {
    const QByteArray key(16, 'k'), iv(12, 'n'), aad = "header";
    const QByteArray plain = "attack at dawn, bring snacks";
    for (AuthMode mode : {AuthMode::gcm, AuthMode::ccm}) {
        const QByteArray sealed = CC::cryptAuth(Op::encrypt, mode, Alg::aes, plain, aad, key, iv, 16);
        ASSERT_EQ(sealed.size(), plain.size() + 16);
        EXPECT_EQ(CC::cryptAuth(Op::decrypt, mode, Alg::aes, sealed, aad, key, iv, 16), plain);
        const QByteArray emptyAad = CC::cryptAuth(Op::encrypt, mode, Alg::aes, plain, {}, key, iv, 16);
        EXPECT_EQ(CC::cryptAuth(Op::decrypt, mode, Alg::aes, emptyAad, {}, key, iv, 16), plain);

        CC::diagnosticLevel = 0;
        for (int i = 0; i < sealed.size(); i += 7) {
            QByteArray tampered = sealed;
            tampered[i] = char(tampered[i] ^ 0x01);
            EXPECT_EQ(thrownBy([&] { CC::cryptAuth(Op::decrypt, mode, Alg::aes, tampered, aad, key, iv, 16); }),
                      CC::CCError::decodeError)
                << int(mode) << " byte " << i;
        }
        EXPECT_EQ(thrownBy([&] { CC::cryptAuth(Op::decrypt, mode, Alg::aes, sealed, "headeR", key, iv, 16); }),
                  CC::CCError::decodeError);
        EXPECT_NE(thrownBy([&] { CC::cryptAuth(Op::decrypt, mode, Alg::aes, sealed, aad, key, iv, 12); }),
                  std::nullopt)
            << "another tag length splits elsewhere and fails";
        CC::diagnosticLevel = 1;
    }
}

TEST(AuthTest, TagLengthAndShortInputAreRefused) {
    const QByteArray key(16, 'k'), iv(12, 'n');
    struct Row {
        AuthMode mode;
        Op op;
        QByteArray data;
        int tagLength;
    };
    const Row rows[] = {
        {AuthMode::gcm, Op::encrypt, "x", 11},  {AuthMode::gcm, Op::encrypt, "x", 17},
        {AuthMode::gcm, Op::encrypt, "x", -1},  {AuthMode::gcm, Op::decrypt, QByteArray(15, 'c'), 16},
        {AuthMode::ccm, Op::encrypt, "x", 5},   {AuthMode::ccm, Op::encrypt, "x", 2},
        {AuthMode::ccm, Op::encrypt, "x", 18},  {AuthMode::ccm, Op::decrypt, QByteArray(3, 'c'), 4},
        {AuthMode::ccm, Op::decrypt, "x", -4},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(thrownBy([&] { CC::cryptAuth(row.op, row.mode, Alg::aes, row.data, {}, key, iv, row.tagLength); }),
                  CC::CCError::paramError)
            << int(row.mode) << " tag " << row.tagLength;
        EXPECT_NE(testing::internal::GetCapturedStdout().find(
                      "[cryptAuth(_:blockMode:algorithm:data:aData:key:iv:tagLength:)] Tolkaro.CC.CCError: paramError"),
                  std::string::npos);
    }
}

TEST(AuthTest, ModeOperationsEncryptAndRefuseUncheckedDecryption) {
    const QByteArray key(32, 'k'), iv(12, 'n'), plain = "payload";
    const auto [gcmOut, gcmTag] = CC::GCM::crypt(Op::encrypt, Alg::aes, plain, key, iv, "ad", 16);
    EXPECT_EQ(gcmOut.size(), plain.size());
    EXPECT_EQ(gcmTag.size(), 16);
    EXPECT_EQ(CC::cryptAuth(Op::encrypt, AuthMode::gcm, Alg::aes, plain, "ad", key, iv, 16), gcmOut + gcmTag);
    const auto [ccmOut, ccmTag] = CC::CCM::crypt(Op::encrypt, Alg::aes, plain, key, iv, "ad", 8);
    EXPECT_EQ(ccmOut.size(), plain.size());
    EXPECT_EQ(CC::cryptAuth(Op::encrypt, AuthMode::ccm, Alg::aes, plain, "ad", key, iv, 8), ccmOut + ccmTag);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::GCM::crypt(Op::decrypt, Alg::aes, gcmOut, key, iv, "ad", 16); }),
              CC::CCError::paramError);
    EXPECT_EQ(thrownBy([&] { CC::CCM::crypt(Op::decrypt, Alg::aes, ccmOut, key, iv, "ad", 8); }),
              CC::CCError::paramError);
    // What the library rejects arrives as its status.
    EXPECT_EQ(thrownBy([&] { CC::CCM::crypt(Op::encrypt, Alg::aes, plain, key, QByteArray(14, 'n'), {}, 8); }),
              CC::CCError::paramError);
    EXPECT_EQ(thrownBy([&] { CC::GCM::crypt(Op::encrypt, Alg::aes, plain, QByteArray(20, 'k'), iv, {}, 16); }),
              CC::CCError::keySizeError);
    CC::diagnosticLevel = 1;
}

namespace {
using platform::cryptolib::CCCryptorRef;
struct CcmWatch {
    static inline std::vector<std::uint32_t> parameters;
    static inline int releases = 0;
    static inline int updatesBeforeParameters = 0;
    static inline bool updated = false;
};
platform::cryptolib::CryptoLibrary* system() { return platform::cryptolib::openSystemLibrary(); }
int watchedAdd(CCCryptorRef c, std::uint32_t parameter, const void* data, std::size_t size) {
    CcmWatch::parameters.push_back(parameter);
    if (CcmWatch::updated) {
        ++CcmWatch::updatesBeforeParameters;
    }
    return reinterpret_cast<platform::cryptolib::CCCryptorAddParameterFn>(system()->lookup("CCCryptorAddParameter"))(
        c, parameter, data, size);
}
int watchedUpdate(CCCryptorRef c, const void* in, std::size_t inLength, void* out, std::size_t available,
                  std::size_t* moved) {
    CcmWatch::updated = true;
    return reinterpret_cast<platform::cryptolib::CCCryptorUpdateFn>(system()->lookup("CCCryptorUpdate"))(
        c, in, inLength, out, available, moved);
}
int watchedRelease(CCCryptorRef c) {
    ++CcmWatch::releases;
    return reinterpret_cast<platform::cryptolib::CCCryptorReleaseFn>(system()->lookup("CCCryptorRelease"))(c);
}
} // namespace

TEST_F(TestLibraryFixture, CcmSetsLengthsThenNonceThenDataBeforeTheUpdate) {
    library->replace("CCCryptorAddParameter", &watchedAdd);
    library->replace("CCCryptorUpdate", &watchedUpdate);
    library->replace("CCCryptorRelease", &watchedRelease);
    CcmWatch::parameters.clear();
    CcmWatch::releases = 0;
    CcmWatch::updated = false;
    const QByteArray key(16, 'k'), nonce(11, 'n');
    const QByteArray sealed = CC::cryptAuth(Op::encrypt, AuthMode::ccm, Alg::aes, "data", "aad", key, nonce, 8);
    EXPECT_EQ(CcmWatch::parameters, (std::vector<std::uint32_t>{3, 2, 0, 1}));
    EXPECT_EQ(CcmWatch::updatesBeforeParameters, 0);
    EXPECT_EQ(CcmWatch::releases, 1);

    // Decryption hands the received tag over before the data, then releases once.
    CcmWatch::parameters.clear();
    CcmWatch::updated = false;
    EXPECT_EQ(CC::cryptAuth(Op::decrypt, AuthMode::ccm, Alg::aes, sealed, "aad", key, nonce, 8), "data");
    EXPECT_EQ(CcmWatch::parameters, (std::vector<std::uint32_t>{3, 2, 0, 1, 4}));
    EXPECT_EQ(CcmWatch::releases, 2);

    CC::diagnosticLevel = 0;
    QByteArray tampered = sealed;
    tampered[0] = char(tampered[0] ^ 1);
    EXPECT_EQ(thrownBy([&] { CC::cryptAuth(Op::decrypt, AuthMode::ccm, Alg::aes, tampered, "aad", key, nonce, 8); }),
              CC::CCError::decodeError);
    EXPECT_EQ(CcmWatch::releases, 3);
}

TEST(AuthTest, AMismatchPrintsOneLineNamingCryptAuth) {
    const QByteArray key(16, 'k'), iv(12, 'n');
    QByteArray sealed = CC::cryptAuth(Op::encrypt, AuthMode::gcm, Alg::aes, "secret words", {}, key, iv, 16);
    sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 0x80);
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownBy([&] { CC::cryptAuth(Op::decrypt, AuthMode::gcm, Alg::aes, sealed, {}, key, iv, 16); }),
              CC::CCError::decodeError);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_NE(printed.find("[cryptAuth(_:blockMode:algorithm:data:aData:key:iv:tagLength:)] Tolkaro.CC.CCError: "
                           "decodeError (-4304)"),
              std::string::npos);
    EXPECT_EQ(printed.find("secret"), std::string::npos);
}
