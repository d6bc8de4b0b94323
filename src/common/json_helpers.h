#pragma once

// Moving JSON between text and dictionaries (nlohmann::json objects).

#include <QString>
#include <nlohmann/json.hpp>

#include <string_view>

// How deep arrays and objects may nest in JSON this program reads: stored
// preferences and history rows, server replies, socket messages. Nothing the
// service or this program writes comes near it; a deeper text is refused
// before it is parsed, so that it can neither build a tree that costs
// gigabytes nor overflow the stack when it is written out again (writing
// recurses once per level).
inline constexpr int kMaxJsonDepth = 256;

// The deepest nesting of arrays and objects in `text`, counted without
// parsing (brackets inside strings do not count); counting stops at
// `stopAbove` + 1. Malformed text is counted as far as it goes.
int jsonNestingDepth(std::string_view text, int stopAbove = kMaxJsonDepth);

// Parses `text` as nlohmann::json::parse does, but refuses text nested deeper
// than kMaxJsonDepth: with exceptions allowed it throws
// nlohmann::json::parse_error (as for any malformed text), otherwise it
// returns a discarded value.
nlohmann::json parseJson(std::string_view text, bool allowExceptions = true);

// The JSON object held by the text. Text that is not JSON, is nested too
// deep, or whose top level is not an object, gives an empty object, so
// callers can always read keys.
nlohmann::json dictionary(const QString& fromJSONString);

// The dictionary as compact JSON text (no spaces or line breaks). Text values
// that are not valid UTF-8 are written with replacement characters.
QString jsonString(const nlohmann::json& fromDictionary);

// The text under `key` of an object; empty when it is not an object, or the
// value is missing or not a text.
QString textOf(const nlohmann::json& object, const char* key);
