#pragma once

#include "common/qstring_json.h"

#include <QString>
#include <optional>

// The page variant the service assigns to a user; "E" chooses the two-slide
// first-run guide at start.
struct UserBaseModelVipPageView {
    QString name;
    QString pageid;

    // Reads "name" and "pageid" as text, each empty when missing.
    static UserBaseModelVipPageView fromJson(const nlohmann::json& json);
    bool operator==(const UserBaseModelVipPageView&) const = default;
};

// The signed-in user's profile, kept whole under the preference "userInfo";
// its presence means a user is signed in.
struct UserBaseModel {
    QString account;
    QString agoraId;
    QString avatarAddress;  // reply key "avatar"
    QString cardName;
    bool hasPassword = false;
    QString userId;  // reply key "id"
    QString mobile;
    QString nickName;
    std::optional<UserBaseModelVipPageView> vipPageView;

    // The "result" object of the user-info reply; never fails: missing keys
    // give empty text or false, and the page variant is always present.
    static UserBaseModel fromJson(const nlohmann::json& json);
    bool operator==(const UserBaseModel&) const = default;
};

// The stored form: the field names as keys, all required but "vipPageView".
void to_json(nlohmann::json& j, const UserBaseModelVipPageView& model);
void from_json(const nlohmann::json& j, UserBaseModelVipPageView& model);
void to_json(nlohmann::json& j, const UserBaseModel& model);
void from_json(const nlohmann::json& j, UserBaseModel& model);
