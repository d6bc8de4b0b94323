#include "platform/keychain/keychain_item_store.h"
#include "platform/keychain/memory_keychain.h"

#include <gtest/gtest.h>

using Store = platform::KeychainItemStore;

namespace {

class ItemStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = std::make_unique<platform::MemoryKeychain>();
        keychain = made.get();
        platform::Keychain::setShared(std::move(made));
    }
    void TearDown() override { platform::Keychain::setShared(std::make_unique<platform::MemoryKeychain>()); }

    static QVariantMap item(const QString& tag, const QString& keyType, const QByteArray& data) {
        return {{Store::kSecClass, Store::kSecClassKey},
                {Store::kSecAttrKeyType, keyType},
                {Store::kSecAttrApplicationTag, tag},
                {Store::kSecValueData, data}};
    }
    platform::MemoryKeychain* keychain = nullptr;
    Store store;
};

} // namespace

TEST_F(ItemStoreTest, AddCopyDeleteByAttributes) {
    EXPECT_EQ(store.add(item("t", Store::kSecAttrKeyTypeRSA, "one")), Store::success);
    EXPECT_EQ(store.add(item("t", Store::kSecAttrKeyTypeRSA, "again")), Store::duplicateItem);
    EXPECT_EQ(store.add(item("t", "kSecAttrKeyTypeEC", "two")), Store::success) << "another key type is another item";

    QVariant data;
    EXPECT_EQ(store.copyMatching({{Store::kSecAttrApplicationTag, "t"}, {Store::kSecAttrKeyType, "kSecAttrKeyTypeEC"},
                                  {Store::kSecReturnData, true}},
                                 &data),
              Store::success);
    EXPECT_EQ(data.toByteArray(), "two");
    EXPECT_EQ(store.copyMatching({{Store::kSecAttrApplicationTag, "other"}}, &data), Store::itemNotFound);

    EXPECT_EQ(store.replace(item("t", Store::kSecAttrKeyTypeRSA, "three")), Store::success);
    EXPECT_EQ(store.copyMatching({{Store::kSecAttrApplicationTag, "t"}, {Store::kSecAttrKeyType, Store::kSecAttrKeyTypeRSA},
                                  {Store::kSecReturnData, true}},
                                 &data),
              Store::success);
    EXPECT_EQ(data.toByteArray(), "three");

    EXPECT_EQ(store.deleteMatching({{Store::kSecClass, Store::kSecClassKey}, {Store::kSecAttrApplicationTag, "t"}}),
              Store::success);
    EXPECT_TRUE(keychain->items().isEmpty()) << "both items went, and the emptied entry with them";
    EXPECT_EQ(store.deleteMatching({{Store::kSecAttrApplicationTag, "t"}}), Store::itemNotFound);
}

TEST_F(ItemStoreTest, RefusalsAndAnUnavailableKeychain) {
    EXPECT_EQ(store.add({{Store::kSecClass, Store::kSecClassKey}}), Store::param) << "no tag";
    EXPECT_EQ(store.add({{Store::kSecAttrApplicationTag, "t"}}), Store::param) << "no class";
    keychain->setUnavailable(true);
    EXPECT_EQ(store.add(item("t", Store::kSecAttrKeyTypeRSA, "x")), Store::notAvailable);
    EXPECT_EQ(store.copyMatching({{Store::kSecAttrApplicationTag, "t"}}, nullptr), Store::notAvailable);
    keychain->setUnavailable(false);
    keychain->write(QStringLiteral("keychain-items/dA"), QStringLiteral("not json"));
    EXPECT_EQ(store.copyMatching({{Store::kSecAttrApplicationTag, "t"}}, nullptr), Store::decode)
        << "a damaged entry is reported, not read as empty";
    EXPECT_EQ(store.add(item("t", Store::kSecAttrKeyTypeRSA, "x")), Store::decode) << "and not overwritten";
}
