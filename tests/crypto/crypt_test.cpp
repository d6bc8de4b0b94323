#include "crypto_test_support.h"
#include "vectors.h"

#include <QDir>

using Op = CC::OpMode;
using Mode = CC::BlockMode;
using Alg = CC::Algorithm;
using Pad = CC::Padding;

namespace {

QByteArray recordKey(const vectors::Record& record) {
    if (record.count("KEY")) {
        return vectors::hex(record.at("KEY"));
    }
    // Triple DES files give the three single keys.
    return vectors::hex(record.at("KEY1") + record.at("KEY2") +
                        (record.count("KEY3") ? record.at("KEY3") : record.at("KEY1")));
}

struct CipherFiles {
    QString folder;
    QString nameFilter;
    Alg algorithm;
    Mode mode;
};

// Every record both ways: encrypt(PT) == CT and decrypt(CT) == PT.
void checkCipherFiles(const CipherFiles& files) {
    const QStringList names =
        QDir(vectors::root() + "/" + files.folder).entryList({files.nameFilter}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << files.folder.toStdString() << "/" << files.nameFilter.toStdString();
    for (const QString& name : names) {
        const QString path = files.folder + "/" + name;
        int checked = 0;
        for (const auto& record : vectors::load(path, "COUNT")) {
            if (!record.count("PLAINTEXT") || !record.count("CIPHERTEXT")) {
                continue;
            }
            const QByteArray key = recordKey(record);
            const QByteArray iv = record.count("IV") ? vectors::hex(record.at("IV")) : QByteArray();
            const QByteArray plain = vectors::hex(record.at("PLAINTEXT"));
            const QByteArray cipher = vectors::hex(record.at("CIPHERTEXT"));
            EXPECT_EQ(CC::crypt(Op::encrypt, files.mode, files.algorithm, Pad::noPadding, plain, key, iv).toHex(),
                      cipher.toHex())
                << path.toStdString() << " COUNT " << record.at("COUNT");
            EXPECT_EQ(CC::crypt(Op::decrypt, files.mode, files.algorithm, Pad::noPadding, cipher, key, iv).toHex(),
                      plain.toHex())
                << path.toStdString() << " COUNT " << record.at("COUNT");
            ++checked;
        }
        EXPECT_GT(checked, 0) << path.toStdString();
    }
}

} // namespace

TEST(CryptTest, AesVectors) {
    REQUIRE_VECTORS();
    const CipherFiles sets[] = {
        {"ciphers/AES/ECB", "*.rsp", Alg::aes, Mode::ecb},
        {"ciphers/AES/CBC", "*.rsp", Alg::aes, Mode::cbc},
        {"ciphers/AES/CFB", "CFB128*.rsp", Alg::aes, Mode::cfb},
        {"ciphers/AES/CFB", "CFB8*.rsp", Alg::aes, Mode::cfb8},
        {"ciphers/AES/OFB", "*.rsp", Alg::aes, Mode::ofb},
        {"ciphers/AES/CTR", "*.txt", Alg::aes, Mode::ctr},
    };
    for (const CipherFiles& set : sets) {
        checkCipherFiles(set);
    }
}

TEST(CryptTest, LegacyCipherVectors) {
    REQUIRE_VECTORS();
    const CipherFiles sets[] = {
        {"ciphers/3DES/ECB", "TECBMMT3.rsp", Alg::threeDES, Mode::ecb},
        {"ciphers/3DES/CBC", "TCBCMMT3.rsp", Alg::threeDES, Mode::cbc},
        {"ciphers/3DES/CFB", "TCFB64MMT3.rsp", Alg::threeDES, Mode::cfb},
        {"ciphers/3DES/CFB", "TCFB8MMT3.rsp", Alg::threeDES, Mode::cfb8},
        {"ciphers/3DES/OFB", "TOFBMMT3.rsp", Alg::threeDES, Mode::ofb},
        {"ciphers/Blowfish", "bf-ecb.txt", Alg::blowfish, Mode::ecb},
        {"ciphers/Blowfish", "bf-cbc.txt", Alg::blowfish, Mode::cbc},
        {"ciphers/Blowfish", "bf-cfb.txt", Alg::blowfish, Mode::cfb},
        {"ciphers/Blowfish", "bf-ofb.txt", Alg::blowfish, Mode::ofb},
        {"ciphers/CAST5", "cast5-ecb.txt", Alg::cast, Mode::ecb},
        {"ciphers/CAST5", "cast5-cbc.txt", Alg::cast, Mode::cbc},
        {"ciphers/CAST5", "cast5-cfb.txt", Alg::cast, Mode::cfb},
        {"ciphers/CAST5", "cast5-ofb.txt", Alg::cast, Mode::ofb},
    };
    for (const CipherFiles& set : sets) {
        checkCipherFiles(set);
    }
}

// RC4 key streams at published offsets (RFC 6229 and the cryptography set).
TEST(CryptTest, Arc4KeyStreams) {
    REQUIRE_VECTORS();
    const QStringList names = QDir(vectors::root() + "/ciphers/ARC4").entryList({"*.txt"}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        for (const auto& record : vectors::load("ciphers/ARC4/" + name, "COUNT")) {
            const int offset = std::stoi(record.at("OFFSET"));
            const QByteArray plain = vectors::hex(record.at("PLAINTEXT"));
            const QByteArray stream = CC::crypt(Op::encrypt, Mode::rc4, Alg::rc4, Pad::noPadding,
                                                QByteArray(offset, '\0') + plain, vectors::hex(record.at("KEY")), {});
            EXPECT_EQ(stream.mid(offset).toHex().toStdString(), vectors::toHex(vectors::hex(record.at("CIPHERTEXT"))))
                << name.toStdString() << " offset " << offset;
        }
    }
}

TEST(CryptTest, XtsVectors) {
    REQUIRE_VECTORS();
    for (const char* path : {"ciphers/AES/XTS/tweak-128hexstr/XTSGenAES128.rsp",
                             "ciphers/AES/XTS/tweak-128hexstr/XTSGenAES256.rsp"}) {
        int checked = 0;
        for (const auto& record : vectors::sample(vectors::load(path, "COUNT"), 7)) {
            const int bits = std::stoi(record.at("DATAUNITLEN"));
            if (bits % 8 != 0) {
                continue; // bit-granular data units are outside a byte API
            }
            const QByteArray key = vectors::hex(record.at("KEY"));
            const QByteArray tweak = vectors::hex(record.at("I"));
            const QByteArray plain = vectors::hex(record.at("PT"));
            const QByteArray cipher = vectors::hex(record.at("CT"));
            EXPECT_EQ(CC::crypt(Op::encrypt, Mode::xts, Alg::aes, Pad::noPadding, plain, key, tweak), cipher) << path;
            EXPECT_EQ(CC::crypt(Op::decrypt, Mode::xts, Alg::aes, Pad::noPadding, cipher, key, tweak), plain) << path;
            ++checked;
        }
        EXPECT_GT(checked, 0) << path;
    }
}

// The IV check: which modes validate, against which block size.
TEST(CryptTest, IvTable) {
    const QByteArray key16(16, 'k');
    struct Row {
        Mode mode;
        Alg algorithm;
        QByteArray key;
        int ivLength;
        bool refused;
    };
    const Row rows[] = {
        {Mode::cbc, Alg::aes, key16, 15, true},
        {Mode::cbc, Alg::aes, key16, 17, true},
        {Mode::cbc, Alg::aes, key16, 16, false},
        {Mode::ecb, Alg::aes, key16, 0, false},
        {Mode::ecb, Alg::aes, key16, 3, false},
        {Mode::cfb, Alg::aes, key16, 8, true},
        {Mode::ctr, Alg::aes, key16, 16, false},
        {Mode::ofb, Alg::aes, key16, 0, true},
        {Mode::cfb8, Alg::des, QByteArray(8, 'k'), 16, true},
        {Mode::cfb8, Alg::des, QByteArray(8, 'k'), 8, false},
        {Mode::cbc, Alg::threeDES, QByteArray(24, 'k'), 8, false},
        {Mode::cbc, Alg::blowfish, key16, 16, true},
        {Mode::cbc, Alg::rc4, key16, 0, true},
        {Mode::cfb, Alg::rc4, key16, 16, true},
        {Mode::ctr, Alg::rc4, key16, 8, true},
        {Mode::ofb, Alg::rc4, key16, 0, true},
        {Mode::cfb8, Alg::rc4, key16, 1, true},
        {Mode::rc4, Alg::rc4, key16, 0, false},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        const auto error = thrownBy([&] {
            CC::crypt(Op::encrypt, row.mode, row.algorithm, Pad::pkcs7Padding, QByteArray(32, 'p'), row.key,
                      QByteArray(row.ivLength, 'i'));
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string label = "mode " + std::to_string(int(row.mode)) + " alg " +
                                  std::to_string(int(row.algorithm)) + " iv " + std::to_string(row.ivLength);
        if (row.refused) {
            EXPECT_EQ(error, CC::CCError::paramError) << label;
            EXPECT_NE(printed.find("[crypt(_:blockMode:algorithm:padding:data:key:iv:)] Tolkaro.CC.CCError: "
                                   "paramError (-4300)\n"),
                      std::string::npos)
                << label;
        } else {
            EXPECT_EQ(error, std::nullopt) << label;
            EXPECT_EQ(printed, "") << label;
        }
    }
}

TEST(CryptTest, PaddingSizesAndRoundTrips) {
    const QByteArray key(16, '\x11');
    const QByteArray iv(16, '\x22');
    const QByteArray empty = CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, {}, key, iv);
    EXPECT_EQ(empty.size(), 16);
    const QByteArray block(16, 'b');
    const QByteArray two = CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, block, key, iv);
    EXPECT_EQ(two.size(), 32);
    EXPECT_EQ(CC::crypt(Op::decrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, two, key, iv), block);
    EXPECT_EQ(CC::crypt(Op::decrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, empty, key, iv), QByteArray());
    const QByteArray odd(37, 'o');
    EXPECT_EQ(CC::crypt(Op::encrypt, Mode::ctr, Alg::aes, Pad::noPadding, odd, key, iv).size(), 37);
    for (Alg algorithm : {Alg::des, Alg::cast, Alg::rc2, Alg::blowfish}) {
        const QByteArray smallKey(algorithm == Alg::des ? 8 : 16, 'k');
        const QByteArray smallIv(8, 'v');
        const QByteArray sealed =
            CC::crypt(Op::encrypt, Mode::cbc, algorithm, Pad::pkcs7Padding, odd, smallKey, smallIv);
        EXPECT_EQ(sealed.size(), 40) << int(algorithm);
        EXPECT_EQ(CC::crypt(Op::decrypt, Mode::cbc, algorithm, Pad::pkcs7Padding, sealed, smallKey, smallIv), odd)
            << int(algorithm);
    }
}

TEST(CryptTest, LibraryRejectionsBecomeTheirErrors) {
    CC::diagnosticLevel = 0;
    const QByteArray iv(16, 'i');
    const QByteArray sealed =
        CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, QByteArray(40, 'p'), QByteArray(16, 'a'), iv);
    // Another key: almost always bad padding in the last block.
    int decodeErrors = 0;
    for (char k = 'b'; k < 'b' + 8; ++k) {
        const auto error = thrownBy(
            [&] { CC::crypt(Op::decrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, sealed, QByteArray(16, k), iv); });
        if (error) {
            EXPECT_EQ(error, CC::CCError::decodeError);
            ++decodeErrors;
        }
    }
    EXPECT_GE(decodeErrors, 6);
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::noPadding, "short", QByteArray(16, 'k'), iv); }),
              CC::CCError::alignmentError);
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::noPadding, {}, QByteArray(15, 'k'), iv); }),
              CC::CCError::keySizeError);
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::ctr, Alg::des, Pad::noPadding, {}, QByteArray(8, 'k'), QByteArray(8, 'i')); }),
              CC::CCError::unimplemented);
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::xts, Alg::aes, Pad::noPadding, QByteArray(32, 'p'), QByteArray(32, 'k'), QByteArray(4, 't')); }),
              CC::CCError::paramError)
        << "a short tweak is refused, not read past";
    CC::diagnosticLevel = 1;
}

