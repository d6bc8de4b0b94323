#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// Outcome of a call to the service. The raw values are part of the interface;
// there is deliberately no 2.
enum class FResponseStatus {
    success = 0,  // the reply is JSON and its "isSucceed" reads "true"
    unusual = 1,  // the reply is JSON but the server refused (its "message" is passed on)
    failure = 3,  // no usable reply: transport error, HTTP failure without JSON, not JSON
};

// The status with this raw value; none for 2, negatives and values above 3.
std::optional<FResponseStatus> fResponseStatusFromRawValue(int rawValue);

// Completion of a call: the status, the parsed reply (none without a usable
// reply) and the server's message or the error's description.
using FCompletion =
    std::function<void(FResponseStatus, std::optional<nlohmann::json>, std::optional<QString>)>;

// The "string value" of a JSON node as the envelope rules read it: a text
// unchanged, a number in decimal, a boolean as "true"/"false", anything else
// (null, array, object) as the empty text.
QString jsonStringValue(const nlohmann::json& node);
// The string value of `object[key]`; the empty text when `object` is not an
// object or has no such key.
QString jsonStringValue(const nlohmann::json& object, const char* key);
