#pragma once

// The one JSON serializer for QString: text travels as UTF-8 JSON strings.
// Decoding anything but a JSON string fails with nlohmann::json::type_error.

#include <QString>
#include <nlohmann/json.hpp>

NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString> {
    static void to_json(json& j, const QString& text) { j = text.toStdString(); }
    static void from_json(const json& j, QString& text) {
        text = QString::fromStdString(j.get_ref<const std::string&>());
    }
};
NLOHMANN_JSON_NAMESPACE_END
