#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <vector>

// One entry of the service's configuration list "CONTACT": a business
// contact (WeChat, QQ, telephone, web address) or the customer-service line.
struct BusinessCooperationItemModel {
    QString code;
    int id = 0;
    QString imageUrl;
    QString key;
    int parentId = 0;
    int platform = 0;
    QString title;
    QString value;

    // Reads each key leniently: a missing or unconvertible key gives "" or 0.
    static BusinessCooperationItemModel fromJson(const nlohmann::json& json);
    // Every object of a reply's "result" array, in order; none when the
    // result is missing or not an array.
    static std::vector<BusinessCooperationItemModel> listFromReply(const nlohmann::json& reply);
};
