#include "crypto_test_support.h"
#include "vectors.h"

#include <set>

namespace {

struct HashFile {
    const char* path;
    CC::DigestAlgorithm algorithm;
    std::size_t step; // sample long files
};

// A "Len/Msg/MD" file through computeDigest; Len is in bits.
void checkHashFile(const HashFile& file) {
    const auto records = vectors::load(file.path);
    ASSERT_FALSE(records.empty()) << file.path;
    int checked = 0;
    for (const auto& record : vectors::sample(records, file.step)) {
        if (!record.count("MD") || !record.count("LEN")) {
            continue;
        }
        const QByteArray message = vectors::hex(record.at("MSG")).left(std::stoi(record.at("LEN")) / 8);
        EXPECT_EQ(vectors::toHex(CC::computeDigest(message, file.algorithm)), record.at("MD"))
            << file.path << " Len=" << record.at("LEN");
        ++checked;
    }
    EXPECT_GT(checked, 0) << file.path;
}

} // namespace

TEST(DigestTest, PublishedVectors) {
    REQUIRE_VECTORS();
    const HashFile files[] = {
        {"hashes/MD5/rfc-1321.txt", CC::DigestAlgorithm::md5, 1},
        {"hashes/ripemd160/ripevectors.txt", CC::DigestAlgorithm::rmd160, 1},
        {"hashes/SHA1/SHA1ShortMsg.rsp", CC::DigestAlgorithm::sha1, 1},
        {"hashes/SHA1/SHA1LongMsg.rsp", CC::DigestAlgorithm::sha1, 4},
        {"hashes/SHA2/SHA224ShortMsg.rsp", CC::DigestAlgorithm::sha224, 1},
        {"hashes/SHA2/SHA224LongMsg.rsp", CC::DigestAlgorithm::sha224, 4},
        {"hashes/SHA2/SHA256ShortMsg.rsp", CC::DigestAlgorithm::sha256, 1},
        {"hashes/SHA2/SHA256LongMsg.rsp", CC::DigestAlgorithm::sha256, 4},
        {"hashes/SHA2/SHA384ShortMsg.rsp", CC::DigestAlgorithm::sha384, 1},
        {"hashes/SHA2/SHA384LongMsg.rsp", CC::DigestAlgorithm::sha384, 4},
        {"hashes/SHA2/SHA512ShortMsg.rsp", CC::DigestAlgorithm::sha512, 1},
        {"hashes/SHA2/SHA512LongMsg.rsp", CC::DigestAlgorithm::sha512, 4},
    };
    for (const HashFile& file : files) {
        checkHashFile(file);
    }
}

