#include "common/json_helpers.h"

nlohmann::json dictionary(const QString& fromJSONString) {
    const QByteArray bytes = fromJSONString.toUtf8();
    nlohmann::json parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(),
                                                  nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return nlohmann::json::object();
    }
    return parsed;
}

QString jsonString(const nlohmann::json& fromDictionary) {
    const std::string text =
        fromDictionary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromStdString(text);
}
