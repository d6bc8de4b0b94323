#include "api/user_base_model.h"

#include "api/json_reading.h"

UserBaseModelVipPageView UserBaseModelVipPageView::fromJson(const nlohmann::json& json) {
    return {jsonMemberText(json, "name"), jsonMemberText(json, "pageid")};
}

UserBaseModel UserBaseModel::fromJson(const nlohmann::json& json) {
    UserBaseModel model;
    model.account = jsonMemberText(json, "account");
    model.agoraId = jsonMemberText(json, "agoraId");
    model.avatarAddress = jsonMemberText(json, "avatar");
    model.cardName = jsonMemberText(json, "cardName");
    model.hasPassword = jsonMemberBool(json, "hasPassword");
    model.userId = jsonMemberText(json, "id");
    model.mobile = jsonMemberText(json, "mobile");
    model.nickName = jsonMemberText(json, "nickName");
    const nlohmann::json variant =
        json.is_object() && json.contains("vipPageView") ? json.at("vipPageView") : nlohmann::json();
    model.vipPageView = UserBaseModelVipPageView::fromJson(variant);
    return model;
}

void to_json(nlohmann::json& j, const UserBaseModelVipPageView& model) {
    j = nlohmann::json{{"name", model.name}, {"pageid", model.pageid}};
}

void from_json(const nlohmann::json& j, UserBaseModelVipPageView& model) {
    j.at("name").get_to(model.name);
    j.at("pageid").get_to(model.pageid);
}

void to_json(nlohmann::json& j, const UserBaseModel& model) {
    j = nlohmann::json{{"account", model.account},   {"agoraId", model.agoraId},
                       {"avatarAddress", model.avatarAddress}, {"cardName", model.cardName},
                       {"hasPassword", model.hasPassword},     {"userId", model.userId},
                       {"mobile", model.mobile},               {"nickName", model.nickName}};
    if (model.vipPageView) j["vipPageView"] = *model.vipPageView;
}

void from_json(const nlohmann::json& j, UserBaseModel& model) {
    j.at("account").get_to(model.account);
    j.at("agoraId").get_to(model.agoraId);
    j.at("avatarAddress").get_to(model.avatarAddress);
    j.at("cardName").get_to(model.cardName);
    j.at("hasPassword").get_to(model.hasPassword);
    j.at("userId").get_to(model.userId);
    j.at("mobile").get_to(model.mobile);
    j.at("nickName").get_to(model.nickName);
    auto it = j.find("vipPageView");
    if (it != j.end() && !it->is_null())
        model.vipPageView = it->get<UserBaseModelVipPageView>();
    else
        model.vipPageView.reset();
}
