#pragma once

// Moving JSON between text and dictionaries (nlohmann::json objects).

#include <QString>
#include <nlohmann/json.hpp>

// The JSON object held by the text. Text that is not JSON, or whose top level
// is not an object, gives an empty object, so callers can always read keys.
nlohmann::json dictionary(const QString& fromJSONString);

// The dictionary as compact JSON text (no spaces or line breaks). Text values
// that are not valid UTF-8 are written with replacement characters.
QString jsonString(const nlohmann::json& fromDictionary);
