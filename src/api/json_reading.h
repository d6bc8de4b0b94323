#pragma once

#include "common/qstring_json.h"

#include <QString>

// Lenient readers of one member of a server reply object. A missing member, or
// one of an unusable type, gives "" or 0; a number where text is expected gives
// its decimal text, and a numeric text where a number is expected its number.
QString jsonMemberText(const nlohmann::json& object, const char* member);
int jsonMemberInt(const nlohmann::json& object, const char* member);
// A member read as a boolean: true, a non-zero number, or the texts "true",
// "yes" and "1" (any case); anything else is false.
bool jsonMemberBool(const nlohmann::json& object, const char* member);