namespace {
// Counts cryptor releases and can fail one step, to check the cryptor's life.
struct CryptorScript {
    static inline int releases = 0;
    static inline int failUpdate = 0;
    static inline int failFinal = 0;
    static inline int failCreate = 0;
};
int scriptedCreate(std::uint32_t op, std::uint32_t mode, std::uint32_t alg, std::uint32_t padding, const void* iv,
                   const void* key, std::size_t keyLength, const void* tweak, std::size_t tweakLength, int rounds,
                   std::uint32_t options, platform::cryptolib::CCCryptorRef* ref) {
    if (CryptorScript::failCreate) {
        return CryptorScript::failCreate;
    }
    return reinterpret_cast<platform::cryptolib::CCCryptorCreateWithModeFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCCryptorCreateWithMode"))(
        op, mode, alg, padding, iv, key, keyLength, tweak, tweakLength, rounds, options, ref);
}
int scriptedUpdate(platform::cryptolib::CCCryptorRef c, const void* in, std::size_t inLength, void* out,
                   std::size_t available, std::size_t* moved) {
    if (CryptorScript::failUpdate) {
        return CryptorScript::failUpdate;
    }
    return reinterpret_cast<platform::cryptolib::CCCryptorUpdateFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCCryptorUpdate"))(c, in, inLength, out, available, moved);
}
int scriptedFinal(platform::cryptolib::CCCryptorRef c, void* out, std::size_t available, std::size_t* moved) {
    if (CryptorScript::failFinal) {
        return CryptorScript::failFinal;
    }
    return reinterpret_cast<platform::cryptolib::CCCryptorFinalFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCCryptorFinal"))(c, out, available, moved);
}
int countedRelease(platform::cryptolib::CCCryptorRef c) {
    ++CryptorScript::releases;
    return reinterpret_cast<platform::cryptolib::CCCryptorReleaseFn>(
        platform::cryptolib::openSystemLibrary()->lookup("CCCryptorRelease"))(c);
}
} // namespace

