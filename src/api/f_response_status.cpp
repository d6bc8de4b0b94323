/*
 * Turns raw status numbers into the enum and JSON nodes into text, so that a flag sent as the
 * boolean true or as the text "true" compares the same.
 */
#include "api/f_response_status.h"

std::optional<FResponseStatus> fResponseStatusFromRawValue(int rawValue) {
    switch (rawValue) {
    case 0: return FResponseStatus::success;
    case 1: return FResponseStatus::unusual;
    case 3: return FResponseStatus::failure;
    default: return std::nullopt;
    }
}

QString jsonStringValue(const nlohmann::json& node) {
    switch (node.type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(node.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
        return node.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer:
        return QString::number(node.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(node.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        // Fifteen significant digits: 0.1 reads "0.1" and 987.0 reads "987", but from 1e15 on the
        // text turns to exponent form, "1e+15".
        return QString::number(node.get<double>(), 'g', 15);
    default:
        return QString();
    }
}

// A missing key, a null and an empty text all read alike here.
QString jsonStringValue(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return QString();
    const auto found = object.find(key);
    return found == object.end() ? QString() : jsonStringValue(*found);
}
