#pragma once

#include <nlohmann/json.hpp>

// The "result" member of a reply envelope; null when the reply has none.
inline nlohmann::json replyResult(const nlohmann::json& reply) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find("result");
    return it == reply.end() ? nlohmann::json() : *it;
}