TEST_F(TestLibraryFixture, TheCryptorIsReleasedExactlyOnceOnEveryPath) {
    library->replace("CCCryptorCreateWithMode", &scriptedCreate);
    library->replace("CCCryptorUpdate", &scriptedUpdate);
    library->replace("CCCryptorFinal", &scriptedFinal);
    library->replace("CCCryptorRelease", &countedRelease);
    struct Row {
        int failCreate, failUpdate, failFinal;
        std::optional<CC::CCError> error;
        int releases;
    };
    const Row rows[] = {
        {0, 0, 0, std::nullopt, 1},
        {-4310, 0, 0, CC::CCError::keySizeError, 0},
        {0, -4302, 0, CC::CCError::memoryFailure, 1},
        {0, 0, -4304, CC::CCError::decodeError, 1},
        {0, -9999, 0, CC::CCError::unspecifiedError, 1},
    };
    for (const Row& row : rows) {
        CryptorScript::releases = 0;
        CryptorScript::failCreate = row.failCreate;
        CryptorScript::failUpdate = row.failUpdate;
        CryptorScript::failFinal = row.failFinal;
        testing::internal::CaptureStdout();
        const auto error = thrownBy([] {
            CC::crypt(Op::encrypt, Mode::cbc, Alg::aes, Pad::pkcs7Padding, "data", QByteArray(16, 'k'),
                      QByteArray(16, 'i'));
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(CryptorScript::releases, row.releases);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), row.error ? 1 : 0) << printed;
    }
    CryptorScript::failCreate = CryptorScript::failUpdate = CryptorScript::failFinal = 0;
}

