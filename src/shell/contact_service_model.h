#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// One customer-service contact entry of GET "/api/LinkUs"; type 2 entries are
// the ones pages show (e-mail, WeChat, the WeChat picture address).
struct ContactServiceModel {
    int chatType = 0;
    QString icon;
    int id = 0;
    bool isPic = false;
    QString title;
    int type = 0;
    QString value;

    // Reads each key leniently; a missing key or one of a wrong type gives
    // the default.
    static ContactServiceModel fromJson(const nlohmann::json& json);
};
