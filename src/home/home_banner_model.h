#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// One banner of the home window's strip.
struct HomeBannerModel {
    QString address;    // opened by kinds 1 and 2
    QString bannerUrl;  // picture shown in the strip
    QString name;       // not displayed
    int type = 0;       // what a click does

    HomeBannerModel() = default;
    // One element of the banner list; missing members give "" or 0.
    explicit HomeBannerModel(const nlohmann::json& element);
};
