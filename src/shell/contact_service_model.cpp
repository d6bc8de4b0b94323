#include "shell/contact_service_model.h"

#include <nlohmann/json.hpp>

#include "api/json_reading.h"

ContactServiceModel ContactServiceModel::fromJson(const nlohmann::json& json) {
    ContactServiceModel model;
    model.chatType = jsonMemberInt(json, "chatType");
    model.icon = jsonMemberText(json, "icon");
    model.id = jsonMemberInt(json, "id");
    model.isPic = jsonMemberBool(json, "isPic");
    model.title = jsonMemberText(json, "title");
    model.type = jsonMemberInt(json, "type");
    model.value = jsonMemberText(json, "value");
    return model;
}
