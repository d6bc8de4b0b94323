#include "crypto/cc_dh.h"

#include "crypto_test_support.h"
#include "platform/cryptolib/dh_functions.h"
#include "vectors.h"

#include <openssl/bn.h>

using Group = CC::DH::DHParam;

namespace {

BIGNUM* toBignum(const QByteArray& bytes) {
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr);
}

QByteArray fromBignum(const BIGNUM* number, int size) {
    QByteArray bytes(size, '\0');
    BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), size);
    return bytes;
}

QByteArray primeOf(platform::cryptolib::CCDHParameters group) {
    const auto bytes = platform::cryptolib::dhGroupPrime(group);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

TEST(DhTest, TheGroupsAreThePublishedSafePrimes) {
    REQUIRE_VECTORS();
    const auto records = vectors::load("asymmetric/DH/rfc3526.txt", "COUNT");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(primeOf(platform::cryptolib::rfc3526Group5).toHex().toUpper().toStdString(), records[0].at("P"));
    // Oakley group 2: a 1024-bit safe prime sharing group 5's leading digits of pi.
    const QByteArray group2 = primeOf(platform::cryptolib::rfc2409Group2);
    ASSERT_EQ(group2.size(), 128);
    BIGNUM* p = toBignum(group2);
    BIGNUM* q = BN_dup(p);
    BN_sub_word(q, 1);
    BN_rshift1(q, q);
    EXPECT_EQ(BN_check_prime(p, nullptr, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, nullptr, nullptr), 1);
    BN_free(p);
    BN_free(q);
}

TEST(DhTest, TwoPartiesAgree) {
    struct Row {
        Group group;
        int size;
    };
    for (const Row& row : {Row{Group::rfc3526Group5, 192}, Row{Group::rfc2409Group2, 128}}) {
        CC::DH alice(row.group);
        CC::DH bob(row.group);
        const QByteArray a = alice.generateKey();
        const QByteArray b = bob.generateKey();
        EXPECT_LE(a.size(), row.size);
        EXPECT_LE(b.size(), row.size);
        const QByteArray shared = alice.computeKey(b);
        EXPECT_EQ(shared, bob.computeKey(a));
        EXPECT_EQ(shared.size(), row.size);
        EXPECT_NE(shared, QByteArray(row.size, '\0'));
    }
}

TEST(DhTest, WeakAndMalformedPeerValuesAreRefused) {
    CC::DH dh(Group::rfc2409Group2);
    dh.generateKey();
    const QByteArray prime = primeOf(platform::cryptolib::rfc2409Group2);
    BIGNUM* p = toBignum(prime);
    BIGNUM* pMinusOne = BN_dup(p);
    BN_sub_word(pMinusOne, 1);
    BIGNUM* pPlusOne = BN_dup(p);
    BN_add_word(pPlusOne, 1);
    const QByteArray refused[] = {
        QByteArray(), QByteArray(1, '\0'), QByteArray(1, '\x01'), QByteArray(128, '\0'),
        fromBignum(pMinusOne, 128), prime, fromBignum(pPlusOne, 129), QByteArray(200, '\xff'),
    };
    BN_free(p);
    BN_free(pMinusOne);
    BN_free(pPlusOne);
    for (const QByteArray& peer : refused) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(thrownBy([&] { dh.computeKey(peer); }), CC::CCError::paramError) << peer.left(8).toHex().toStdString();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
        EXPECT_NE(printed.find("[computeKey(_:)] Tolkaro.CC.CCError: paramError (-4300)\n"), std::string::npos);
    }
    CC::diagnosticLevel = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownBy([&] { dh.computeKey({}); }), CC::CCError::paramError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CC::diagnosticLevel = 1;
}

TEST(DhTest, ComputingBeforeGeneratingFails) {
    CC::DH dh(Group::rfc3526Group5);
    CC::DH other(Group::rfc3526Group5);
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([&] { dh.computeKey(other.generateKey()); }), CC::CCError::paramError);
    CC::diagnosticLevel = 1;
}

TEST_F(TestLibraryFixture, AvailabilityLeavesTheGroupVariablesAlone) {
    EXPECT_TRUE(CC::DH::isAvailable());
    EXPECT_EQ(library->lookups("kCCDHRFC3526Group5"), 0);
    EXPECT_EQ(library->lookups("kCCDHRFC2409Group2"), 0);
    library->leaveOut("kCCDHRFC2409Group2");
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([] { CC::DH dh(Group::rfc2409Group2); }), CC::CCError::paramError);
    CC::DH fine(Group::rfc3526Group5);
    EXPECT_EQ(fine.generateKey().size(), 192);
}