// RIPEMD-128/256/320 as their designers published them, including the
// million-"a" message (which crosses many blocks).
TEST(DigestTest, RipemdFamilyPublishedVectors) {
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz";
    const QByteArray million(1000000, 'a');
    struct Row {
        CC::DigestAlgorithm algorithm;
        QByteArray message;
        const char* digest;
    };
    const Row rows[] = {
        {CC::DigestAlgorithm::rmd128, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {CC::DigestAlgorithm::rmd128, "a", "86be7afa339d0fc7cfc785e72f578d33"},
        {CC::DigestAlgorithm::rmd128, "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {CC::DigestAlgorithm::rmd128, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {CC::DigestAlgorithm::rmd128, alphabet, "fd2aa607f71dc8f510714922b371834e"},
        {CC::DigestAlgorithm::rmd128, million, "4a7f5723f954eba1216c9d8f6320431f"},
        {CC::DigestAlgorithm::rmd256, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {CC::DigestAlgorithm::rmd256, "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
        {CC::DigestAlgorithm::rmd256, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {CC::DigestAlgorithm::rmd256, "message digest",
         "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
        {CC::DigestAlgorithm::rmd256, alphabet, "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
        {CC::DigestAlgorithm::rmd256, million, "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
        {CC::DigestAlgorithm::rmd320, "",
         "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
        {CC::DigestAlgorithm::rmd320, "a",
         "ce78850638f92658a5a585097579926dda667a5716562cfcf6fbe77f63542f99b04705d6970dff5d"},
        {CC::DigestAlgorithm::rmd320, "abc",
         "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {CC::DigestAlgorithm::rmd320, "message digest",
         "3a8e28502ed45d422f68844f9dd316e7b98533fa3f2a91d29f84d425c88d6b4eff727df66a7c0197"},
        {CC::DigestAlgorithm::rmd320, alphabet,
         "cabdb1810b92470a2093aa6bce05952c28348cf43ff60841975166bb40ed234004b8824463e6b009"},
        {CC::DigestAlgorithm::rmd320, million,
         "bdee37f4371e20646b8b0d862dda16292ae36f40965e8c8509e63d1dbddecc503e2b63eb9245bb66"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vectors::toHex(CC::computeDigest(row.message, row.algorithm)), row.digest)
            << int(row.algorithm) << " of " << row.message.left(20).toStdString();
    }
}

TEST(DigestTest, SizesComeFromTheLibraryAndNoneIsEmpty) {
    EXPECT_EQ(CC::computeDigest({}, CC::DigestAlgorithm::sha256).toHex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(CC::computeDigest({}, CC::DigestAlgorithm::md5).toHex(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(CC::computeDigest("abc", CC::DigestAlgorithm::none).isEmpty());
    for (std::uint32_t raw : {1u, 2u, 13u}) {
        EXPECT_EQ(CC::digestAlgorithm(raw), std::nullopt) << raw;
    }
    EXPECT_EQ(CC::digestAlgorithm(0), CC::DigestAlgorithm::none);
    EXPECT_EQ(CC::hmacAlg(6), std::nullopt);
    EXPECT_EQ(CC::hmacAlg(5), CC::HMACAlg::sha224);
}

TEST(HmacTest, Rfc2202And4231) {
    REQUIRE_VECTORS();
    const std::pair<const char*, CC::HMACAlg> files[] = {
        {"HMAC/rfc-2202-md5.txt", CC::HMACAlg::md5},       {"HMAC/rfc-2202-sha1.txt", CC::HMACAlg::sha1},
        {"HMAC/rfc-4231-sha224.txt", CC::HMACAlg::sha224}, {"HMAC/rfc-4231-sha256.txt", CC::HMACAlg::sha256},
        {"HMAC/rfc-4231-sha384.txt", CC::HMACAlg::sha384}, {"HMAC/rfc-4231-sha512.txt", CC::HMACAlg::sha512},
    };
    for (const auto& [path, algorithm] : files) {
        const auto records = vectors::load(path);
        ASSERT_FALSE(records.empty()) << path;
        for (const auto& record : records) {
            QByteArray mac = CC::computeHMAC(vectors::hex(record.at("MSG")), algorithm, vectors::hex(record.at("KEY")));
            EXPECT_EQ(mac.size(), CC::macLength(algorithm));
            // RFC 4231 case 5 publishes a truncated MAC.
            const std::string expected = record.at("MD");
            EXPECT_EQ(vectors::toHex(mac).substr(0, expected.size()), expected) << path;
        }
    }
}

TEST(HmacTest, EmptyKeyAndDataGiveAFullLengthMac) {
    const QByteArray mac = CC::computeHMAC({}, CC::HMACAlg::sha1, {});
    EXPECT_EQ(mac.toHex(), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
    EXPECT_EQ(CC::computeHMAC("x", CC::HMACAlg::sha256, QByteArray(200, 'k')).size(), 32);
}

TEST(RandomTest, SizesAndFreshBytes) {
    EXPECT_TRUE(CC::randomData(0).isEmpty());
    std::set<QByteArray> seen;
    for (int i = 0; i < 8; ++i) {
        const QByteArray bytes = CC::randomData(16);
        EXPECT_EQ(bytes.size(), 16);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 8u);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([] { CC::randomData(-1); }), CC::CCError::paramError);
    CC::diagnosticLevel = 1;
}

namespace {
int failingGenerator(void*, std::size_t) { return -4307; }
} // namespace

TEST_F(TestLibraryFixture, AFailingGeneratorThrowsRatherThanReturningZeros) {
    library->replace("CCRandomGenerateBytes", &failingGenerator);
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownBy([] { CC::randomData(16); }), CC::CCError::rngFailure);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[randomData(_:)] Tolkaro.CC.CCError: rngFailure (-4307)\n"), std::string::npos);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}
