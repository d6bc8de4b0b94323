#include "store/carry_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

using nlohmann::json;

std::vector<std::string> prefs::entriesAfter(std::string_view document, size_t from) {
    const std::string_view text = document.substr(std::min(from, document.size()));
    enum class Next { valueOrOpen, value, colon, key, commaOrOpen };
    struct Level {
        bool object;
        Next next;
        std::vector<std::string> keys; // read back: last first
        std::optional<std::string> key; // read, its comma not yet
    };
    std::vector<Level> levels;
    size_t at = text.size();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isWord = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
               c == '.';
    };
    // A value read whole at the current level.
    const auto valueDone = [&] {
        Level& level = levels.back();
        level.next = level.object ? Next::colon : Next::commaOrOpen;
    };
    bool root = true; // nothing but the root's end read yet
    while (at > 0) {
        const char c = text[at - 1];
        if (isSpace(c)) {
            --at;
            continue;
        }
        if (root) {
            if (c != '}')
                break;
            levels.push_back({true, Next::valueOrOpen, {}, {}});
            root = false;
            --at;
            continue;
        }
        if (levels.empty())
            break; // the root's start: nothing is damaged
        Level& level = levels.back();
        if (c == '}' || c == ']') {
            if (level.next != Next::value && level.next != Next::valueOrOpen)
                break;
            levels.push_back({c == '}', Next::valueOrOpen, {}, {}});
            --at;
        } else if (c == '{' || c == '[') {
            if ((c == '{') != level.object || (level.next != Next::valueOrOpen && level.next != Next::commaOrOpen))
                break;
            levels.pop_back();
            if (levels.empty())
                break;
            valueDone();
            --at;
        } else if (c == ',') {
            if (level.next != Next::commaOrOpen)
                break;
            if (level.key)
                level.keys.push_back(*std::exchange(level.key, std::nullopt));
            level.next = Next::value;
            --at;
        } else if (c == ':') {
            if (level.next != Next::colon)
                break;
            level.next = Next::key;
            --at;
        } else if (c == '"') {
            // The quote that opens it: the first one before that an even
            // number of backslashes precede, all within the text.
            size_t open = at - 1;
            bool found = false;
            while (open > 0) {
                open = text.rfind('"', open - 1);
                if (open == std::string_view::npos)
                    break;
                size_t backslashes = 0;
                while (backslashes < open && text[open - 1 - backslashes] == '\\')
                    ++backslashes;
                if (backslashes == open)
                    break; // they run to the damage: cannot tell
                if (backslashes % 2 == 0) {
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
            const json string = json::parse(text.substr(open, at - open), nullptr, false);
            if (!string.is_string())
                break;
            if (level.next == Next::key) {
                level.key = string.get<std::string>();
                level.next = Next::commaOrOpen;
            } else if (level.next == Next::value || level.next == Next::valueOrOpen) {
                valueDone();
            } else {
                break;
            }
            at = open;
        } else if (isWord(c)) {
            size_t start = at - 1;
            while (start > 0 && isWord(text[start - 1]))
                --start;
            if (start == 0 || (level.next != Next::value && level.next != Next::valueOrOpen) ||
                json::parse(text.substr(start, at - start), nullptr, false).is_discarded())
                break; // a word the damage may have cut, or no JSON word
            valueDone();
            at = start;
        } else {
            break;
        }
    }
    if (levels.size() < 2 || !levels[1].object)
        return {};
    std::vector<std::string> keys(levels[1].keys.rbegin(), levels[1].keys.rend());
    return keys;
}
