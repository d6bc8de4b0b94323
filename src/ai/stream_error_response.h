#pragma once

#include <QString>

#include <optional>

// The JSON error reply of the chat stream, read strictly: "isSucceed" must be
// a JSON boolean and "message" a string; "result" a string or null and
// "local" an integer or null when present. Other keys are ignored.
struct StreamErrorResponse {
    std::optional<QString> result;
    bool isSucceed = false;
    QString message;
    std::optional<int> local;

    // None when `text` is not such an object.
    static std::optional<StreamErrorResponse> decode(const QString& text);
};
