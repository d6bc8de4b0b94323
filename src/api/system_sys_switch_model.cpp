#include "api/system_sys_switch_model.h"

#include "api/json_reading.h"

SystemSysSwitchModel SystemSysSwitchModel::fromJson(const nlohmann::json& result) {
    return {jsonMemberInt(result, "gjModel"), jsonMemberInt(result, "huaweiOpen"),
            jsonMemberInt(result, "marketPage"), jsonMemberInt(result, "txtModel")};
}
