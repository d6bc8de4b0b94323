#include "history/session_row_text.h"

#include "common/json_helpers.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace session_row_text {

namespace {

constexpr size_t npos = std::string_view::npos;
const std::string kSentences = "models";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a number, true, false or null ends.
bool endsWord(char c) {
    return isSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
}

// A member as its text stands: the key with its quotes, and the value.
struct Member {
    std::string_view key;
    std::string_view value;
};

// Just past the quote that closes the string opening at `open`; npos when
// the text ends first.
size_t stringEnd(std::string_view text, size_t open) {
    for (size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return npos;
}

// The quote that opens the string closed by the quote at `close`; npos
// when it is not in the text or the text starts too late to tell. Inside
// a string every quote is escaped, so the opening one is the first quote
// before `close` that an even number of backslashes precede.
size_t stringStart(std::string_view text, size_t close) {
    size_t at = close;
    while (at > 0) {
        at = text.rfind('"', at - 1);
        if (at == npos || at == 0)
            return npos; // at 0, a backslash before the text could escape it
        size_t backslashes = 0;
        while (backslashes < at && text[at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes == at)
            return npos; // the backslashes run to the text's start
        if (backslashes % 2 == 0)
            return at;
    }
    return npos;
}

// The head's members up to its first list or object, whose key it gives.
// None when the head is not the start of an object or ends before one.
std::optional<std::string_view> membersBeforeFirstContainer(std::string_view head, std::vector<Member>& members,
                                                            bool& containerIsList) {
    size_t at = 0;
    const auto skipSpace = [&] {
        while (at < head.size() && isSpace(head[at]))
            ++at;
    };
    skipSpace();
    if (at >= head.size() || head[at] != '{')
        return std::nullopt;
    ++at;
    for (;;) {
        skipSpace();
        if (at >= head.size() || head[at] != '"')
            return std::nullopt;
        const size_t keyEnd = stringEnd(head, at);
        if (keyEnd == npos)
            return std::nullopt;
        const std::string_view key = head.substr(at, keyEnd - at);
        at = keyEnd;
        skipSpace();
        if (at >= head.size() || head[at] != ':')
            return std::nullopt;
        ++at;
        skipSpace();
        if (at >= head.size())
            return std::nullopt;
        const char first = head[at];
        if (first == '[' || first == '{') {
            containerIsList = first == '[';
            return key;
        }
        size_t valueEnd = at;
        if (first == '"') {
            valueEnd = stringEnd(head, at);
            if (valueEnd == npos)
                return std::nullopt;
        } else {
            while (valueEnd < head.size() && !endsWord(head[valueEnd]))
                ++valueEnd;
            if (valueEnd >= head.size())
                return std::nullopt; // the word may go on past the head
        }
        members.push_back({key, head.substr(at, valueEnd - at)});
        at = valueEnd;
        skipSpace();
        if (at >= head.size() || head[at] != ',')
            return std::nullopt; // the object ends with no list in it, or is not JSON
        ++at;
    }
}

// The tail's members back from the object's end to its last list or
// object, last first; what the tail shows when it starts before that.
// False when the tail is not the end of an object, or the object ends
// with no list or object in it.
bool membersAfterLastContainer(std::string_view tail, std::vector<Member>& members) {
    size_t at = tail.size(); // scanning backwards: the text before `at` is still to read
    const auto skipSpace = [&] {
        while (at > 0 && isSpace(tail[at - 1]))
            --at;
    };
    skipSpace();
    if (at == 0 || tail[at - 1] != '}')
        return false;
    --at;
    for (;;) {
        skipSpace();
        if (at == 0)
            return true;
        const char last = tail[at - 1];
        if (last == ']' || last == '}')
            return true;
        size_t valueStart = at;
        if (last == '"') {
            valueStart = stringStart(tail, at - 1);
            if (valueStart == npos)
                return true;
        } else {
            while (valueStart > 0 && !endsWord(tail[valueStart - 1]))
                --valueStart;
            if (valueStart == 0 || valueStart == at)
                return valueStart == 0; // the word may start before the tail
        }
        const std::string_view value = tail.substr(valueStart, at - valueStart);
        at = valueStart;
        skipSpace();
        if (at == 0)
            return true;
        if (tail[at - 1] != ':')
            return false;
        --at;
        skipSpace();
        if (at == 0)
            return true;
        if (tail[at - 1] != '"')
            return false;
        const size_t keyStart = stringStart(tail, at - 1);
        if (keyStart == npos)
            return true;
        members.push_back({tail.substr(keyStart, at - keyStart), value});
        at = keyStart;
        skipSpace();
        if (at == 0)
            return true;
        if (tail[at - 1] != ',')
            return false; // the object's start: no list in it, or not JSON
        --at;
    }
}

// A session without sentences from an object whose "models" was a list.
std::optional<VtHistoryListModel> decodeRow(json& object) {
    object[kSentences] = json::array();
    try {
        return object.get<VtHistoryListModel>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<VtHistoryListModel> fromEnds(std::string_view head, std::string_view tail) {
    std::vector<Member> front;
    bool isList = false;
    const auto firstContainer = membersBeforeFirstContainer(head, front, isList);
    if (!firstContainer || !isList || json::parse(*firstContainer, nullptr, false) != kSentences)
        return std::nullopt;
    std::vector<Member> back;
    if (!membersAfterLastContainer(tail, back))
        return std::nullopt;
    json object = json::object();
    // In the text's order, so that of two equal keys the later one counts,
    // as in a whole read.
    const auto add = [&object](const Member& member) {
        json key = json::parse(member.key, nullptr, false);
        json value = json::parse(member.value, nullptr, false);
        if (!key.is_string() || value.is_discarded() || key == kSentences)
            return false;
        object[key.get<std::string>()] = std::move(value);
        return true;
    };
    for (const Member& member : front)
        if (!add(member))
            return std::nullopt;
    for (auto member = back.rbegin(); member != back.rend(); ++member)
        if (!add(*member))
            return std::nullopt;
    return decodeRow(object);
}

std::optional<VtHistoryListModel> fromWholeText(std::string_view text) {
    json object = parseJson(text, false);
    if (!object.is_object())
        return std::nullopt;
    const auto sentences = object.find(kSentences);
    if (sentences == object.end() || !sentences->is_array())
        return std::nullopt;
    return decodeRow(object);
}

}  // namespace session_row_text
