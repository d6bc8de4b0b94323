/*
 * Turns the text of a socket message into typed optional values. The text is parsed once at the
 * top, and readers then walk the resulting tree by pointer, nested ones carrying a longer path for
 * error texts. Failures travel as SocketMessageError up to readSocketMessage, which turns them
 * into a false result and a reason.
 */
#include "voice/socket_message_reader.h"

#include "common/json_helpers.h"

SocketMessageReader::SocketMessageReader(const nlohmann::json& object, std::string path)
    : m_object(&object), m_path(std::move(path)) {}

nlohmann::json SocketMessageReader::parseObject(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // With exceptions off, bad JSON comes back as a discarded value, so the failure can be
    // rethrown as SocketMessageError.
    nlohmann::json value = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    if (value.is_discarded()) throw SocketMessageError("message is not JSON");
    if (!value.is_object()) throw SocketMessageError("message is not a JSON object");
    return value;
}

const nlohmann::json* SocketMessageReader::member(const char* key) const {
    auto it = m_object->find(key);
    if (it == m_object->end() || it->is_null()) return nullptr;
    return &*it;
}

void SocketMessageReader::wrongType(const char* key, const char* expected) const {
    // With path "payload" and key "index" the error names "payload.index"; at the top level it
    // names the key alone.
    std::string where = m_path.empty() ? std::string(key) : m_path + "." + key;
    throw SocketMessageError(where + ": expected " + expected);
}

std::optional<QString> SocketMessageReader::text(const char* key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a text");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<long long> SocketMessageReader::integer(const char* key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    // Non-negative integers are parsed as unsigned, so they are tested first: 9223372036854775808
    // would turn negative in the cast and is refused instead.
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->get<unsigned long long>();
        if (unsignedValue > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            wrongType(key, "an integer in range");
        return static_cast<long long>(unsignedValue);
    }
    if (!value->is_number_integer()) wrongType(key, "an integer");
    return value->get<long long>();
}

std::optional<double> SocketMessageReader::number(const char* key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    // Integers pass too, so 3 reads as 3.0.
    if (!value->is_number()) wrongType(key, "a number");
    return value->get<double>();
}

std::optional<bool> SocketMessageReader::boolean(const char* key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "a Boolean");
    return value->get<bool>();
}

std::optional<SocketMessageReader> SocketMessageReader::object(const char* key) const {
    const auto* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_object()) wrongType(key, "an object");
    // The nested reader points into the same JSON tree, so it must not outlive the root value.
    return SocketMessageReader(*value, m_path.empty() ? std::string(key) : m_path + "." + key);
}

QString compactJsonText(const nlohmann::json& value) {
    // Invalid UTF-8 inside a string becomes a replacement character; the default handler would
    // throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool readSocketMessage(const QString& text, QString* error, const std::function<void(const SocketMessageReader&)>& read) {
    try {
        // Must stay alive while `read` runs, since readers hold only pointers into it.
        const nlohmann::json json = SocketMessageReader::parseObject(text);
        read(SocketMessageReader(json, {}));
        return true;
    } catch (const SocketMessageError& failure) {
        // Other exception types thrown by `read` pass through to the caller.
        if (error) *error = QString::fromStdString(failure.what());
        return false;
    }
}
