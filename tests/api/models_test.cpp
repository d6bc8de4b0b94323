#include "store/defaults_fixture.h"

#include "api/aes_code.h"
#include "api/preference_keys.h"
#include "api/document_translation_model.h"
#include "api/meeting_settings_model.h"
#include "api/secret_list_model.h"
#include "api/system_sys_switch_model.h"
#include "api/translate_setting_model.h"

using nlohmann::json;

namespace {

// Made with: printf '<text>' | openssl enc -aes-256-cbc -K <hex of key> -iv <hex of iv> -base64 -A
const QByteArray kKey = "Tk7q2Vx9Lm4Rp8Zs3Wd6Yh1Jc5Nb0Gf2";
const QByteArray kIV = "Qa3Ew6Rt9Yu2Io5P";
const QString kCipherOfSpeechKey = QStringLiteral("wpNSGhVQ4+4eDCwxS7ibgo4jl4oJXoP6ABuR+DeOl78=");
const QString kSpeechKey = QStringLiteral("语音key-8f3a1c");

template <class T>
bool decodes(const json& j) {
    try {
        (void)j.get<T>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace

TEST(StoredModels, NewTranslateSettingEncodesItsDefaultsAndEveryKeyIsRequired) {
    const json encoded = TranslateSettingModel();
    EXPECT_EQ(encoded, json::parse(R"({"isMicRelay": false, "fontSize": 12, "isShowBilingual": 2,
        "backgroundColor": "#1D1E1F", "originalTextColor": "#DEDEDE", "translationTextColor": "#DEDEDE",
        "subtitleLines": 1})"));
    json missing = encoded;
    missing.erase("subtitleLines");
    EXPECT_FALSE(decodes<TranslateSettingModel>(missing));
    json wrongType = encoded;
    wrongType["fontSize"] = "12";
    EXPECT_FALSE(decodes<TranslateSettingModel>(wrongType));
}

// A whole-number field of a stored model takes only a JSON integer in range:
// a boolean, a fraction or an out-of-range number fails that model's decoding.
TEST(StoredModels, WholeNumberFieldsRejectOtherNumbers) {
    struct Case {
        const char* model;
        std::function<json()> encoded;
        std::function<bool(const json&)> decodes;
        std::vector<const char*> fields;  // JSON pointers of the integer fields
    };
    const Case cases[] = {
        {"TranslateSettingModel", [] { return json(TranslateSettingModel()); }, decodes<TranslateSettingModel>,
         {"/fontSize", "/isShowBilingual", "/subtitleLines"}},
        {"MeetingSettingsModel", [] { return json(MeetingSettingsModel()); }, decodes<MeetingSettingsModel>,
         {"/mine/fontSize", "/other/fontSize"}},
        {"SystemSysSwitchModel", [] { return json(SystemSysSwitchModel()); }, decodes<SystemSysSwitchModel>,
         {"/huaweiOpen", "/marketPage", "/txtModel"}},
        {"DocumentTranslationModel", [] { return json(DocumentTranslationModel()); },
         decodes<DocumentTranslationModel>, {"/index"}},
        {"SecretListModel", [] { return json(SecretListModel()); }, decodes<SecretListModel>,
         {"/isHeight", "/platform", "/target", "/local"}},
    };
    const json wrong[] = {true, false, 12.5, 16.0, 4294967296LL, -4294967296LL, 18446744073709551615ULL, "12", nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const json encoded = c.encoded();
        EXPECT_TRUE(c.decodes(encoded));
        for (const char* field : c.fields) {
            for (const json& value : wrong) {
                json changed = encoded;
                changed[json::json_pointer(field)] = value;
                EXPECT_FALSE(c.decodes(changed)) << field << " = " << value.dump();
            }
            json fine = encoded;
            fine[json::json_pointer(field)] = -3;
            EXPECT_TRUE(c.decodes(fine)) << field;
        }
    }
}

TEST_F(DefaultsFixture, StoredSettingWithAFractionalSizeIsKeptAsUndecodable) {
    json stored = TranslateSettingModel();
    stored["fontSize"] = 12.5;
    writeDocument(QByteArray::fromStdString(json{{"values", {{"translateSetting", stored}}}}.dump()));
    Defaults& store = reopen();
    EXPECT_FALSE(store.get(Defaults::translateSettingKey()));
    const auto kept = store.keptUndecodable(QStringLiteral("translateSetting"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, json::array({stored}));
}

TEST(StoredModels, MeetingEnumsAreStoredAsRawNumbersAndUnknownNumbersFail) {
    MeetingSettingsModel model;
    model.layout = MeetingSubtitleLayout::vertical;
    model.other.displayMode = MeetingSubtitleDisplayMode::sourceOnly;
    const json encoded = model;
    EXPECT_EQ(encoded["layout"], 1);
    EXPECT_EQ(encoded["other"]["displayMode"], 1);
    EXPECT_EQ(encoded["mine"]["displayMode"], 2);
    EXPECT_EQ(encoded.get<MeetingSettingsModel>(), model);

    const std::pair<const char*, json> bad[] = {
        {"/other/displayMode", 3}, {"/mine/displayMode", -1}, {"/layout", 2}, {"/layout", "1"}, {"/layout", 0.5}};
    for (const auto& [pointer, value] : bad) {
        SCOPED_TRACE(pointer);
        json changed = encoded;
        changed[json::json_pointer(pointer)] = value;
        EXPECT_FALSE(decodes<MeetingSettingsModel>(changed)) << value.dump();
    }
}

TEST(StoredModels, MeetingNormalisationChangesOnlyTheOldGrey) {
    const std::pair<const char*, const char*> cases[] = {
        {"#4A4A4A", "#1D1E1F"}, {"#4a4a4a", "#1D1E1F"}, {"#1D1E1F", "#1D1E1F"}, {"#E8E8E8", "#E8E8E8"}, {"", ""}};
    for (const auto& [stored, expected] : cases) {
        MeetingSettingsModel model;
        model.backgroundColor = QString::fromLatin1(stored);
        model.mine.fontSize = 24;
        model.other.speakerName = QStringLiteral("对方");
        const MeetingSettingsModel normalized = model.normalized();
        EXPECT_EQ(normalized.backgroundColor, expected) << stored;
        EXPECT_EQ(normalized.mine, model.mine);
        EXPECT_EQ(normalized.other, model.other);
    }
}

TEST(ServerEntries, ReadersFillMissingMembersWithEmptyValues) {
    EXPECT_EQ(SystemSysSwitchModel::fromJson(json::object()), SystemSysSwitchModel{});
    EXPECT_EQ(SystemSysSwitchModel::fromJson(json::parse(R"({"gjModel": 2, "huaweiOpen": "1", "marketPage": "x"})")),
              (SystemSysSwitchModel{2, 1, 0, 0}));

    EXPECT_EQ(LanguageListModel::fromJson(json::parse(R"({"name": "英语（美国）", "originalKey": "en-US"})")),
              (LanguageListModel{"", "英语（美国）", "en-US", ""}));
    EXPECT_EQ(LanguageListModel::fromJson(json::array()), LanguageListModel{});

    const SecretListModel node = SecretListModel::fromJson(
        json::parse(R"({"area": "eastasia", "enName": "HK", "isHeight": 1, "name": "香港", "platform": 3,
                        "target": 1, "local": "1"})"));
    EXPECT_EQ(node.area, "eastasia");
    EXPECT_EQ(node.key, "") << "a node without a key keeps an empty key";
    EXPECT_EQ(node.isHeight, 1);
    EXPECT_EQ(node.target, 1);
    EXPECT_EQ(node.local, 1);
    EXPECT_EQ(node.platform, 3);
}

TEST(ServerEntries, LanguageEntryMustHaveEveryKeyWhenDecoded) {
    EXPECT_TRUE(decodes<LanguageListModel>(json(LanguageListModel{"Y", "英语", "en-US", "en"})));
    EXPECT_FALSE(decodes<LanguageListModel>(json::parse(R"({"firstLetters": "Y", "name": "英语", "originalKey": "en"})")));
}

TEST(AESCodeTest, DecryptsWhatOpensslEncrypted) {
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {kCipherOfSpeechKey, kSpeechKey},
        {QStringLiteral("2WI11O4xrw4lWumW+pdzkHJVv++lhkyrWyoIfsk/I84="), QStringLiteral("abcdefghijklmnop")},
        {QString(), QString()},                                   // empty input
        {QStringLiteral("pXA78LIClXQ1TZbLYfgjjw=="), QString()},  // enciphered empty text
        {QStringLiteral("AAECAwQFBgcICQ=="), QString()},          // 10 bytes: not whole blocks
        {QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), QString()},  // one block, bad padding
        {QStringLiteral("not base64 !!"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AESCode::decrypt(c.input, kKey, kIV), c.expected) << c.input.toStdString();

    EXPECT_EQ(AESCode::decrypt(kCipherOfSpeechKey, kKey.left(31), kIV), QString()) << "short key";
    EXPECT_EQ(AESCode::encrypt(kSpeechKey, kKey, kIV), kCipherOfSpeechKey);
}

TEST_F(DefaultsFixture, CipherParametersAreSettingsEmptyByDefault) {
    EXPECT_EQ(AESCode::decrypt(kCipherOfSpeechKey), QString()) << "no key configured";
    defaults().set(DefaultsKeys::aesCodeKey(), QString::fromLatin1(kKey));
    defaults().set(DefaultsKeys::aesCodeIV(), QString::fromLatin1(kIV));
    EXPECT_EQ(AESCode::decrypt(kCipherOfSpeechKey), kSpeechKey);
}

TEST_F(DefaultsFixture, StoredNodesKeepTheirKeysEncipheredAtRest) {
    defaults().set(DefaultsKeys::aesCodeKey(), QString::fromLatin1(kKey));
    defaults().set(DefaultsKeys::aesCodeIV(), QString::fromLatin1(kIV));

    const json reply = json::parse(R"([{"area": "eastasia", "enName": "HK", "isHeight": 0, "name": "香港",
        "platform": 1, "target": 1, "local": 0, "key": "wpNSGhVQ4+4eDCwxS7ibgo4jl4oJXoP6ABuR+DeOl78="}])");
    std::vector<SecretListModel> nodes;
    for (const auto& element : reply)
        nodes.push_back(SecretListModel::fromJson(element));
    SecretListModel madeInCode{"westus", "US", 1, QStringLiteral("plain-key"), "美国", 2, 0, 1, {}};
    nodes.push_back(madeInCode);
    ASSERT_EQ(nodes.front().key, kSpeechKey);

    defaults().set(DefaultsKeys::secretList(), nodes);
    EXPECT_FALSE(storedBytes().contains("plain-key"));
    EXPECT_FALSE(storedBytes().contains(kSpeechKey.toUtf8()));
    EXPECT_TRUE(storedBytes().contains(kCipherOfSpeechKey.toUtf8()));

    const auto readBack = reopen().get(DefaultsKeys::secretList());
    ASSERT_EQ(readBack.size(), 2u);
    EXPECT_EQ(readBack[0].key, kSpeechKey);
    EXPECT_EQ(readBack[0].name, "香港");
    EXPECT_EQ(readBack[1].key, "plain-key");
}
