#include "history/session_row_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// The plain reading: the whole text parsed as one tree; a row when it is an
// object whose "models" is a list and whose other members decode.
std::optional<VtHistoryListModel> reference(const std::string& text) {
    json object = json::parse(text, nullptr, false);
    if (!object.is_object() || !object.contains("models") || !object["models"].is_array()) return std::nullopt;
    object["models"] = json::array();
    try {
        return object.get<VtHistoryListModel>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

VtHistoryListModel sessionWithSentences(int sentences) {
    VtHistoryListModel session;
    session.timeStr = 1765533600.25;
    session.title = QStringLiteral("同声传译");
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = QStringLiteral("1765533600");
    session.index = 3;
    session.type = 22;
    for (int i = 0; i < sentences; ++i) {
        VtTranslationHistoryDetailsModel line;
        line.time = QStringLiteral("2026-12-12 10:00:01");
        line.sourceText = QStringLiteral("第%1句 \"引号\" ],\"title\":\"假的\"}").arg(i);
        session.models.push_back(line);
    }
    return session;
}

// A session as every writer stores it (keys in order, "models" among them)
// reads from ends of the size the saved list hands over, and as the whole
// reading gives it; an object that is not a session reads from no ends.
TEST(SessionRowText, ASessionAsWritersStoreItReadsFromItsEnds) {
    const std::string text = json(sessionWithSentences(200)).dump();
    VtHistoryListModel expected = sessionWithSentences(0);
    for (const size_t ends : {size_t(128), size_t(1024)}) {
        const auto row = session_row_text::fromEnds(std::string_view(text).substr(0, ends),
                                                    std::string_view(text).substr(text.size() - ends));
        ASSERT_TRUE(row) << ends;
        EXPECT_EQ(*row, expected);
    }
    EXPECT_EQ(session_row_text::fromWholeText(text), expected);

    struct Case {
        const char* what;
        std::string text;
    };
    json noList = json(sessionWithSentences(2));
    noList["models"] = json::object();
    json noTitle = json(sessionWithSentences(2));
    noTitle.erase("title");
    const std::vector<Case> notRows = {
        {"a list", "[1,2,3]"},
        {"models not a list", noList.dump()},
        {"a member missing", noTitle.dump()},
        {"text", "not json at all"},
    };
    for (const Case& one : notRows) {
        SCOPED_TRACE(one.what);
        EXPECT_FALSE(session_row_text::fromEnds(one.text, one.text));
        EXPECT_FALSE(session_row_text::fromWholeText(one.text));
    }
}

// Where a key repeats, the ends cannot say which of its values the whole
// text reads, nor, of a later "models", whether it is a session: the whole
// text says, as it does when the session is opened.
TEST(SessionRowText, AKeyThatRepeatsIsReadFromTheWholeText) {
    const std::string sentences = json(sessionWithSentences(200))["models"].dump();
    struct Case {
        const char* what;
        const char* before; // the members before the sentences
        const char* after;  // and after them
    };
    const std::vector<Case> cases = {
        {"a title before the sentences and another between later lists",
         R"("fileName":"1765533600","index":3,"title":"前",)",
         R"(,"extra":[1],"title":"后","more":[2],"time":"2026-12-12 10:00:00","timeStr":1765533600.25,"type":22)"},
        {"a later models that is no list",
         R"("fileName":"1765533600","index":3,"time":"2026-12-12 10:00:00","timeStr":1765533600.25,"title":"同声传译","type":22,)",
         R"(,"models":{"not":"sentences"})"},
        {"a later models list after another list",
         R"("fileName":"1765533600","index":3,"time":"2026-12-12 10:00:00","timeStr":1765533600.25,"title":"同声传译","type":22,)",
         R"(,"extra":[1],"models":[])"},
        {"a title twice before the sentences",
         R"("fileName":"1765533600","index":3,"title":"前","time":"2026-12-12 10:00:00","timeStr":1765533600.25,"title":"后","type":22,)",
         ""},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        const std::string text = std::string("{") + one.before + "\"models\":" + sentences + one.after + "}";
        ASSERT_TRUE(json::accept(text));
        const auto whole = session_row_text::fromWholeText(text);
        EXPECT_EQ(whole, reference(text));
        const auto row = session_row_text::fromEnds(std::string_view(text).substr(0, 1024),
                                                    std::string_view(text).substr(text.size() - 1024));
        EXPECT_FALSE(row) << "read from the ends as " << (row ? row->title.toStdString() : std::string());
    }
}

// ---- random texts against the plain reading ---------------------------------

std::string randomText(std::mt19937& random) {
    static const std::vector<std::string> bits = {"a", "同", "\"", "\\", "]", "}", "[", "{", ",", ":", " ",
                                                  "\n", "\\\"", "models", "title", "\"title\":", "𝄞", "0"};
    std::string text;
    const int length = int(random() % 12);
    for (int i = 0; i < length; ++i) text += bits[random() % bits.size()];
    return text;
}

json randomValue(std::mt19937& random, int depth) {
    switch (random() % (depth > 3 ? 5 : 7)) {
    case 0: return randomText(random);
    case 1: return int(random() % 2000) - 1000;
    case 2: return double(random() % 100000) / 16.0;
    case 3: return random() % 2 == 0;
    case 4: return nullptr;
    case 5: {
        json list = json::array();
        for (int i = int(random() % 4); i > 0; --i) list.push_back(randomValue(random, depth + 1));
        return list;
    }
    default: {
        json object = json::object();
        for (int i = int(random() % 4); i > 0; --i) object[randomText(random)] = randomValue(random, depth + 1);
        return object;
    }
    }
}

// Spaces JSON allows between tokens, now and then.
std::string space(std::mt19937& random) {
    static const char* const spaces[] = {"", "", "", " ", "\n  ", "\t"};
    return spaces[random() % 6];
}

// A session's text and where each member's value lies in it.
struct SessionText {
    std::string text;
    std::vector<std::pair<size_t, size_t>> values; // [start, end) of each member's value
    bool repeatsAKey = false;
};

// A session object with its members in a random order, now and then with a
// member of the wrong type or missing, "models" not a list, members a row
// does not show (lists and objects among them, before and after "models"),
// or a key twice ("models" among them, a list or not).
SessionText randomSessionText(std::mt19937& random) {
    std::vector<std::pair<std::string, json>> members = {
        {"timeStr", double(random() % 100000) / 8.0},
        {"title", randomText(random)},
        {"time", randomText(random)},
        {"fileName", randomText(random)},
        {"index", int(random() % 100)},
        {"type", int(random() % 30)},
    };
    json sentences = json::array();
    for (int i = int(random() % 6); i > 0; --i) sentences.push_back(randomValue(random, 1));
    members.emplace_back("models", random() % 10 == 0 ? randomValue(random, 1) : sentences);
    for (int i = int(random() % 4); i > 0; --i)
        members.emplace_back("extra" + std::to_string(i),
                             random() % 2 ? randomValue(random, 1) : json::array({randomValue(random, 2)}));
    switch (random() % 8) {
    case 0:
        members.erase(members.begin() + long(random() % members.size()));
        break;
    case 1:
        members[random() % 6].second = randomValue(random, 1);
        break;
    default:
        break;
    }
    SessionText session;
    // A key again, with a value of its kind or of any.
    for (int i = random() % 3 == 0 ? int(random() % 3) + 1 : 0; i > 0; --i) {
        const auto& [key, value] = members[random() % members.size()];
        json again = random() % 2 ? randomValue(random, 1) : value;
        if (key == "title" || key == "time") again = randomText(random);
        if (key == "models" && random() % 2) again = json::array({randomValue(random, 2)});
        members.emplace_back(key, std::move(again));
        session.repeatsAKey = true;
    }
    std::shuffle(members.begin(), members.end(), random);
    std::string& text = session.text;
    text = space(random) + "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += space(random) + ",";
        text += space(random) + json(members[i].first).dump() + space(random) + ":" + space(random);
        const size_t start = text.size();
        text += members[i].second.dump();
        session.values.emplace_back(start, text.size());
    }
    text += space(random) + "}" + space(random);
    return session;
}

// The one case the ends cannot tell from a writer's text: the head ends
// inside one member's list and the tail starts inside another's, so that
// the members between them are not seen at all.
bool endsHideMembersBetweenLists(const SessionText& session, size_t head, size_t tail) {
    const size_t tailStart = session.text.size() - tail;
    if (head >= tailStart) return false;
    // The member whose list has its opening bracket before `at` and its
    // closing one at or after it.
    const auto listAround = [&](size_t at) -> std::optional<size_t> {
        for (size_t i = 0; i < session.values.size(); ++i) {
            const auto [start, end] = session.values[i];
            if (start < at && at < end && session.text[start] == '[') return i;
        }
        return std::nullopt;
    };
    const auto headList = listAround(head);
    const auto tailList = listAround(tailStart);
    return headList && tailList && *headList != *tailList;
}

// Whatever the ends are cut from a session's text, a row read from them is
// the one the whole text gives; where they cannot tell, the whole text says.
// What lies between the ends is not seen: where the head ends inside one
// list and the tail starts inside another, a key written twice, once
// between them, could change the row unseen; only there is a text that
// repeats a key not held to it (a writer writes each key once, and its one
// long list is the sentences). Fixed seeds, then a fresh one.
TEST(SessionRowText, ARowReadFromAnyEndsIsTheOneTheWholeTextGives) {
    // 2, 3 and 6 each catch, every time, the reader that takes any list the
    // head ends in, the one that reads the tail only back to its last list
    // (or accepts a tail that starts among the members), and the one that
    // takes a tail that starts in an object for one that starts in the list.
    std::vector<unsigned> seeds = {2, 3, 6};
    const char* seedText = std::getenv("TOLKARO_TEST_SEED");
    const unsigned fresh = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::printf("fresh seed %u (replay with TOLKARO_TEST_SEED)\n", fresh);
    seeds.push_back(fresh);
    if (seedText) seeds = {fresh};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
        std::mt19937 random(seed);
        int readFromEnds = 0;
        for (int round = 0; round < 4000; ++round) {
            const SessionText session = randomSessionText(random);
            const std::string& text = session.text;
            const auto expected = reference(text);
            ASSERT_EQ(session_row_text::fromWholeText(text), expected) << text;
            for (int cut = 0; cut < 8; ++cut) {
                const size_t head = random() % (text.size() + 1);
                const size_t tail = random() % (text.size() - head + 1);
                const auto row = session_row_text::fromEnds(std::string_view(text).substr(0, head),
                                                            std::string_view(text).substr(text.size() - tail));
                if (!row) continue;
                ++readFromEnds;
                if (session.repeatsAKey && endsHideMembersBetweenLists(session, head, tail)) continue;
                ASSERT_EQ(row, expected) << "head " << head << ", tail " << tail << " of\n"
                                         << text << "\nread from the ends: title " << row->title.toStdString()
                                         << "; the whole text: "
                                         << (expected ? "title " + expected->title.toStdString() : "no row");
            }
        }
        EXPECT_GT(readFromEnds, 0) << "no ends were ever enough";
    }
}

}  // namespace
