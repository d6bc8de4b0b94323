#include "api/language_list_model.h"

#include "api/json_reading.h"

LanguageListModel LanguageListModel::fromJson(const nlohmann::json& element) {
    return {jsonMemberText(element, "firstLetters"), jsonMemberText(element, "name"),
            jsonMemberText(element, "originalKey"), jsonMemberText(element, "translationKey")};
}
