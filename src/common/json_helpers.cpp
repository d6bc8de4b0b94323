/*
 * Turns JSON text into nlohmann values and back, measuring the nesting before the library parses.
 * dictionary() goes through parseJson(), which calls jsonNestingDepth() first, so a new reader
 * keeps the depth limit by calling parseJson() too.
 */
#include "common/json_helpers.h"

int jsonNestingDepth(std::string_view text, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // With stopAbove at 256, the 257th open level returns 257 at once and the rest is
                // not scanned.
                if (deepest > stopAbove)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // Without this test, stray closers would hide later openers: "]][" must count 1, not
            // 0.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::json parseJson(std::string_view text, bool allowExceptions) {
    if (jsonNestingDepth(text) > kMaxJsonDepth) {
        if (!allowExceptions)
            return nlohmann::json(nlohmann::json::value_t::discarded);
        throw nlohmann::json::parse_error::create(
            101, 0, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels",
            static_cast<const nlohmann::json*>(nullptr));
    }
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, allowExceptions);
}

nlohmann::json dictionary(const QString& fromJSONString) {
    const QByteArray bytes = fromJSONString.toUtf8();
    // The view points into bytes, which must therefore live until the parse ends.
    nlohmann::json parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())),
                                      /*allowExceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return nlohmann::json::object();
    }
    return parsed;
}

QString jsonString(const nlohmann::json& fromDictionary) {
    // The replace handler matters because dump() by default throws on invalid UTF-8; the indent of
    // -1 keeps the text on one line.
    const std::string text =
        fromDictionary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromStdString(text);
}

QString textOf(const nlohmann::json& object, const char* key) {
    // find() is meant for objects, so other kinds of value leave here.
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}
