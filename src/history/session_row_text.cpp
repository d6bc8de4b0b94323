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

// Just past the bracket that closes the list or object opening at `open`;
// npos when the text ends first. Brackets are not matched by kind: a text
// whose are not is no JSON, and its member does not decode.
size_t containerEnd(std::string_view text, size_t open) {
    int depth = 0;
    for (size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            const size_t end = stringEnd(text, at);
            if (end == npos)
                return npos;
            at = end - 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return at + 1;
        }
    }
    return npos;
}

// The bracket that opens the list or object closed at `close`; npos when
// the text starts first, or too late to tell.
size_t containerStart(std::string_view text, size_t close) {
    int depth = 0;
    for (size_t at = close + 1; at-- > 0;) {
        const char c = text[at];
        if (c == '"') {
            const size_t start = stringStart(text, at);
            if (start == npos)
                return npos;
            at = start;
        } else if (c == ']' || c == '}') {
            ++depth;
        } else if ((c == '[' || c == '{') && --depth == 0) {
            return at;
        }
    }
    return npos;
}

// The head's members up to the list or object that does not close within
// it, whose key it gives; members that close within it are among the
// members. None when the head is not the start of an object or ends before
// such a list or object.
std::optional<std::string_view> membersBeforeOpenContainer(std::string_view head, std::vector<Member>& members,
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
        size_t valueEnd = at;
        if (first == '[' || first == '{') {
            valueEnd = containerEnd(head, at);
            if (valueEnd == npos) {
                containerIsList = first == '[';
                return key;
            }
        } else if (first == '"') {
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
            return std::nullopt; // the object ends within the head, or is not JSON
        ++at;
    }
}

// The tail's members back from the object's end to the list or object that
// does not open within it, last first; members that open within it are
// among the members. False when the tail is not the end of an object, or
// does not start inside such a list or object: a tail that starts among
// the object's members cannot tell what is before it.
bool membersAfterOpenContainer(std::string_view tail, std::vector<Member>& members, bool& containerIsList) {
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
            return false;
        const char last = tail[at - 1];
        size_t valueStart = at;
        if (last == ']' || last == '}') {
            valueStart = containerStart(tail, at - 1);
            if (valueStart == npos) {
                containerIsList = last == ']';
                return true;
            }
        } else if (last == '"') {
            valueStart = stringStart(tail, at - 1);
            if (valueStart == npos)
                return false;
        } else {
            while (valueStart > 0 && !endsWord(tail[valueStart - 1]))
                --valueStart;
            if (valueStart == 0 || valueStart == at)
                return false; // the word may start before the tail, or no value is here
        }
        const std::string_view value = tail.substr(valueStart, at - valueStart);
        at = valueStart;
        skipSpace();
        if (at == 0 || tail[at - 1] != ':')
            return false;
        --at;
        skipSpace();
        if (at == 0 || tail[at - 1] != '"')
            return false;
        const size_t keyStart = stringStart(tail, at - 1);
        if (keyStart == npos)
            return false;
        members.push_back({tail.substr(keyStart, at - keyStart), value});
        at = keyStart;
        skipSpace();
        if (at == 0 || tail[at - 1] != ',')
            return false; // the object's start within the tail, or not JSON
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
    bool headOpenIsList = false;
    const auto open = membersBeforeOpenContainer(head, front, headOpenIsList);
    if (!open || !headOpenIsList || json::parse(*open, nullptr, false) != kSentences)
        return std::nullopt;
    std::vector<Member> back;
    bool tailOpenIsList = false;
    if (!membersAfterOpenContainer(tail, back, tailOpenIsList) || !tailOpenIsList)
        return std::nullopt;
    json object = json::object();
    // Each key once, "models" only as the list the ends are cut from: a key
    // that repeats (a later "models" among them) is no text a writer makes,
    // and the whole text says which of its values counts.
    const auto add = [&object](const Member& member) {
        json key = json::parse(member.key, nullptr, false);
        json value = json::parse(member.value, nullptr, false);
        if (!key.is_string() || value.is_discarded() || key == kSentences || object.contains(key.get<std::string>()))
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
