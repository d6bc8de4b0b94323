#include "shell/contact_service_model.h"

#include <nlohmann/json.hpp>

#include "api/json_reading.h"

namespace {

bool memberBool(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) return false;
    auto it = object.find(member);
    if (it == object.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) {
        const QString text = QString::fromStdString(it->get<std::string>()).trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
    }
    return false;
}

}  // namespace

ContactServiceModel ContactServiceModel::fromJson(const nlohmann::json& json) {
    ContactServiceModel model;
    model.chatType = jsonMemberInt(json, "chatType");
    model.icon = jsonMemberText(json, "icon");
    model.id = jsonMemberInt(json, "id");
    model.isPic = memberBool(json, "isPic");
    model.title = jsonMemberText(json, "title");
    model.type = jsonMemberInt(json, "type");
    model.value = jsonMemberText(json, "value");
    return model;
}
