#include "ai/stream_error_response.h"

#include "common/json_helpers.h"

#include <nlohmann/json.hpp>

std::optional<StreamErrorResponse> StreamErrorResponse::decode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const nlohmann::json json = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    StreamErrorResponse response;
    const auto isSucceed = json.find("isSucceed");
    if (isSucceed == json.end() || !isSucceed->is_boolean()) return std::nullopt;
    response.isSucceed = isSucceed->get<bool>();
    const auto message = json.find("message");
    if (message == json.end() || !message->is_string()) return std::nullopt;
    response.message = QString::fromStdString(message->get<std::string>());
    if (const auto result = json.find("result"); result != json.end() && !result->is_null()) {
        if (!result->is_string()) return std::nullopt;
        response.result = QString::fromStdString(result->get<std::string>());
    }
    if (const auto local = json.find("local"); local != json.end() && !local->is_null()) {
        if (!local->is_number_integer()) return std::nullopt;
        const auto value = local->get<std::int64_t>();
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
        response.local = int(value);
    }
    return response;
}