// IEEE P1619 LRW-AES vectors (K1 || K2 as the key, the block index as the IV).
TEST(CryptTest, LrwPublishedVectors) {
    struct Row {
        const char* key;
        const char* index;
        const char* cipher;
    };
    const Row rows[] = {
        {"4562ac25f828176d4c268414b5680185258e2a05e73e9d03ee5a830ccc094c87", "00000000000000000000000000000001",
         "f1b273cd65a3df5fe95d489254634eb8"},
        {"59704714f557478cd779e80f548879440d48f0b7b15a53ea1caa6b29c2cafbaf", "00000000000000000000000000000002",
         "00c82bae95bbcde5274f0769b260e136"},
        {"d82a9134b26a565030fe69e2377f9847cdf90b160c648fb6b00d0d1bae85871f", "00000000000000000000000200000000",
         "76322183ed8ff182f9596203690e5e01"},
        {"0f6aeff8d3d2bb152583f73c1f012874cac6bc354d4a655490ae61cf7baebdccade494c54a29ae70",
         "00000000000000000000000000000001", "9c0f152f55a2d8f0d67b8f9e2822bc41"},
        {"8ad4ee102fbd81fff886ceac93c5adc6a01907c09df7bbdd5213b2b7f0ff11d8d608d0cd2eb1176f",
         "00000000000000000000000200000000", "d4276a7f14913d65c860480287e33406"},
        {"f8d476ffd646ee6c2384cb1c77d6195dfef1a9f37bbc8d21a79c21f8cb900289a845348ec8c5b5f126f50e76fefd1b1e",
         "00000000000000000000000000000001", "bd06b8e1db98899ec498e491cf1c702b"},
        {"fb7615b23d80891dd470980bc79584c8b2fb64ce6097878d17fce45a49e830b76e7817e72d5e12d46064047af12f9e0c",
         "00000000000000000000000200000000", "5b908ec1abdd675f3d698a9553c89ce5"},
    };
    const QByteArray plain = "0123456789ABCDEF";
    for (const Row& row : rows) {
        const QByteArray key = QByteArray::fromHex(row.key);
        const QByteArray index = QByteArray::fromHex(row.index);
        EXPECT_EQ(CC::crypt(Op::encrypt, Mode::lrw, Alg::aes, Pad::noPadding, plain, key, index).toHex(), row.cipher)
            << row.key;
        EXPECT_EQ(CC::crypt(Op::decrypt, Mode::lrw, Alg::aes, Pad::noPadding, QByteArray::fromHex(row.cipher), key, index),
                  plain);
    }
    // Several blocks: each takes the next index.
    const QByteArray key = QByteArray::fromHex(rows[0].key);
    const QByteArray two = CC::crypt(Op::encrypt, Mode::lrw, Alg::aes, Pad::noPadding, plain + plain, key,
                                     QByteArray::fromHex("00000000000000000000000000000001"));
    EXPECT_EQ(two.left(16).toHex(), rows[0].cipher);
    EXPECT_EQ(two.mid(16), CC::crypt(Op::encrypt, Mode::lrw, Alg::aes, Pad::noPadding, plain, key,
                                     QByteArray::fromHex("00000000000000000000000000000002")));
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::lrw, Alg::aes, Pad::noPadding, "short", key, QByteArray(16, 0)); }),
              CC::CCError::alignmentError);
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::lrw, Alg::aes, Pad::noPadding, plain, QByteArray(16, 'k'), QByteArray(16, 0)); }),
              CC::CCError::keySizeError);
    CC::diagnosticLevel = 1;
}

