#include "crypto/sw_key_store.h"

#include "platform/keychain/keychain_item_store.h"
#include "platform/keychain/memory_keychain.h"

#include <gtest/gtest.h>

using Store = platform::KeychainItemStore;

namespace {

// A keychain whose writes can be made to fail while reads still work.
class FlakyKeychain : public platform::MemoryKeychain {
public:
    QString write(const QString& key, const QString& value) override {
        return failWrites ? QStringLiteral("the keychain is locked") : MemoryKeychain::write(key, value);
    }
    bool failWrites = false;
};

template <typename F>
std::optional<SwKeyStore::SecError> secErrorOf(F&& call) {
    try {
        call();
    } catch (SwKeyStore::SecError error) {
        return error;
    }
    return std::nullopt;
}

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = std::make_unique<FlakyKeychain>();
        keychain = made.get();
        platform::Keychain::setShared(std::move(made));
        Store::setShared(nullptr);
    }
    void TearDown() override {
        SwKeyStore::diagnosticLevel = 1;
        Store::setShared(nullptr);
        platform::Keychain::setShared(std::make_unique<platform::MemoryKeychain>());
    }
    FlakyKeychain* keychain = nullptr;
};

const QString kFirst = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----";
const QString kSecond = "-----BEGIN PUBLIC KEY-----\nBBBB\n-----END PUBLIC KEY-----";

} // namespace

TEST_F(KeyStoreTest, UpsertGetReplaceDelete) {
    SwKeyStore::upsertKey(kFirst, "com.tolkaro.key");
    EXPECT_EQ(SwKeyStore::getKey("com.tolkaro.key"), kFirst);
    SwKeyStore::upsertKey(kSecond, "com.tolkaro.key");
    EXPECT_EQ(SwKeyStore::getKey("com.tolkaro.key"), kSecond);
    SwKeyStore::delKey("com.tolkaro.key");

    testing::internal::CaptureStdout();
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("com.tolkaro.key"); }), SwKeyStore::SecError::itemNotFound);
    EXPECT_EQ(secErrorOf([] { SwKeyStore::delKey("never.stored"); }), SwKeyStore::SecError::itemNotFound);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[getKey(_:)] Tolkaro.SwKeyStore.SecError: itemNotFound (-25300)\n"), std::string::npos);
    EXPECT_NE(printed.find("[delKey(_:)] Tolkaro.SwKeyStore.SecError: itemNotFound (-25300)\n"), std::string::npos);
    EXPECT_EQ(printed.find("AAAA"), std::string::npos);

    SwKeyStore::diagnosticLevel = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("com.tolkaro.key"); }), SwKeyStore::SecError::itemNotFound);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(KeyStoreTest, OneKeychainEntryPerTag) {
    SwKeyStore::upsertKey(kFirst, "tag");
    SwKeyStore::upsertKey(kSecond, "tag");
    SwKeyStore::upsertKey(kFirst, "other tag");
    EXPECT_EQ(keychain->items().size(), 2);
    SwKeyStore::delKey("tag");
    EXPECT_EQ(keychain->items().size(), 1) << "an emptied tag leaves no entry behind";
}

TEST_F(KeyStoreTest, AFailedReplaceKeepsTheOldKey) {
    SwKeyStore::upsertKey(kFirst, "tag");
    keychain->failWrites = true;
    SwKeyStore::diagnosticLevel = 0;
    EXPECT_EQ(secErrorOf([] { SwKeyStore::upsertKey(kSecond, "tag"); }), SwKeyStore::SecError::notAvailable);
    keychain->failWrites = false;
    EXPECT_EQ(SwKeyStore::getKey("tag"), kFirst);
}

TEST_F(KeyStoreTest, OptionsReplaceOrAddAttributesAndDeleteTakesEveryType) {
    SwKeyStore::upsertKey(kFirst, "tag", {{Store::kSecAttrKeyType, "kSecAttrKeyTypeEC"}, {"kSecAttrLabel", "mine"}});
    SwKeyStore::diagnosticLevel = 0;
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("tag"); }), SwKeyStore::SecError::itemNotFound)
        << "the option replaced the RSA key type";
    SwKeyStore::upsertKey(kSecond, "tag");
    EXPECT_EQ(SwKeyStore::getKey("tag"), kSecond) << "a key of another type is not replaced";
    QVariant label;
    EXPECT_EQ(Store::shared().copyMatching({{Store::kSecAttrApplicationTag, "tag"}, {"kSecAttrLabel", "mine"},
                                            {Store::kSecReturnData, true}},
                                           &label),
              0);
    EXPECT_EQ(label.toByteArray(), kFirst.toUtf8());
    SwKeyStore::delKey("tag");
    EXPECT_EQ(Store::shared().copyMatching({{Store::kSecAttrApplicationTag, "tag"}}, nullptr), Store::itemNotFound);
}

TEST_F(KeyStoreTest, DataThatIsNotTextIsADecodeError) {
    ASSERT_EQ(Store::shared().add({{Store::kSecClass, Store::kSecClassKey},
                                   {Store::kSecAttrKeyType, Store::kSecAttrKeyTypeRSA},
                                   {Store::kSecAttrApplicationTag, "binary"},
                                   {Store::kSecValueData, QByteArray("\xff\xfe\x00", 3)}}),
              0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("binary"); }), SwKeyStore::SecError::decode);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("decode (-26275)"), std::string::npos);
}

TEST_F(KeyStoreTest, KeychainStatusesComeThroughAsTheirCases) {
    class Scripted : public Store {
    public:
        std::int32_t copyMatching(const QVariantMap&, QVariant*) override { return -25308; }
        std::int32_t add(const QVariantMap&) override { return -34018; }
        std::int32_t deleteMatching(const QVariantMap&) override { return -99999; }
    };
    Store::setShared(std::make_unique<Scripted>());
    SwKeyStore::diagnosticLevel = 0;
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("t"); }), SwKeyStore::SecError::interactionNotAllowed);
    EXPECT_EQ(secErrorOf([] { SwKeyStore::upsertKey(kFirst, "t"); }), SwKeyStore::SecError::missingEntitlement);
    SwKeyStore::diagnosticLevel = 1;
    testing::internal::CaptureStdout();
    const auto unknown = secErrorOf([] { SwKeyStore::delKey("t"); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(std::int32_t(*unknown), -99999) << "reported with its own code, not a crash";
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unknownStatus (-99999)"), std::string::npos);

    keychain->setUnavailable(true);
    Store::setShared(nullptr);
    SwKeyStore::diagnosticLevel = 0;
    EXPECT_EQ(secErrorOf([] { SwKeyStore::getKey("t"); }), SwKeyStore::SecError::notAvailable);
    keychain->setUnavailable(false);
}

TEST(SecErrorTest, RawValues) {
    for (std::int32_t raw : {-4, -50, -108, -25291, -25293, -25299, -25300, -25308, -26275, -34018}) {
        ASSERT_TRUE(SwKeyStore::secError(raw)) << raw;
        EXPECT_EQ(std::int32_t(*SwKeyStore::secError(raw)), raw);
    }
    EXPECT_EQ(SwKeyStore::secError(0), std::nullopt);
    EXPECT_EQ(SwKeyStore::secError(-25301), std::nullopt);
}
