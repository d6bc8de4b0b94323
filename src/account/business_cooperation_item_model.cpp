#include "account/business_cooperation_item_model.h"

#include <nlohmann/json.hpp>

#include "api/json_reading.h"

BusinessCooperationItemModel BusinessCooperationItemModel::fromJson(const nlohmann::json& json) {
    BusinessCooperationItemModel model;
    model.code = jsonMemberText(json, "code");
    model.id = jsonMemberInt(json, "id");
    model.imageUrl = jsonMemberText(json, "imageUrl");
    model.key = jsonMemberText(json, "key");
    model.parentId = jsonMemberInt(json, "parentId");
    model.platform = jsonMemberInt(json, "platform");
    model.title = jsonMemberText(json, "title");
    model.value = jsonMemberText(json, "value");
    return model;
}

std::vector<BusinessCooperationItemModel> BusinessCooperationItemModel::listFromReply(const nlohmann::json& reply) {
    std::vector<BusinessCooperationItemModel> list;
    if (!reply.is_object()) return list;
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_array()) return list;
    for (const nlohmann::json& entry : *result) list.push_back(fromJson(entry));
    return list;
}
