#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

// The reason a socket message could not be read, naming the member at fault
// (e.g. "payload.index: expected an integer").
class SocketMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the members of one JSON object of a socket message. A missing member
// (or JSON null) reads as no value; a member of the wrong type throws
// SocketMessageError with the member's path, so that a malformed message ends
// in one clear failure rather than in a half-filled model.
class SocketMessageReader {
public:
    SocketMessageReader(const nlohmann::json& object, std::string path);

    // Parses a whole message text; throws SocketMessageError when it is not
    // JSON or not a JSON object.
    static nlohmann::json parseObject(const QString& text);

    std::optional<QString> text(const char* key) const;
    std::optional<long long> integer(const char* key) const;
    std::optional<double> number(const char* key) const;
    std::optional<bool> boolean(const char* key) const;
    // A nested object, or no value when the member is missing.
    std::optional<SocketMessageReader> object(const char* key) const;

    const std::string& path() const { return m_path; }

private:
    const nlohmann::json* member(const char* key) const;
    [[noreturn]] void wrongType(const char* key, const char* expected) const;

    const nlohmann::json* m_object;
    std::string m_path;
};

// Parses `text` as a JSON object and hands its reader to `read`. False, with
// the reason in `error`, when the text is not a JSON object or `read` met a
// member of the wrong type.
bool readSocketMessage(const QString& text, QString* error, const std::function<void(const SocketMessageReader&)>& read);

// The text of a JSON value written without formatting, as UTF-8.
QString compactJsonText(const nlohmann::json& value);
