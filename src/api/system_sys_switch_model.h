#pragma once

#include "common/stored_model_json.h"

// The server's feature switches, stored as received.
struct SystemSysSwitchModel {
    int gjModel = 0; // 2: recognition-only mode uses the service's own recognition socket
    int huaweiOpen = 0;
    int marketPage = 0;
    int txtModel = 0;

    // Reads the "result" object of the feature-switch reply; missing members give 0.
    static SystemSysSwitchModel fromJson(const nlohmann::json& result);

    bool operator==(const SystemSysSwitchModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(SystemSysSwitchModel, gjModel, huaweiOpen, marketPage, txtModel)
