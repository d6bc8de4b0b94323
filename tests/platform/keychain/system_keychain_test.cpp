#include "platform/keychain/system_keychain.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

// The desktop keychain answers, or says it is unavailable, without hanging;
// where one is running, a secret goes in, comes back and goes away. Under
// scripts/test-services (which unlocks a keyring of its own on a private bus)
// the keychain must be there.
TEST(SystemKeychainTest, RoundTripOrCleanUnavailability) {
    platform::SystemKeychain keychain(QStringLiteral("Tolkaro tests"));
    const QString key = QStringLiteral("tolkaro-test-secret");
    QElapsedTimer clock;
    clock.start();
    const auto absent = keychain.read(key);
    EXPECT_LT(clock.elapsed(), 30000);
    if (qEnvironmentVariableIsSet("TOLKARO_TEST_KEYRING_PASSWORD")) {
        ASSERT_NE(absent.status, platform::Keychain::Status::unavailable) << absent.error.toStdString();
    }
    if (absent.status == platform::Keychain::Status::unavailable) {
        EXPECT_FALSE(absent.error.isEmpty());
        EXPECT_FALSE(keychain.write(key, QStringLiteral("s3cret")).isEmpty()) << "a failed write says so";
        GTEST_SKIP() << "no keychain service here: " << absent.error.toStdString();
    }
    EXPECT_EQ(absent.status, platform::Keychain::Status::notFound);
    ASSERT_EQ(keychain.write(key, QStringLiteral("s3cret")), QString());
    const auto stored = keychain.read(key);
    EXPECT_EQ(stored.status, platform::Keychain::Status::ok);
    EXPECT_EQ(stored.value, "s3cret");
    EXPECT_EQ(keychain.remove(key), QString());
    EXPECT_EQ(keychain.read(key).status, platform::Keychain::Status::notFound);
    EXPECT_EQ(keychain.remove(key), QString()) << "removing an absent secret succeeds";
}
