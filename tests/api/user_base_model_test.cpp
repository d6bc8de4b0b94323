/*
 * Checks how a UserBaseModel is read from a service reply and how it is kept in the defaults
 * store. The two forms differ: a reply uses names such as id and avatar, while the store uses the
 * field names userId and avatarAddress. Reading a reply is lenient and fills gaps with empty
 * values, but reading the store gives no profile at all when a required field is missing.
 */
#include <gtest/gtest.h>

#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"

namespace {

// Numbers become text, so 1234 reads as "1234" and pageid 7 as "7". A null agoraId and an absent
// cardName both read as empty, and the unknown key extra is ignored.
TEST(UserBaseModelTest, ReadsTheReplyLenientlyAndRenamesTwoKeys) {
    const auto reply = nlohmann::json::parse(R"({
        "id": 1234, "account": "tolk", "avatar": "https://img/1.png", "nickName": "小明",
        "mobile": "13800000000", "hasPassword": true, "agoraId": null, "extra": "dropped",
        "vipPageView": {"name": "E", "pageid": 7}
    })");
    const UserBaseModel model = UserBaseModel::fromJson(reply);
    EXPECT_EQ(model.userId, QStringLiteral("1234"));
    EXPECT_EQ(model.avatarAddress, QStringLiteral("https://img/1.png"));
    EXPECT_EQ(model.nickName, QStringLiteral("小明"));
    EXPECT_EQ(model.agoraId, QString());
    EXPECT_EQ(model.cardName, QString());
    EXPECT_TRUE(model.hasPassword);
    ASSERT_TRUE(model.vipPageView);
    EXPECT_EQ(model.vipPageView->name, QStringLiteral("E"));
    EXPECT_EQ(model.vipPageView->pageid, QStringLiteral("7"));
}

TEST(UserBaseModelTest, NeverFailsAndAlwaysHasAVariant) {
    // Covers replies that are not objects as well as wrong types: the text "x" for hasPassword
    // reads as false, and a null vipPageView still yields an empty variant.
    for (const char* text : {"{}", "null", "[1,2]", R"({"vipPageView": null, "hasPassword": "x"})"}) {
        const UserBaseModel model = UserBaseModel::fromJson(nlohmann::json::parse(text));
        EXPECT_TRUE(model.userId.isEmpty()) << text;
        EXPECT_FALSE(model.hasPassword) << text;
        ASSERT_TRUE(model.vipPageView) << text;
        EXPECT_TRUE(model.vipPageView->name.isEmpty()) << text;
    }
}

// The id makes per-user key names, so it keeps the digits as sent, however
// large, and a whole number is the same id with or without a zero fraction;
// a numeric text stays as it is.
TEST(UserBaseModelTest, IdKeepsItsDigitsAtEveryMagnitude) {
    // Ids must not pass through a double on the way: 2^53 + 1 would come out as 9007199254740992.
    // The range must also go beyond signed 64 bits, as 2^63 and 2^64 - 1 show.
    const std::pair<const char*, const char*> cases[] = {
        {"9007199254740993", "9007199254740993"},        // 2^53 + 1
        {"9223372036854775807", "9223372036854775807"},  // 2^63 - 1
        {"9223372036854775808", "9223372036854775808"},  // 2^63
        {"18446744073709551615", "18446744073709551615"},  // 2^64 - 1
        {"-42", "-42"},
        {"987.0", "987"},  // a whole number written with a zero fraction
        {"987.000", "987"},
        {"-42.0", "-42"},
        {"1e3", "1000"},
        {"0.0", "0"},
        {"12.5", "12.5"},
        {"\"18446744073709551615\"", "18446744073709551615"},
    };
    for (const auto& [sent, expected] : cases) {
        // The text is pasted in without quotes, so it is parsed as a JSON number; the last row
        // brings its own quotes and arrives as a string.
        const auto reply = nlohmann::json::parse(std::string(R"({"id": )") + sent + "}");
        EXPECT_EQ(UserBaseModel::fromJson(reply).userId, QString::fromLatin1(expected)) << sent;
    }
}

class UserBaseModelStoreTest : public DefaultsFixture {};

TEST_F(UserBaseModelStoreTest, StoredUnderUserInfoWithFieldNamesAsKeys) {
    UserBaseModel model = UserBaseModel::fromJson(nlohmann::json::parse(R"({"id": "9", "avatar": "a"})"));
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), model);
    const auto stored0 = storedValue(QStringLiteral("userInfo"));
    EXPECT_EQ(stored0.at("userId"), "9");
    EXPECT_EQ(stored0.at("avatarAddress"), "a");
    EXPECT_FALSE(stored0.contains("id"));
    EXPECT_EQ(reopen().get(DefaultsKeys::userInfo<UserBaseModel>()), model);

    // Without a variant, or with a null one, the stored form still reads.
    auto stored = stored0;
    stored.erase("vipPageView");
    // Replaces the whole document with {"values": {"userInfo": ...}}, so the next reopen() reads
    // exactly the edited record.
    writeDocument(QByteArray::fromStdString(nlohmann::json{{"values", {{"userInfo", stored}}}}.dump()));
    auto read = reopen().get(DefaultsKeys::userInfo<UserBaseModel>());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->vipPageView);
    // A missing required field reads as no profile.
    stored.erase("mobile");
    // The variant is still missing here, which was accepted above, so it is the lost mobile key
    // that turns the result into nothing.
    writeDocument(QByteArray::fromStdString(nlohmann::json{{"values", {{"userInfo", stored}}}}.dump()));
    EXPECT_FALSE(reopen().get(DefaultsKeys::userInfo<UserBaseModel>()));
}

}  // namespace
