/*
 * Moves server nodes between service replies, memory and the stored preferences. Both ways of
 * reading fill cipherKey first and derive key from it with AESCode::decrypt, while writing puts
 * out the enciphered text. The list owner's test looks at raw text before it is decoded into a
 * model.
 */
#include "api/secret_list_model.h"

#include "api/aes_code.h"
#include "api/json_reading.h"
#include "api/preference_keys.h"
#include "common/json_helpers.h"
#include "common/stored_model_json.h"

SecretListModel SecretListModel::fromJson(const nlohmann::json& element) {
    SecretListModel model;
    model.area = jsonMemberText(element, "area");
    model.enName = jsonMemberText(element, "enName");
    model.isHeight = jsonMemberInt(element, "isHeight");
    model.name = jsonMemberText(element, "name");
    model.platform = jsonMemberInt(element, "platform");
    model.target = jsonMemberInt(element, "target");
    model.local = jsonMemberInt(element, "local");
    model.cipherKey = jsonMemberText(element, "key");
    model.key = AESCode::decrypt(model.cipherKey);
    return model;
}

void to_json(nlohmann::json& j, const SecretListModel& model) {
    QString stored = model.cipherKey;
    // A kept cipherKey wins over key, so code that gives a node a new key must also clear or
    // replace cipherKey, or the earlier one is stored.
    if (stored.isEmpty() && !model.key.isEmpty())
        stored = AESCode::encrypt(model.key); // "" when no cipher key is configured: never the clear key
    j = nlohmann::json{{"area", model.area},       {"enName", model.enName},     {"isHeight", model.isHeight},
                       {"key", stored},            {"name", model.name},         {"platform", model.platform},
                       {"target", model.target},   {"local", model.local}};
}

void from_json(const nlohmann::json& j, SecretListModel& model) {
    storedjson::readMember(j, "area", model.area);
    storedjson::readMember(j, "enName", model.enName);
    storedjson::readMember(j, "isHeight", model.isHeight);
    storedjson::readMember(j, "key", model.cipherKey);
    storedjson::readMember(j, "name", model.name);
    storedjson::readMember(j, "platform", model.platform);
    storedjson::readMember(j, "target", model.target);
    storedjson::readMember(j, "local", model.local);
    model.key = AESCode::decrypt(model.cipherKey);
}

Defaults::ListOwner SecretListModel::listOwner() {
    return {DefaultsKeys::secretList().name.toStdString(), false, [](std::string_view text) {
                // Depth is measured on the raw text, so input nested too deeply is turned down
                // before the parser sees it.
                if (jsonNestingDepth(text) > kMaxJsonDepth)
                    return false;
                // With exceptions off, malformed text gives a discarded value, which is not an
                // object, and the test answers false instead of throwing.
                const nlohmann::json element = parseJson(text, false);
                return element.is_object() && element.contains("key") && element.contains("target");
            }};
}
