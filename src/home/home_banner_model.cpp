#include "home/home_banner_model.h"

#include "api/json_reading.h"

HomeBannerModel::HomeBannerModel(const nlohmann::json& element)
    : address(jsonMemberText(element, "address")),
      bannerUrl(jsonMemberText(element, "bannerUrl")),
      name(jsonMemberText(element, "name")),
      type(jsonMemberInt(element, "type")) {}