// RFC 3711 appendix B.1: AES-f8 with a 4-byte salt (key || salt as the key).
TEST(CryptTest, F8PublishedVector) {
    const QByteArray key = QByteArray::fromHex("234829008467be186c3de14aae72d62c32f2870d");
    const QByteArray iv = QByteArray::fromHex("006e5cba50681de55c621599d462564a");
    const QByteArray plain = QByteArray::fromHex("70736575646f72616e646f6d6e65737320697320746865206e6578742062657374207468696e67");
    const QByteArray cipher = QByteArray::fromHex("019ce7a26e7854014a6366aa95d4eefd1ad4172a14f9faf455b7f1d4b62bd08f562c0eef7c4802");
    EXPECT_EQ(CC::crypt(Op::encrypt, Mode::f8, Alg::aes, Pad::noPadding, plain, key, iv).toHex(), cipher.toHex());
    EXPECT_EQ(CC::crypt(Op::decrypt, Mode::f8, Alg::aes, Pad::noPadding, cipher, key, iv), plain);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::f8, Alg::aes, Pad::noPadding, plain, key.left(16), iv); }),
              CC::CCError::keySizeError)
        << "no salt";
    EXPECT_EQ(thrownBy([&] { CC::crypt(Op::encrypt, Mode::f8, Alg::des, Pad::noPadding, plain, key, iv); }),
              CC::CCError::unimplemented);
    CC::diagnosticLevel = 1;
}
