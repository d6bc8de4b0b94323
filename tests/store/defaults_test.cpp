#include "defaults_fixture.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/preference_keys.h"
#include "api/translate_setting_model.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// Stands in for the history store's saved-session element.
struct SessionRecord {
    QString title;
    int count = 0;
    bool operator==(const SessionRecord&) const = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SessionRecord, title, count)

struct Profile {
    QString userId;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Profile, userId)

void signIn(const QString& userId) { Defaults::shared().set(DefaultsKeys::userInfo<Profile>(), Profile{userId}); }
void signOut() { Defaults::shared().set(DefaultsKeys::userInfo<Profile>(), std::optional<Profile>()); }

// Every row the store's database holds, as text: what a read-only look at
// the file finds, whatever the log and the checkpoints did.
std::string storedRows(const QString& path) {
    Defaults::shared().waitForWrites();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    std::string rows;
    for (const char* table : {"entries", "elements", "pieces", "kept"}) {
        SQLite::Statement query(db, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
        while (query.executeStep()) {
            rows += table;
            for (int i = 0; i < query.getColumnCount(); ++i)
                rows += "|" + query.getColumn(i).getString();
            rows += "\n";
        }
    }
    return rows;
}

// Counts the element texts read (each run of the statement that reads an
// element's pieces) on every connection opened while it lives, the store's
// own included: the work a read does, whatever the machine's speed.
class ElementTextReads {
public:
    ElementTextReads() { sqlite3_auto_extension(entryPoint()); }
    ~ElementTextReads() { sqlite3_cancel_auto_extension(entryPoint()); }
    int64_t count() const { return counter().load(); }
    void reset() { counter() = 0; }

private:
    static std::atomic<int64_t>& counter() {
        static std::atomic<int64_t> reads{0};
        return reads;
    }
    static int watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void*, void*, void* sql) {
                if (std::strstr(static_cast<const char*>(sql), "text FROM pieces WHERE key >="))
                    ++counter();
                return 0;
            },
            nullptr);
        return SQLITE_OK;
    }
    static void (*entryPoint())() { return reinterpret_cast<void (*)()>(&watch); }
};

// A replayable random seed: TOLKARO_TEST_SEED, or a new one.
unsigned testSeed() {
    const char* text = std::getenv("TOLKARO_TEST_SEED");
    return text ? unsigned(std::strtoul(text, nullptr, 10)) : std::random_device{}();
}

} // namespace

TEST_F(DefaultsFixture, AbsentEntriesReadAsTheirDefaults) {
    EXPECT_TRUE(defaults().get(DefaultsKeys::secretList()).empty());
    EXPECT_TRUE(defaults().get(Defaults::historysKey<SessionRecord>()).empty());
    EXPECT_TRUE(defaults().get(Defaults::imageHistorysKey()).empty());
    EXPECT_TRUE(defaults().get(DefaultsKeys::aiChatFlag()));
    EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 0);
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterViewAudioType()), 1);
    EXPECT_FALSE(defaults().get(DefaultsKeys::hostChannelSeletctType()));
    EXPECT_FALSE(defaults().get(Defaults::translateSettingKey()));
    EXPECT_FALSE(defaults().get(Defaults::docmentHistorysKey()));
    EXPECT_FALSE(defaults().string(QStringLiteral("login_token")));

    const MeetingSettingsModel meeting = defaults().get(DefaultsKeys::meetingSettings());
    EXPECT_EQ(meeting.layout, MeetingSubtitleLayout::horizontal);
    EXPECT_EQ(meeting.backgroundColor, "#1D1E1F");
    for (const auto& party : {meeting.mine, meeting.other}) {
        EXPECT_EQ(party.speakerName, "");
        EXPECT_EQ(party.fontSize, 16);
        EXPECT_EQ(party.displayMode, MeetingSubtitleDisplayMode::bilingual);
        EXPECT_EQ(party.originalTextColor, "#DEDEDE");
        EXPECT_EQ(party.translationTextColor, "#77B971");
    }
    EXPECT_EQ(storedRows(path), "") << "reading writes nothing";
}

TEST_F(DefaultsFixture, ValuesSurviveARestartAndAbsentRemoves) {
    defaults().set(DefaultsKeys::tcTranslationType(), 2);
    defaults().set(DefaultsKeys::aiChatFlag(), false);
    defaults().set(DefaultsKeys::hostChannelSeletctName(), std::optional<QString>(QStringLiteral("线路二")));
    defaults().set(DefaultsKeys::leftTcHModel(), std::optional(LanguageListModel{"Y", "英语", "en-US", "en"}));
    defaults().set(Defaults::docmentHistorysKey(),
                   std::optional(DocumentTranslationModel{1.5, "a.pdf", "2026-01-01 10:00:00", "a.pdf", 0, "中文",
                                                          "英语", "0", "ref", ""}));
    defaults().setValue(QStringLiteral("screen_x"), 12.5);
    defaults().setValue(QStringLiteral("toDayTime"), QStringLiteral("2026-12-12"));

    Defaults& again = reopen();
    EXPECT_EQ(again.get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_FALSE(again.get(DefaultsKeys::aiChatFlag()));
    EXPECT_EQ(again.get(DefaultsKeys::hostChannelSeletctName()), QStringLiteral("线路二"));
    EXPECT_EQ(again.get(DefaultsKeys::leftTcHModel())->name, "英语");
    EXPECT_EQ(again.get(Defaults::docmentHistorysKey())->orginPath, "ref");
    EXPECT_EQ(again.number(QStringLiteral("screen_x")), 12.5);
    EXPECT_EQ(again.string(QStringLiteral("toDayTime")), QStringLiteral("2026-12-12"));
    EXPECT_FALSE(again.string(QStringLiteral("screen_x"))) << "a number is not read as text";

    again.set(DefaultsKeys::leftTcHModel(), std::optional<LanguageListModel>());
    again.removeObject(QStringLiteral("toDayTime"));
    Defaults& third = reopen();
    EXPECT_FALSE(third.get(DefaultsKeys::leftTcHModel()));
    EXPECT_FALSE(third.string(QStringLiteral("toDayTime")));
    EXPECT_EQ(third.get(DefaultsKeys::tcTranslationType()), 2);
}

// A text asked without waiting reads as string() reads it: a value read
// before (or written by this run) at once, on the asking thread; one only
// on disk on the store's thread, after what was asked of it before.
TEST_F(DefaultsFixture, AStringAskedWithoutWaitingReadsAsStringReadsIt) {
    const QString name = QStringLiteral("historyEarlierRowsOwner");
    struct Case {
        const char* name;
        std::function<void(Defaults&)> before;  // on a store restarted after the disk took the entry
        bool readFirst;                         // string() read it before the ask
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"a text on disk, not read yet", [&](Defaults& d) { d.setValue(name, QStringLiteral("987")); }, false,
         QStringLiteral("987")},
        {"a text read before", [&](Defaults& d) { d.setValue(name, QStringLiteral("987")); }, true,
         QStringLiteral("987")},
        {"absent", [&](Defaults& d) { d.removeObject(name); }, false, std::nullopt},
        {"a number, which is no text", [&](Defaults& d) { d.setValue(name, 12.5); }, false, std::nullopt},
        {"a list, which is no text",
         [&](Defaults& d) { d.set(Defaults::Key<nlohmann::json>{name, {}}, nlohmann::json::array({"a"})); }, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(defaults());
        defaults().waitForWrites();
        Defaults& store = reopen();
        if (c.readFirst) {
            EXPECT_EQ(store.string(name), c.expected);
        }
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<std::optional<QString>> answer;
        const std::thread::id asker = std::this_thread::get_id();
        std::thread::id answeredOn;
        // Whether the answer came within the call can only be told on the
        // asking thread: the store's thread may answer at any moment around
        // the call's return (a loaded machine stops the asker anywhere), so
        // an answer there is never judged by when it came.
        bool insideCall = true; // only ever read on the asking thread
        bool answeredInsideCall = false;
        store.stringLater(name, [&](std::optional<QString> value) {
            std::lock_guard lock(mutex);
            answer = value;
            answeredOn = std::this_thread::get_id();
            answeredInsideCall = answeredOn == asker && insideCall;
            answered.notify_all();
        });
        insideCall = false;
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); }));
        }
        EXPECT_EQ(*answer, c.expected);
        EXPECT_EQ(answeredOn == asker, c.readFirst) << "on the asking thread only when it was read before, "
                                                       "else on the store's";
        EXPECT_EQ(answeredInsideCall, c.readFirst) << "and then at once, within the call";
        EXPECT_EQ(store.string(name), c.expected) << "string() reads the same";
    }
}

TEST_F(DefaultsFixture, PerUserKeysFollowTheStoredProfile) {
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys");
    EXPECT_EQ(Defaults::translateSettingKey().name, "translateSetting");
    EXPECT_EQ(Defaults::imageHistorysKey().name, "imageHistorys");
    EXPECT_EQ(Defaults::docmentHistorysKey().name, "docmentHistorys");

    defaults().set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("signed out"), 1}});

    signIn(QStringLiteral("1024"));
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys1024");
    EXPECT_EQ(Defaults::translateSettingKey().name, "translateSetting1024");
    EXPECT_EQ(Defaults::imageHistorysKey().name, "imageHistorys1024");
    EXPECT_EQ(Defaults::docmentHistorysKey().name, "docmentHistorys1024");
    EXPECT_TRUE(defaults().get(Defaults::historysKey<SessionRecord>()).empty())
        << "what was saved while signed out is not seen by the user";
    defaults().set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("mine"), 2}});

    signOut();
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys");
    EXPECT_EQ(defaults().get(Defaults::historysKey<SessionRecord>()).front().title, "signed out");
    signIn(QStringLiteral("1024"));
    EXPECT_EQ(defaults().get(Defaults::historysKey<SessionRecord>()).front().title, "mine");
}

// Two long lists of a whole-number id joined at the start: each element of
// either is read once, and a carried element that may repeat one of the
// other list is compared with that one only. The work grows with the lists'
// length, not with its square (counted in element texts read, not in time).
TEST_F(DefaultsFixture, JoiningTwoListsOfAWholeNumberIdReadsEachElementOnce) {
    constexpr int kEach = 60;
    constexpr int kShared = 20; // the last ones of the old list, the first ones of the new
    const auto session = [](int i) { return json{{"fileName", std::to_string(i)}, {"title", "s" + std::to_string(i)}}; };
    json old = json::array(), current = json::array(), joined = json::array();
    for (int i = 0; i < kEach; ++i) old.push_back(session(i));
    for (int i = kEach - kShared; i < 2 * kEach - kShared; ++i) current.push_back(session(i));
    for (int i = 0; i < kEach - kShared; ++i) joined.push_back(session(i));
    for (const json& element : current) joined.push_back(element);
    using Json = Defaults::Key<json>;
    defaults().set(Json{QStringLiteral("userInfo"), {}}, json{{"userId", "987.0"}});
    defaults().set(Json{QStringLiteral("historys987.0"), {}}, old);
    defaults().set(Json{QStringLiteral("historys987"), {}}, current);
    defaults().waitForWrites();

    ElementTextReads reads;
    Defaults& store = reopen(); // its connection is opened now, watched
    (void)store.string(QStringLiteral("anything")); // opened before counting
    reads.reset();
    EXPECT_EQ(store.carryWholeNumberUserIds(), QStringList{QStringLiteral("historys987")});
    const int64_t counted = reads.count();
    EXPECT_LE(counted, 2 * (kEach + kEach)) << "element texts read to join " << kEach << " and " << kEach;
    EXPECT_GE(counted, kEach + kEach) << "the count sees the join's reads";
    EXPECT_EQ(storedValue(QStringLiteral("historys987")), joined);
    EXPECT_EQ(storedValue(QStringLiteral("historys987.0")), nullptr);
}

TEST_F(DefaultsFixture, MeetingSettingsAreNormalisedAndWrittenBackOnce) {
    struct Case {
        const char* stored;
        const char* read;
        bool rewritten;
    };
    const Case cases[] = {
        {"#4A4A4A", "#1D1E1F", true},
        {"#4a4A4a", "#1D1E1F", true},
        {"#E8E8E8", "#E8E8E8", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        MeetingSettingsModel stored;
        stored.backgroundColor = QString::fromLatin1(c.stored);
        stored.mine.speakerName = QStringLiteral("我");
        defaults().set(DefaultsKeys::meetingSettings(), stored);
        const std::string before = storedRows(path);

        const MeetingSettingsModel first = loadMeetingSettings(reopen());
        EXPECT_EQ(first.backgroundColor, c.read);
        EXPECT_EQ(first.mine, stored.mine);
        EXPECT_EQ(storedRows(path) != before, c.rewritten);

        const std::string afterFirst = storedRows(path);
        EXPECT_EQ(loadMeetingSettings(reopen()).backgroundColor, c.read);
        EXPECT_EQ(storedRows(path), afterFirst) << "the second load writes nothing";
    }
}

// A document of the earlier version that is no preferences document, or
// nests too deep to be read safely, is kept aside byte for byte and the store
// starts empty; a deep or long value that is well within bounds is carried.
TEST_F(DefaultsFixture, ABadEarlierDocumentIsKeptAsideAndTheStoreStartsEmpty) {
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        bool carried;
    };
    QByteArray wide = "{\"values\": {\"wide\": [";
    for (int i = 0; i < 100000; ++i) wide += i ? ",{\"fileName\":\"f\"}" : "{\"fileName\":\"f\"}";
    wide += "]}}";
    const Case cases[] = {
        {"cut short", "{\"values\": {\"aiChatFlag\": fal", false},
        {"a list at the top", "[1,2,3]", false},
        {"values not an object", "{\"values\": 3}", false},
        {"undecodable not an object", "{\"values\": {}, \"undecodable\": []}", false},
        {"no values", "{\"other\": {}}", false},
        {"not text", "\xff\xfe", false},
        {"empty", "", false},
        {"an entry nested 100,000 deep", "{\"values\": {\"deep\": " + nested(100000) + "}}", false},
        {"a list element nested 20,000 deep", "{\"values\": {\"deep\": [1, " + nested(20000) + "]}}", false},
        {"a kept original nested 300 deep", "{\"values\": {}, \"undecodable\": {\"x\": [" + nested(300) + "]}}", false},
        {"nested 250 deep", "{\"values\": {\"deep\": [" + nested(250) + "]}}", true},
        {"a long text", "{\"values\": {\"long\": \"" + QByteArray(8 << 20, 'x') + "\"}}", true},
        {"a wide list", wide, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeDocument(c.bytes);
        defaults().setValue(QStringLiteral("probe"), 1);
        EXPECT_TRUE(defaults().get(DefaultsKeys::aiChatFlag()));
        EXPECT_FALSE(QFile::exists(documentPath)) << "the document is set aside";
        const QStringList aside = filesBeside(c.carried ? QStringLiteral("preferences.json.carried-*")
                                                        : QStringLiteral("preferences.json.corrupt-*"));
        ASSERT_EQ(aside.size(), 1);
        QFile backup(QFileInfo(path).absolutePath() + "/" + aside.front());
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_TRUE(backup.readAll() == c.bytes) << "kept byte for byte";

        defaults().set(DefaultsKeys::tcTranslationType(), 3);
        EXPECT_EQ(reopen().get(DefaultsKeys::tcTranslationType()), 3);
        if (c.carried) {
            const json original = json::parse(c.bytes.toStdString());
            for (const auto& [name, value] : original["values"].items())
                EXPECT_TRUE(storedValue(QString::fromStdString(name)) == value) << name;
        }
    }
}

// The earlier version's document is carried into the store at the first
// start: every entry, list and kept original as it was, the document then
// kept aside byte for byte, and carried once. What a kill in the middle of
// the carry-over leaves (a half-made store under its working name, the
// document in place) is carried again at the next start; a document still in
// place beside a finished store (a kill before it was set aside) is set aside
// and not carried twice.
TEST_F(DefaultsFixture, TheEarlierDocumentIsCarriedOnceAndKeptAside) {
    json sessions = json::array();
    for (int i = 0; i < 50; ++i) {
        json rows = json::array();
        for (int r = 0; r < (i == 7 ? 600 : 3); ++r) // one element of many pieces
            rows.push_back({{"sourceText", "第" + std::to_string(r) + "句 \"引号\"\n"}, {"index", r}});
        sessions.push_back({{"fileName", std::to_string(1765000000 + i)}, {"models", rows}});
    }
    sessions.push_back(42); // an element of another kind
    const json values = {{"aiChatFlag", false},
                         {"tcTranslationType", 2},
                         {"historys987", sessions},
                         {"empty", json::array()},
                         {"userInfo", {{"userId", "987"}, {"mobile", "13800000000"}}},
                         {"text", "文字\n\"quoted\""},
                         {"nothing", nullptr}};
    const json undecodable = {{"tcTranslationType", json::array({"two", json::array({1, {{"a", 1}}})})}};
    // As the earlier version wrote it: one space per level.
    const QByteArray document = QByteArray::fromStdString(json{{"values", values}, {"undecodable", undecodable}}.dump(1));
    writeDocument(document);
    // What a kill during an earlier carry-over left.
    {
        QFile half(path + QStringLiteral(".carrying"));
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("SQLite format 3\0half a store", 28);
    }

    const auto expectCarried = [&] {
        for (const auto& [name, value] : values.items())
            EXPECT_TRUE(storedValue(QString::fromStdString(name)) == value) << name;
        EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 2);
        EXPECT_EQ(defaults().keptUndecodable(QStringLiteral("tcTranslationType")), undecodable["tcTranslationType"]);
        EXPECT_EQ(Defaults::historysKey<json>().name, "historys987");
        EXPECT_EQ(defaults().get(Defaults::historysKey<json>()).size(), sessions.size());
    };
    expectCarried();
    EXPECT_FALSE(QFile::exists(documentPath));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".carrying")));
    QStringList carried = filesBeside(QStringLiteral("preferences.json.carried-*"));
    ASSERT_EQ(carried.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + "/" + carried.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == document) << "kept byte for byte";

    // Changed after the carry-over; the next start carries nothing again.
    defaults().set(DefaultsKeys::tcTranslationType(), 3);
    reopen();
    EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 3);
    EXPECT_EQ(filesBeside(QStringLiteral("preferences.json.carried-*")).size(), 1);

    // The document back in place beside the store: set aside, not carried.
    Defaults::setShared(nullptr);
    ASSERT_TRUE(QFile::copy(QFileInfo(path).absolutePath() + "/" + carried.front(), documentPath));
    reopen();
    EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 3);
    EXPECT_EQ(defaults().get(Defaults::historysKey<json>()).size(), sessions.size());
    EXPECT_FALSE(QFile::exists(documentPath));
    EXPECT_EQ(filesBeside(QStringLiteral("preferences.json.carried-*")).size(), 2);
}

// A file that is no database of the store's is kept aside byte for byte and
// the store starts empty. A store whose first page is damaged (its header,
// its schema) is kept aside the same way, and made again from its other
// pages: what they hold stays.
TEST_F(DefaultsFixture, ADamagedStoreIsKeptAsideAndTheStoreStartsEmpty) {
    defaults().set(DefaultsKeys::tcTranslationType(), 2);
    Defaults::setShared(nullptr);
    QFile good(path);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    QByteArray headerless = goodBytes;
    headerless.replace(0, 16, QByteArray(16, 'x'));
    QByteArray schemaGone = goodBytes;
    schemaGone.replace(100, 924, QByteArray(924, '\xee')); // the first page after the header: the schema
    struct Case {
        const char* what;
        QByteArray bytes;
        int reads; // the value the store reads after
    };
    const Case cases[] = {
        {"text", "{\"values\": {}}", 0},
        {"a damaged header", headerless, 2},
        {"a damaged schema", schemaGone, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        Defaults& store = reopen();
        EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), c.reads);
        // The file set aside, with its log and the log's index where SQLite
        // made them.
        QStringList aside = filesBeside(QStringLiteral("preferences.sqlite.corrupt-*"));
        aside.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
        ASSERT_EQ(aside.size(), 1);
        QFile backup(QFileInfo(path).absolutePath() + "/" + aside.front());
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_TRUE(backup.readAll() == c.bytes);
        store.set(DefaultsKeys::tcTranslationType(), 3);
        EXPECT_EQ(reopen().get(DefaultsKeys::tcTranslationType()), 3);
    }
}

// A row of the database that does not hold what the store wrote there (text
// that is no JSON, or JSON nested too deep) reads as absent, like one that
// does not decode, and its original is kept aside before a write replaces it.
TEST_F(DefaultsFixture, ADamagedRowReadsAsAbsentAndIsKept) {
    const Defaults::Key<std::vector<SessionRecord>> list{QStringLiteral("list"), {}};
    const Defaults::Key<SessionRecord> plain{QStringLiteral("plain"), {}};
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut short", "{\"title\": \"a\", \"cou"},
        {"not text", "\xff\xfe"},
        {"nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']')},
        {"nested 300 deep in a member", "{\"title\": " + std::string(300, '[') + std::string(300, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        reopen();
        defaults().set(list, {{QStringLiteral("first"), 1}, {QStringLiteral("second"), 2}});
        defaults().set(plain, {QStringLiteral("one"), 1});
        Defaults::setShared(nullptr);
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement element(db, "UPDATE pieces SET text = ? WHERE key = (SELECT MAX(key) FROM pieces)");
            element.bind(1, c.text.data(), int(c.text.size()));
            ASSERT_EQ(element.exec(), 1);
            SQLite::Statement entry(db, "UPDATE entries SET value = ? WHERE name = 'plain'");
            entry.bind(1, c.text.data(), int(c.text.size()));
            ASSERT_EQ(entry.exec(), 1);
        }
        Defaults& store = reopen();
        EXPECT_TRUE(store.get(list).empty()) << "one element that does not parse: the list reads as empty";
        EXPECT_EQ(store.get(plain), SessionRecord{});
        store.set(list, {{QStringLiteral("new"), 3}});
        store.set(plain, {QStringLiteral("two"), 2});

        Defaults& again = reopen();
        EXPECT_EQ(again.get(list), (std::vector<SessionRecord>{{QStringLiteral("new"), 3}}));
        const auto keptList = again.keptUndecodable(QStringLiteral("list"));
        ASSERT_TRUE(keptList);
        ASSERT_EQ(keptList->size(), 1u);
        ASSERT_EQ(keptList->at(0).size(), 2u);
        EXPECT_EQ(keptList->at(0).at(0), (json{{"title", "first"}, {"count", 1}}));
        EXPECT_EQ(keptList->at(0).at(1), json(c.text)) << "what does not parse is kept as its text";
        EXPECT_EQ(again.keptUndecodable(QStringLiteral("plain")), json::array({c.text}));
    }
}

TEST_F(DefaultsFixture, UnreadableDocumentIsNeverOverwritten) {
    // A folder where the document should be: it exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/keep.me")));
    Defaults& store = reopen();
    EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), 0);
    store.set(DefaultsKeys::tcTranslationType(), 1);
    EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), 1) << "kept for this run";
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/keep.me")).isDir());
}

TEST_F(DefaultsFixture, UndecodableListIsKeptWhenTheNextWriteReplacesIt) {
    const json storedList = json::array({{{"title", "good"}, {"count", 1}}, {{"title", "bad"}}});
    writeDocument(QByteArray::fromStdString(json{{"values", {{"historys", storedList}}}}.dump()));

    Defaults& store = reopen();
    EXPECT_TRUE(store.get(Defaults::historysKey<SessionRecord>()).empty()) << "one bad element: reads as empty";
    store.set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("new"), 3}});

    Defaults& again = reopen();
    EXPECT_EQ(again.get(Defaults::historysKey<SessionRecord>()), (std::vector<SessionRecord>{{"new", 3}}));
    ASSERT_TRUE(again.keptUndecodable(QStringLiteral("historys")));
    json expected = json::array();
    expected.push_back(storedList);
    EXPECT_EQ(*again.keptUndecodable(QStringLiteral("historys")), expected);

    // A write without a read first keeps the original too, and each original is kept once.
    writeDocument(QByteArray::fromStdString(json{{"values", {{"tcTranslationType", "two"}}}}.dump()));
    Defaults& blind = reopen();
    blind.set(DefaultsKeys::tcTranslationType(), 2);
    EXPECT_EQ(blind.get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_EQ(*reopen().keptUndecodable(QStringLiteral("tcTranslationType")), json::array({"two"}));
}

TEST_F(DefaultsFixture, SecretsLiveInTheKeychainNotInTheDocument) {
    defaults().setValue(QStringLiteral("login_token"), QStringLiteral("tok-SECRET-1"));
    defaults().setValue(QStringLiteral("login_pwd"), QStringLiteral("pw-SECRET-2"));
    defaults().setValue(QStringLiteral("login_user"), QStringLiteral("13800000000"));
    signIn(QStringLiteral("7"));

    EXPECT_EQ(keychain.items().value(QStringLiteral("login_token")), "tok-SECRET-1");
    EXPECT_EQ(keychain.items().value(QStringLiteral("login_pwd")), "pw-SECRET-2");
    EXPECT_FALSE(storedBytes().contains("SECRET"));
    EXPECT_TRUE(storedBytes().contains("13800000000"));

    Defaults& again = reopen();
    EXPECT_EQ(again.string(QStringLiteral("login_token")), QStringLiteral("tok-SECRET-1"));
    EXPECT_EQ(again.string(QStringLiteral("login_pwd")), QStringLiteral("pw-SECRET-2"));

    // The login page removes the token while the profile stays.
    again.removeObject(QStringLiteral("login_token"));
    EXPECT_FALSE(again.string(QStringLiteral("login_token")));
    EXPECT_FALSE(keychain.items().contains(QStringLiteral("login_token")));
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys7");
}

TEST_F(DefaultsFixture, UnavailableKeychainKeepsSecretsForThisRunOnly) {
    keychain.setUnavailable(true);
    defaults().setValue(QStringLiteral("login_token"), QStringLiteral("tok-SECRET-3"));
    EXPECT_EQ(defaults().string(QStringLiteral("login_token")), QStringLiteral("tok-SECRET-3"));
    EXPECT_FALSE(storedBytes().contains("SECRET"));
    keychain.setUnavailable(false);
    EXPECT_FALSE(reopen().string(QStringLiteral("login_token")));
}

// Lists are kept element by element and each element in pieces: every kind
// of entry reads back after a restart as it was written, a long element
// (kept in many pieces) whole.
TEST_F(DefaultsFixture, EveryKindOfEntryReadsBackAsWritten) {
    defaults().set(Defaults::Key<std::vector<SessionRecord>>{QStringLiteral("historys"), {}},
                   {{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 2}});
    defaults().set(Defaults::Key<std::vector<int>>{QStringLiteral("empty"), {}}, {});
    defaults().set(DefaultsKeys::tcTranslationType(), 2);
    defaults().setValue(QStringLiteral("a first"), QStringLiteral("text \"引号\"\n"));
    defaults().set(Defaults::OptionalKey<SessionRecord>{QStringLiteral("object")}, SessionRecord{QStringLiteral("x"), 3});
    defaults().set(Defaults::Key<std::vector<std::vector<int>>>{QStringLiteral("nested"), {}}, {{1, 2}, {}});
    defaults().setListElement(QStringLiteral("sessions"), QStringLiteral("f1"),
                              Defaults::elementText(json{{"fileName", "f1"}, {"models", json::array({1})}}), true);
    json longSession = {{"fileName", "f2"}, {"models", json::array()}};
    for (int i = 0; i < 3000; ++i)
        longSession["models"].push_back({{"sourceText", "第" + std::to_string(i) + "句，\"引号\"\n换行"}, {"index", i}});
    defaults().setListElement(QStringLiteral("sessions"), QStringLiteral("f2"), Defaults::elementText(longSession), true);
    defaults().waitForWrites();

    Defaults& again = reopen();
    EXPECT_EQ(again.get(Defaults::Key<std::vector<SessionRecord>>{QStringLiteral("historys"), {}}),
              (std::vector<SessionRecord>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 2}}));
    EXPECT_EQ(storedValue(QStringLiteral("empty")), json::array());
    EXPECT_EQ(again.get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_EQ(again.string(QStringLiteral("a first")), QStringLiteral("text \"引号\"\n"));
    EXPECT_EQ(again.get(Defaults::OptionalKey<SessionRecord>{QStringLiteral("object")}), (SessionRecord{"x", 3}));
    EXPECT_EQ(storedValue(QStringLiteral("nested")), json::parse("[[1,2],[]]"));
    const json sessions = storedValue(QStringLiteral("sessions"));
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1], longSession);
}

// One element of a stored list replaced, added or refused, by its "fileName".
TEST_F(DefaultsFixture, AListElementIsReplacedAddedOrRefusedByItsFileName) {
    const auto element = [](const char* fileName, int count) {
        return Defaults::elementText(json{{"fileName", fileName}, {"count", count}});
    };
    const QString name = QStringLiteral("historysu1");
    struct Case {
        const char* what;
        json stored;           // the value before; null when absent
        const char* fileName;
        bool append;
        Defaults::ElementWrite outcome;
        json after;            // the value after; null when absent
    };
    const json two = json::array({{{"fileName", "a"}, {"count", 1}}, {{"weird", true}}});
    const Case cases[] = {
        {"replaced in place", two, "a", false, Defaults::ElementWrite::replaced,
         json::array({{{"fileName", "a"}, {"count", 9}}, {{"weird", true}}})},
        {"appended after the others", two, "b", true, Defaults::ElementWrite::appended,
         json::array({{{"fileName", "a"}, {"count", 1}}, {{"weird", true}}, {{"fileName", "b"}, {"count", 9}}})},
        {"refused when deleted", two, "b", false, Defaults::ElementWrite::missing, two},
        {"refused without a list", nullptr, "a", false, Defaults::ElementWrite::missing, nullptr},
        {"a first element makes the list", nullptr, "a", true, Defaults::ElementWrite::appended,
         json::array({{{"fileName", "a"}, {"count", 9}}})},
        {"a value that is no list is kept aside", "text", "a", true, Defaults::ElementWrite::appended,
         json::array({{{"fileName", "a"}, {"count", 9}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json values = json::object();
        if (!c.stored.is_null()) values[name.toStdString()] = c.stored;
        writeDocument(QByteArray::fromStdString(json{{"values", values}}.dump()));
        Defaults& store = reopen();
        EXPECT_EQ(store.setListElement(name, QString::fromLatin1(c.fileName), element(c.fileName, 9), c.append),
                  c.outcome);
        EXPECT_EQ(storedValue(name), c.after);
        if (!c.after.is_null()) {
            EXPECT_EQ(reopen().get(Defaults::Key<std::vector<json>>{name, {}}), c.after.get<std::vector<json>>());
        }
        if (c.stored.is_string()) {
            EXPECT_EQ(reopen().keptUndecodable(name), json::array({c.stored}));
        }
    }
}

// Another connection to the file (a second copy of the program) holds the
// write lock for a moment: every kind of write waits for it, as the busy
// timeout says, and is on disk once it is done, without a word to the user.
TEST_F(DefaultsFixture, EveryWriteWaitsForAMomentsLockOfAnotherConnection) {
    struct Case {
        const char* what;
        json before; // the values the store starts with
        std::function<void()> write;
        std::function<json()> after; // what a fresh look at the file finds
        json expected;
    };
    const json oneTwoThree = json::array({1, 2, 3});
    const Case cases[] = {
        {"a plain entry", json::object(), [&] { defaults().setValue(QStringLiteral("plain"), 2); },
         [&] { return storedValue(QStringLiteral("plain")); }, 2},
        {"a plain entry in place of a list", {{"plain", oneTwoThree}},
         [&] { defaults().setValue(QStringLiteral("plain"), 2); }, [&] { return storedValue(QStringLiteral("plain")); },
         2},
        {"a list", {{"list", oneTwoThree}},
         [&] { defaults().set(Defaults::Key<std::vector<int>>{QStringLiteral("list"), {}}, {1, 2}); },
         [&] { return storedValue(QStringLiteral("list")); }, json::array({1, 2})},
        {"a removal", {{"list", oneTwoThree}}, [&] { defaults().removeObject(QStringLiteral("list")); },
         [&] { return storedValue(QStringLiteral("list")); }, nullptr},
        {"an original kept aside", {{"tcTranslationType", "two"}},
         [&] { EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 0); },
         [&] {
             Defaults::shared().waitForWrites();
             platform::MemoryKeychain other;
             return Defaults(path, other).keptUndecodable(QStringLiteral("tcTranslationType")).value_or(nullptr);
         },
         json::array({"two"})},
        {"a join of a whole-number id's lists",
         {{"userInfo", {{"userId", "987.0"}}},
          {"historys987.0", json::array({{{"fileName", "a"}}})},
          {"historys987", json::array({{{"fileName", "b"}}})}},
         [&] { EXPECT_EQ(defaults().carryWholeNumberUserIds(), QStringList{QStringLiteral("historys987")}); },
         [&] { return storedValue(QStringLiteral("historys987")); },
         json::array({{{"fileName", "a"}}, {{"fileName", "b"}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument(QByteArray::fromStdString(json{{"values", c.before}}.dump()));
        (void)defaults().string(QStringLiteral("unrelated")); // the store opens and carries the document in
        HeldWriteLock lock(path);
        // Held a moment, far less than the busy timeout: a write that does
        // not wait for the lock fails at once.
        std::thread releaser([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.release();
        });
        ToldWriteProblems told;
        c.write();
        releaser.join();
        QCoreApplication::processEvents(); // what the write told is delivered
        EXPECT_TRUE(told.problems.empty()) << "a moment's lock is waited for, never told";
        EXPECT_EQ(c.after(), c.expected);
    }
}

// Another connection holds the write lock past the busy timeout: each write
// fails, yet its value is this run's value, an element written into a list
// whose write failed included; the program is told once; and once the lock
// is gone, every such value is written without another change.
TEST_F(DefaultsFixture, AValueTheDiskDidNotTakeIsTheRunsValueAndWrittenLater) {
    BusyWaitFor shortWait(300);
    const json before = {{"plain", 1},
                         {"list", json::array({1, 2, 3})},
                         {"gone", json::array({1})},
                         {"sessions", json::array({{{"fileName", "a"}, {"n", 1}}})}};
    writeDocument(QByteArray::fromStdString(json{{"values", before}}.dump()));
    (void)defaults().string(QStringLiteral("unrelated"));
    const json sessionA = {{"fileName", "a"}, {"n", 2}};
    const json sessionB = {{"fileName", "b"}, {"n", 1}};
    struct Case {
        const char* what;
        std::function<void()> write;
        const char* name;
        json value;
    };
    const Case cases[] = {
        {"a plain entry", [&] { defaults().setValue(QStringLiteral("plain"), 2); }, "plain", 2},
        {"a list", [&] { defaults().set(Defaults::Key<std::vector<int>>{QStringLiteral("list"), {}}, {1, 2}); }, "list",
         json::array({1, 2})},
        {"a removal", [&] { defaults().removeObject(QStringLiteral("gone")); }, "gone", nullptr},
        {"an element of a list whose write failed",
         [&] {
             defaults().set(Defaults::Key<std::vector<json>>{QStringLiteral("sessions"), {}}, {sessionA});
             EXPECT_EQ(defaults().setListElement(QStringLiteral("sessions"), QStringLiteral("b"),
                                                 Defaults::elementText(sessionB), true),
                       Defaults::ElementWrite::appended);
             EXPECT_EQ(defaults().lastElementWrite(QStringLiteral("sessions"), QStringLiteral("b")),
                       Defaults::ElementWriteState::waiting);
         },
         "sessions", json::array({sessionA, sessionB})},
    };
    ToldWriteProblems told;
    HeldWriteLock lock(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        EXPECT_EQ(defaults().get(Defaults::Key<json>{QString::fromLatin1(c.name), nullptr}), c.value)
            << "this run's value";
    }
    ASSERT_TRUE(waitUntil([&] { return !told.problems.empty(); }));
    EXPECT_EQ(told.problems, std::vector{Defaults::WriteProblem::busy}) << "told once";
    // The history's row reader reads this run's value too, and opens its
    // elements by the names it hands over.
    std::vector<std::pair<int64_t, std::string>> byEnds;
    EXPECT_TRUE(defaults().forEachElementEnds(QStringLiteral("sessions"), 16, [&](const Defaults::ElementEnds& ends) {
        byEnds.emplace_back(ends.element, std::string(ends.head) + std::string(ends.tail));
        return Defaults::EndsAnswer::whole;
    }));
    json read = json::array();
    for (const auto& [element, text] : byEnds) {
        read.push_back(json::parse(text));
        EXPECT_EQ(defaults().listElementText(QStringLiteral("sessions"), element), std::optional<std::string>(text));
    }
    EXPECT_EQ(read, json::array({sessionA, sessionB})) << "read by the elements' ends";

    lock.release();
    defaults().waitForWrites();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storedValue(QString::fromLatin1(c.name)), c.value) << "on disk";
    }
    EXPECT_EQ(defaults().lastElementWrite(QStringLiteral("sessions"), QStringLiteral("b")),
              Defaults::ElementWriteState::onDisk);
}

// Two stores on one file (a second copy of the program, or the file opened
// twice): an element one of them writes again after the other rewrote it is
// the one written, never spliced with what the other left.
TEST_F(DefaultsFixture, AnElementAnotherStoreRewroteIsNeverSpliced) {
    const auto session = [](int rows, const char* first) {
        json models = json::array();
        for (int i = 0; i < rows; ++i)
            models.push_back({{"sourceText", i == 0 ? std::string(first) : "第" + std::to_string(i) + "句，和平常的一句话差不多长。"},
                              {"index", i}});
        return json{{"fileName", "f"}, {"models", models}};
    };
    struct Case {
        const char* what;
        json mine, theirs, mineAgain;
    };
    const Case cases[] = {
        {"the other made it longer", session(100, "甲"), session(300, "甲"), session(100, "乙")},
        {"the other changed its start", session(200, "甲"), session(200, "丙"), session(201, "甲")},
    };
    platform::MemoryKeychain otherKeychain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString list = QStringLiteral("historys") + QString::number(&c - cases);
        defaults().setListElement(list, QStringLiteral("f"), Defaults::elementText(c.mine), true);
        defaults().waitForWrites();
        Defaults other(path, otherKeychain);
        EXPECT_EQ(other.setListElement(list, QStringLiteral("f"), Defaults::elementText(c.theirs), false),
                  Defaults::ElementWrite::replaced);
        other.waitForWrites();
        ASSERT_EQ(storedValue(list), json::array({c.theirs}));

        defaults().setListElement(list, QStringLiteral("f"), Defaults::elementText(c.mineAgain), false);
        EXPECT_EQ(storedValue(list), json::array({c.mineAgain}));
    }
}

// A long list read by its elements' ends: each element hands over its
// first and last pieces only, at least as many bytes as asked of each, or
// its whole text when it is short or when asked; an element stays where it
// is while it is rewritten one at a time, and is gone once the list is
// written whole.
TEST_F(DefaultsFixture, AListReadByItsElementsEndsHandsOverTheEndsOnly) {
    const QString name = QStringLiteral("historysu1");
    constexpr size_t atLeast = 1024;
    const auto element = [](const char* fileName, size_t length) {
        return json{{"fileName", fileName}, {"text", std::string(length, 'x')}};
    };
    const std::vector<json> list = {element("short", 10), element("middling", 3000), element("long", 300000)};
    defaults().set(Defaults::Key<std::vector<json>>{name, {}}, list);

    struct Read {
        int64_t element;
        std::string head, tail, whole;
    };
    const auto readEnds = [&](bool askWhole) {
        std::vector<Read> reads;
        EXPECT_TRUE(defaults().forEachElementEnds(name, atLeast, [&](const Defaults::ElementEnds& ends) {
            if (!ends.whole) {
                reads.push_back({ends.element, std::string(ends.head), std::string(ends.tail), {}});
                return askWhole ? Defaults::EndsAnswer::whole : Defaults::EndsAnswer::next;
            }
            EXPECT_TRUE(ends.tail.empty());
            if (!reads.empty() && reads.back().element == ends.element && reads.back().whole.empty())
                reads.back().whole = std::string(ends.head);
            else
                reads.push_back({ends.element, {}, {}, std::string(ends.head)});
            return Defaults::EndsAnswer::next;
        }));
        return reads;
    };
    for (const bool askWhole : {false, true}) {
        SCOPED_TRACE(askWhole ? "asked whole" : "ends");
        const std::vector<Read> reads = readEnds(askWhole);
        ASSERT_EQ(reads.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(list[i]["fileName"].get<std::string>());
            const std::string text = list[i].dump();
            const Read& read = reads[i];
            const bool cameWhole = read.head.empty();
            if (text.size() < 2 * atLeast) {
                EXPECT_TRUE(cameWhole) << "a short element comes whole";
            }
            if (text.size() > 2 * (atLeast + Defaults::StoredText::kMaxPiece)) {
                EXPECT_FALSE(cameWhole);
            }
            if (!cameWhole) {
                EXPECT_EQ(text.substr(0, read.head.size()), read.head);
                EXPECT_EQ(text.substr(text.size() - read.tail.size()), read.tail);
                EXPECT_LE(read.head.size() + read.tail.size(), text.size());
                for (const std::string* end : {&read.head, &read.tail}) {
                    EXPECT_GE(end->size(), atLeast);
                    EXPECT_LT(end->size(), atLeast + Defaults::StoredText::kMaxPiece);
                }
            }
            if (askWhole || cameWhole) {
                EXPECT_EQ(read.whole, text);
            }
            EXPECT_EQ(defaults().listElementText(name, read.element), text);
        }
    }

    // Stopping ends the read.
    int handed = 0;
    defaults().forEachElementEnds(name, atLeast, [&](const Defaults::ElementEnds&) {
        ++handed;
        return Defaults::EndsAnswer::stop;
    });
    EXPECT_EQ(handed, 1);

    const int64_t longOne = readEnds(false)[2].element;
    const json grown = element("long", 310000);
    defaults().setListElement(name, QStringLiteral("long"), Defaults::elementText(grown), false);
    EXPECT_EQ(defaults().listElementText(name, longOne), grown.dump());
    defaults().set(Defaults::Key<std::vector<json>>{name, {}}, list);
    EXPECT_EQ(defaults().listElementText(name, longOne), std::nullopt);
    EXPECT_EQ(defaults().listElementText(QStringLiteral("another"), readEnds(false)[2].element), std::nullopt);

    defaults().setValue(QStringLiteral("plain"), QStringLiteral("text"));
    for (const QString& notAList : {QStringLiteral("plain"), QStringLiteral("absent")}) {
        EXPECT_FALSE(defaults().forEachElementEnds(notAList, atLeast, [](const Defaults::ElementEnds&) {
            ADD_FAILURE() << "not a list";
            return Defaults::EndsAnswer::next;
        }));
    }
}

namespace {

// Random JSON of the kinds a stored element holds: texts with quotes, line
// breaks and Chinese, numbers, nested objects and arrays, empty ones.
class RandomJson {
public:
    explicit RandomJson(unsigned seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string text(int longest) {
        static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\t", "/", "中", "文", "，", "😀", "0"};
        std::string out;
        for (int n = below(longest + 1); n > 0; --n) out += pieces[below(int(std::size(pieces)))];
        return out;
    }

    json value(int depth) {
        switch (below(depth > 0 ? 8 : 5)) {
        case 0: return below(1000) - 500;
        case 1: return double(below(100000)) / 7;
        case 2: return below(2) == 1;
        case 3: return nullptr;
        case 4: return text(40);
        case 5: {
            json array = json::array();
            for (int n = below(4); n > 0; --n) array.push_back(value(depth - 1));
            return array;
        }
        default: {
            json object = json::object();
            for (int n = below(5); n > 0; --n) object[text(6)] = value(depth - 1);
            return object;
        }
        }
    }

private:
    std::mt19937 m_random;
};

} // namespace

namespace {

std::string randomText(std::mt19937& random, size_t length, bool json) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = json ? "{\"models\": [] }\n"[(i * 7 + i / 13 + random() % 3) % 16] : char(random() & 0xff);
    return text;
}

std::vector<std::string> piecesOf(const Defaults::StoredText& text) {
    std::vector<std::string> pieces;
    for (std::string_view piece : text.pieces())
        pieces.emplace_back(piece);
    return pieces;
}

} // namespace

// A stored text reads back as what was handed to it, however it was handed
// over, with the same pieces: none longer than kMaxPiece, none shorter than
// kMinPiece but the last. Lengths from nothing to many pieces, text and
// random bytes.
TEST(DefaultsStoredText, PiecesReadBackAsOneTextAtEveryLength) {
    const unsigned seed = testSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
    std::mt19937 random(seed);
    const size_t lengths[] = {0, 1, 127, 128, 129, 959, 960, 961, 40000, 1 << 20};
    for (const bool text : {true, false}) {
        for (const size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << length << (text ? " bytes of text" : " random bytes"));
            const std::string whole = randomText(random, length, text);
            Defaults::StoredText::Builder builder;
            for (size_t at = 0; at < length;) {
                const size_t size = std::min(length - at, size_t(random() % 4 == 0 ? random() % 5000 : random() % 200));
                builder.append(std::string_view(whole).substr(at, size));
                at += size;
            }
            const Defaults::StoredText built = builder.finish();
            const Defaults::StoredText once{whole};
            EXPECT_EQ(piecesOf(built), piecesOf(once));
            for (const Defaults::StoredText* stored : {&built, &once}) {
                EXPECT_EQ(stored->size(), length);
                EXPECT_TRUE(stored->text() == whole);
                std::string joined = "before ";
                stored->appendTo(joined);
                EXPECT_TRUE(joined == "before " + whole);
                for (size_t i = 0; i < stored->pieces().size(); ++i) {
                    EXPECT_LE(stored->pieces()[i].size(), Defaults::StoredText::kMaxPiece);
                    if (i + 1 < stored->pieces().size()) {
                        EXPECT_GE(stored->pieces()[i].size(), Defaults::StoredText::kMinPiece);
                    }
                }
            }
        }
    }
}

// A change in one place of a long text changes the pieces around it only:
// the pieces before it stay, and a few pieces after it the cuts fall where
// they fell before, so rewriting the text writes a few pieces. Insertions,
// deletions and replacements at random places, and text added at the end
// (a running session's entry growing).
TEST(DefaultsStoredText, AChangeInOnePlaceChangesTheTwoOrThreePiecesAroundIt) {
    const unsigned seed = testSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
    std::mt19937 random(seed);
    RandomJson values(seed);
    size_t totalChanged = 0;
    size_t totalChangedBytes = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        json rows = json::array();
        for (int i = 0, n = 50 + values.below(300); i < n; ++i)
            rows.push_back({{"sourceText", values.text(80)}, {"index", i}, {"more", values.value(2)}});
        const std::string before = json{{"fileName", "f"}, {"models", rows}}.dump();
        std::string after = before;
        const size_t at = random() % before.size();
        const size_t removed = std::min(before.size() - at, size_t(random() % 300));
        const std::string added = values.text(int(random() % 300));
        switch (random() % 4) {
        case 0: after.insert(at, added); break;
        case 1: after.erase(at, removed); break;
        case 2: after.replace(at, removed, added); break;
        default: after.insert(after.size() - 2, "," + json{{"sourceText", added}}.dump()); break;
        }
        const Defaults::StoredText oldText(before);
        const Defaults::StoredText newText(after);
        const std::vector<std::string> old = piecesOf(oldText);
        const std::vector<std::string> now = piecesOf(newText);
        std::multiset<std::string> kept(old.begin(), old.end());
        size_t changedBytes = 0;
        for (const std::string& piece : now) {
            if (auto same = kept.find(piece); same != kept.end())
                kept.erase(same);
            else
                changedBytes += piece.size();
        }
        // What differs is the change itself and the pieces around it: a few
        // on the whole, now and then more where the cuts fell by length.
        const size_t changed = std::max(removed, added.size()) + 64;
        EXPECT_LE(changedBytes, changed + 12 * Defaults::StoredText::kMaxPiece)
            << "pieces " << old.size() << " then " << now.size();
        totalChanged += changed;
        totalChangedBytes += changedBytes;
    }
    EXPECT_LE(totalChangedBytes, totalChanged + 200 * 3 * Defaults::StoredText::kMaxPiece);
}

// A list element made item by item is, byte for byte, the text of the whole
// element made at once: the list's key first, last, among the others or not
// in the element yet, no items, one, and enough to be kept compressed.
TEST(DefaultsStoredText, AnElementMadeItemByItemIsTheTextOfTheWhole) {
    RandomJson random(4602);
    const std::string keys[] = {"a", "fileName", "models", "time", "zz", "models2", "Models", "中文"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        json head = json::object();
        for (int n = random.below(6); n > 0; --n) head[keys[random.below(int(std::size(keys)))]] = random.value(2);
        const std::string listKey = random.below(2) ? std::string("models") : keys[random.below(int(std::size(keys)))];
        const int count = std::array{0, 1, 2, random.below(40), 200 + random.below(200)}[random.below(5)];
        std::vector<json> items;
        for (int i = 0; i < count; ++i)
            items.push_back(random.below(4) ? json{{"sourceText", random.text(60)}, {"index", i}, {"more", random.value(2)}}
                                            : random.value(2));
        json whole = head;
        whole[listKey] = items;
        const Defaults::ElementText reference = Defaults::elementText(whole);
        std::vector<size_t> asked;
        const Defaults::ElementText streamed =
            Defaults::elementText(head, listKey, items.size(), [&](size_t i) {
                asked.push_back(i);
                return items[i];
            });
        ASSERT_EQ(streamed->size(), reference->size());
        ASSERT_TRUE(streamed->text() == reference->text());
        EXPECT_EQ(json::parse(streamed->text()), whole);
        ASSERT_EQ(asked.size(), items.size());
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i);
    }
}

// An element whose text is empty, written after a session, one at a time
// or appended: the store's next reads (after a restart too) give it as
// empty and the session before it whole, with no damage found (an element
// with no pieces at all was taken for pieces cut short and the store made
// again, the session counted lost).
TEST_F(DefaultsFixture, AnEmptyElementWrittenAfterASessionReadsBackEmpty) {
    const std::string session = json{{"fileName", "s"}, {"text", std::string(3000, 'x')}}.dump();
    const auto text = [](std::string_view t) { return std::make_shared<const Defaults::StoredText>(t); };
    struct Case {
        const char* what;
        std::function<void(const QString& list)> writeEmpty;
    };
    const Case cases[] = {
        {"written one at a time",
         [&](const QString& list) { defaults().setListElement(list, QStringLiteral("e"), text(""), true); }},
        {"appended", [&](const QString& list) { EXPECT_TRUE(defaults().appendListElement(list, QStringLiteral("e"), text(""))); }},
    };
    DamageNotices notices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString list = QStringLiteral("sessions") + QString::number(&c - cases);
        EXPECT_TRUE(defaults().appendListElement(list, QStringLiteral("s"), text(session)));
        c.writeEmpty(list);
        defaults().waitForWrites();
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a restart" : "in the run that wrote it");
            if (restarted) reopen();
            std::vector<std::string> texts;
            std::vector<int64_t> named;
            EXPECT_TRUE(defaults().forEachElementEnds(list, 64, [&](const Defaults::ElementEnds& ends) {
                if (!ends.whole) return Defaults::EndsAnswer::whole;
                texts.emplace_back(ends.head);
                named.push_back(ends.element);
                return Defaults::EndsAnswer::next;
            }));
            EXPECT_EQ(texts, (std::vector<std::string>{session, ""}));
            for (size_t i = 0; i < named.size() && i < texts.size(); ++i)
                EXPECT_EQ(defaults().listElementText(list, named[i]), std::optional<std::string>(texts[i]));
        }
    }
    EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join('\n').toStdString();
    EXPECT_TRUE(filesBeside(QStringLiteral("*.corrupt-*")).isEmpty());
}

// An earlier document damaged in places is carried as far as it can be read:
// every entry and list element read whole before the damage, and around a
// value that cannot be read (nested too deep); the document is kept aside
// byte for byte as "corrupt", and the user is told once what was not carried
// and where the document is. Of two equal keys the last is carried, as a
// whole parse reads them.
TEST_F(DefaultsFixture, ADamagedEarlierDocumentIsCarriedAsFarAsItReads) {
    // Fifty saved sessions after the profile, each element's end noted.
    QByteArray sessions = "{\"values\": {\"aiChatFlag\": false, \"userInfo\": {\"userId\": \"987\"}, \"historys987\": [";
    std::vector<qsizetype> sessionEnds;
    json allSessions = json::array();
    for (int i = 0; i < 50; ++i) {
        json rows = json::array();
        for (int r = 0; r < 20; ++r) rows.push_back({{"sourceText", "第" + std::to_string(r) + "句"}, {"index", r}});
        const json session = {{"fileName", std::to_string(1765000000 + i)}, {"models", rows}};
        allSessions.push_back(session);
        sessions += (i ? ", " : "") + QByteArray::fromStdString(session.dump());
        sessionEnds.push_back(sessions.size());
    }
    sessions += "], \"tcTranslationType\": 2}}";
    const qsizetype half = sessions.size() / 2;
    json wholeBeforeHalf = json::array();
    for (size_t i = 0; i < sessionEnds.size() && sessionEnds[i] <= half; ++i) wholeBeforeHalf.push_back(allSessions[i]);
    ASSERT_GT(wholeBeforeHalf.size(), 20u);

    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The same sessions, then subtitle settings, the sign-in and a
    // language, with 16 bytes in the middle of the sessions overwritten.
    QByteArray junkInTheMiddle = sessions;
    junkInTheMiddle.chop(2);
    junkInTheMiddle += ", \"login_token\": \"t\", \"ej_translate_size_key\": 18, \"leftModel\": {\"code\": \"zh\"}}}";
    junkInTheMiddle.replace(half, 16, QByteArray(16, '\x01'));
    json sessionsBeforeJunk = json::array();
    for (size_t i = 0; i < sessionEnds.size() && sessionEnds[i] <= half; ++i) sessionsBeforeJunk.push_back(allSessions[i]);
    struct Case {
        const char* what;
        QByteArray bytes;
        json carried;                 // entry by entry; a null entry is absent
        json kept;                    // originals in the undecodable section, by name
        std::vector<const char*> told; // in what the user is told; none when all was carried
        std::vector<const char*> notTold = {"字节"};
    };
    const Case cases[] = {
        {"cut at half its length", sessions.left(half),
         {{"aiChatFlag", false}, {"userInfo", {{"userId", "987"}}}, {"historys987", wholeBeforeHalf},
          {"tcTranslationType", nullptr}},
         json::object(), {"会话记录中的一项（不完整）", "会话记录中其后的各项", "此后保存的全部设置和记录"}},
        {"junk in the middle of the sessions, the sign-in and settings after it", junkInTheMiddle,
         {{"aiChatFlag", false}, {"userInfo", {{"userId", "987"}}}, {"historys987", sessionsBeforeJunk},
          {"tcTranslationType", nullptr}, {"login_token", nullptr}, {"ej_translate_size_key", nullptr},
          {"leftModel", nullptr}},
         json::object(), {"会话记录中其后的各项", "此后保存的字幕设置、登录信息、语言设置等"},
         {"字节", "全部设置"}},
        // A value the damage reached is not whole: left out and named.
        {"cut inside a number", "{\"values\": {\"aiChatFlag\": false, \"ej_translate_size_key\": 1",
         {{"aiChatFlag", false}, {"ej_translate_size_key", nullptr}}, json::object(), {"字幕设置（不完整）"}},
        {"cut inside a number of a list", "{\"values\": {\"sizes\": [10, 20, 3",
         {{"sizes", {10, 20}}}, json::object(), {"“sizes”中的一项（不完整）"}},
        {"cut inside a fraction", "{\"values\": {\"a\": true, \"b\": 1.2",
         {{"a", true}, {"b", nullptr}}, json::object(), {"“b”（不完整）"}},
        {"junk right after a number", "{\"values\": {\"a\": 12#, \"b\": 1}}",
         {{"a", nullptr}, {"b", nullptr}}, json::object(), {"“a”（不完整）"}},
        {"cut after a number and a space", "{\"values\": {\"a\": 12 ",
         {{"a", 12}}, json::object(), {"此后保存的全部设置和记录"}, {"字节", "“a”"}},
        {"cut inside a literal", "{\"values\": {\"a\": 1, \"b\": tru",
         {{"a", 1}, {"b", nullptr}}, json::object(), {"“b”（不完整）"}},
        {"cut inside a string", "{\"values\": {\"a\": 1, \"b\": \"abc",
         {{"a", 1}, {"b", nullptr}}, json::object(), {"“b”（不完整）"}},
        {"one entry nested 100,000 deep",
         "{\"values\": {\"a\": 1, \"deep\": {\"x\": " + deep + "}, \"b\": [1, 2]}}",
         {{"a", 1}, {"deep", nullptr}, {"b", {1, 2}}}, json::object(), {"“deep”（嵌套过深）"}},
        {"a list element nested 100,000 deep",
         "{\"values\": {\"list\": [1, " + deep + ", {\"c\": 3}], \"after\": true}}",
         {{"list", {1, {{"c", 3}}}}, {"after", true}}, json::object(), {"“list”中的一项（嵌套过深）"}},
        {"a kept original nested too deep",
         "{\"values\": {\"a\": 1}, \"undecodable\": {\"x\": [\"first\", " + deep + "], \"y\": \"z\"}}",
         {{"a", 1}}, {{"x", {"first", json::array()}}, {"y", {"z"}}}, {"“x”的原始数据（嵌套过深）"}},
        {"values twice", "{\"values\": [], \"values\": {\"a\": 1}}", {{"a", 1}}, json::object(), {}},
        {"values twice, the first carried before", "{\"values\": {\"a\": 1, \"b\": [1]}, \"values\": {\"c\": 3}}",
         {{"a", nullptr}, {"b", nullptr}, {"c", 3}}, json::object(), {}},
        {"an entry twice", "{\"values\": {\"a\": [1, 2], \"a\": 3, \"b\": 1, \"b\": [4]}}", {{"a", 3}, {"b", {4}}},
         json::object(), {}},
        {"a kept original twice",
         "{\"values\": {}, \"undecodable\": {\"x\": [\"old\"], \"x\": \"new\"}, \"undecodable\": {\"y\": [[1]]}}",
         json::object(), {{"x", nullptr}, {"y", {{1}}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DamageNotices notices;
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeDocument(c.bytes);
        for (const auto& [name, value] : c.carried.items())
            EXPECT_EQ(storedValue(QString::fromStdString(name)), value) << name;
        for (const auto& [name, value] : c.kept.items()) {
            const auto kept = defaults().keptUndecodable(QString::fromStdString(name));
            EXPECT_EQ(kept ? *kept : json(), value) << name;
        }
        EXPECT_FALSE(QFile::exists(documentPath)) << "the document is set aside";
        const QStringList aside = filesBeside(!c.told.empty() ? QStringLiteral("preferences.json.corrupt-*")
                                                              : QStringLiteral("preferences.json.carried-*"));
        ASSERT_EQ(aside.size(), 1);
        QFile backup(QFileInfo(path).absolutePath() + "/" + aside.front());
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_TRUE(backup.readAll() == c.bytes) << "kept byte for byte";

        reopen().set(DefaultsKeys::tcTranslationType(), 3);
        EXPECT_EQ(reopen().get(DefaultsKeys::tcTranslationType()), 3);
        if (c.told.empty()) {
            EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(notices.told().size(), 1) << "told once";
        const QString told = notices.told().front();
        for (const char* words : c.told) EXPECT_TRUE(told.contains(QString::fromUtf8(words))) << told.toStdString();
        for (const char* words : c.notTold) EXPECT_FALSE(told.contains(QString::fromUtf8(words))) << told.toStdString();
        EXPECT_TRUE(told.contains(aside.front())) << told.toStdString();
    }
}

// A list that does not decode is kept aside at each read, but each element's
// text once: read again and again while a session rewrites its own element,
// the kept section gains that element's new texts, never the list again.
TEST_F(DefaultsFixture, AnUndecodableListKeepsEachElementOnce) {
    const QString name = QStringLiteral("historys");
    json stored = json::array();
    for (int i = 0; i < 30; ++i) stored.push_back({{"fileName", "f" + std::to_string(i)}, {"title", std::string(2000, 'x')}});
    stored.push_back({{"fileName", "bad"}}); // does not decode as a session
    writeDocument(QByteArray::fromStdString(json{{"values", {{name.toStdString(), stored}}}}.dump()));
    Defaults& store = reopen();
    for (int read = 0; read < 20; ++read) {
        EXPECT_TRUE(store.get(Defaults::historysKey<SessionRecord>()).empty());
        // The running session's next write, between the reads.
        store.setListElement(name, QStringLiteral("running"),
                             Defaults::elementText(json{{"fileName", "running"}, {"count", read}}), true);
        store.waitForWrites();
    }
    const auto kept = reopen().keptUndecodable(name);
    ASSERT_TRUE(kept);
    std::multiset<std::string> keptTexts;
    for (const json& original : *kept)
        for (const json& element : original) keptTexts.insert(element.dump());
    std::set<std::string> distinct(keptTexts.begin(), keptTexts.end());
    EXPECT_EQ(keptTexts.size(), distinct.size()) << "an element kept twice";
    for (const json& element : stored) EXPECT_TRUE(distinct.contains(element.dump())) << element.dump();
    EXPECT_EQ(distinct.size(), stored.size() + 19) << "the running session's texts before its last";
}

namespace {

// Changes the store's database behind its back, as a damaged or hostile file would.
void changeDatabase(const QString& path, const std::string& sql) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}

// Runs one row of a table of cases in a child process (a fork of this one,
// with no store open) and waits for it: a row that hangs (a store that runs
// what a hostile file holds may never return) is ended after a generous
// bound and fails alone, and the rows after it still run. The child's
// failures are printed by the child as they happen.
void runRowInAChild(const std::function<void()>& row) {
    // A row takes well under a second: a row that hangs fails by name well
    // within the test's own time limit, and the rows after it still run.
    constexpr int kBoundMs = 20000;
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result->total_part_count();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        row();
        Defaults::setShared(nullptr);
        bool failed = false;
        for (int i = partsBefore; i < result->total_part_count(); ++i)
            failed = failed || result->GetTestPartResult(i).failed();
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    pid_t ended = 0;
    QElapsedTimer clock;
    clock.start();
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < kBoundMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the row still ran after " << kBoundMs / 1000 << " s";
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the row failed in its child (above), status " << status;
}

} // namespace

// A database whose tables are not the store's own is kept aside byte for
// byte, never run (no view or trigger of it works on the store), and the
// user is told once: what its pages hold of the store's tables is made again
// from them, read page by page (a file is another program's only where its
// pages hold none), and the store starts empty where they hold none.
TEST_F(DefaultsFixture, AStoreWhoseTablesAreNotItsOwnIsKeptAside) {
    struct Case {
        const char* what;
        std::string sql; // run on a store holding one entry, 2
        int held = 2;    // the entry, as the store made again reads it
    };
    const Case cases[] = {
        {"entries a view over an endless query",
         "ALTER TABLE entries RENAME TO entries_old;"
         "CREATE VIEW entries(name, list, value) AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
         "SELECT 'x', 0, i FROM n;"},
        {"a trigger that empties a table",
         "CREATE TRIGGER wipe AFTER INSERT ON entries BEGIN DELETE FROM entries; END;"},
        // Every write said written and lost, where a name pattern took it
        // for the statistics SQLite keeps.
        {"a trigger named like SQLite's statistics that drops every write",
         "CREATE TRIGGER sqlite1stat_x BEFORE INSERT ON entries BEGIN SELECT RAISE(IGNORE); END;"},
        {"no tables at all", "DROP TABLE entries; DROP TABLE elements; DROP TABLE pieces; DROP TABLE kept;", 0},
        {"a table missing", "DROP TABLE kept;"},
        {"a column of another type",
         "DROP TABLE pieces; CREATE TABLE pieces(key INTEGER PRIMARY KEY, text TEXT NOT NULL);"},
        // Each of these made every later session's write fail, at every start.
        {"an index of the store's name on other columns",
         "DROP INDEX elements_by_file; CREATE UNIQUE INDEX elements_by_file ON elements(list, kept);"},
        {"a CHECK on a column",
         "DROP TABLE pieces; CREATE TABLE pieces(key INTEGER PRIMARY KEY, text BLOB NOT NULL CHECK(length(text) < 4));"},
        {"names compared without case",
         "DROP TABLE entries;"
         "CREATE TABLE entries(name TEXT PRIMARY KEY COLLATE NOCASE, list INTEGER NOT NULL DEFAULT 0, value BLOB);"
         "INSERT INTO entries(name, value) VALUES('tcTranslationType', '2');",
         0}, // a text where the store writes a blob
    };
    Defaults::setShared(nullptr); // each row's child opens its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runRowInAChild([&] {
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            reopen().set(DefaultsKeys::tcTranslationType(), 2);
            Defaults::setShared(nullptr);
            changeDatabase(path, c.sql);
            changeDatabase(path, "PRAGMA wal_checkpoint(TRUNCATE)");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            file.close();

            DamageNotices notices;
            Defaults& store = reopen();
            EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), c.held) << "what its pages hold of the store's";
            store.set(DefaultsKeys::tcTranslationType(), 3);
            EXPECT_EQ(reopen().get(DefaultsKeys::tcTranslationType()), 3);
            QStringList aside = filesBeside(QStringLiteral("preferences.sqlite.corrupt-*"));
            aside.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
            ASSERT_EQ(aside.size(), 1);
            QFile backup(QFileInfo(path).absolutePath() + "/" + aside.front());
            ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
            EXPECT_TRUE(backup.readAll() == bytes) << "kept byte for byte";
            ASSERT_EQ(notices.told().size(), 1);
            EXPECT_TRUE(notices.told().front().contains(aside.front())) << notices.told().front().toStdString();
        });
    }
}

// Element ids that a piece's key cannot hold (a counter or a row past 2^43,
// found only in a damaged file) are numbered again at the start: a new
// element never takes another's pieces, and every list reads as it was.
TEST_F(DefaultsFixture, ElementIdsPastWhatAPieceKeyHoldsAreNumberedAgain) {
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"the id counter past 2^44", "UPDATE sqlite_sequence SET seq = 17592186044420 WHERE name = 'elements'"},
        {"an element past 2^44", "INSERT INTO elements(id, list, kept, position) VALUES(17592186044421, 'other', 0, 0);"
                                 "INSERT INTO entries(name, list) VALUES('other', 1)"},
    };
    const Defaults::Key<std::vector<SessionRecord>> secretList{QStringLiteral("secretList"), {}};
    std::vector<SessionRecord> secrets;
    for (int i = 0; i < 8; ++i) secrets.push_back({QStringLiteral("secret %1").arg(i), i});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        reopen().set(secretList, secrets);
        Defaults::setShared(nullptr);
        changeDatabase(path, c.sql);

        Defaults& store = reopen();
        const json session = {{"fileName", "new"}, {"title", "appended"}, {"count", 1}};
        EXPECT_EQ(store.setListElement(QStringLiteral("historys"), QStringLiteral("new"), Defaults::elementText(session),
                                       true),
                  Defaults::ElementWrite::appended);
        store.waitForWrites();
        Defaults& again = reopen();
        EXPECT_EQ(again.get(secretList), secrets);
        EXPECT_EQ(storedValue(QStringLiteral("historys")), json::array({session}));
    }
}

// An element id a piece's key cannot hold, met after the start (another
// program moved the id counter while the store was open, where the start's
// numbering cannot see it): the write that would take it is refused and
// told, and nothing of it is stored; the next start numbers the elements
// again, and the write goes through.
TEST_F(DefaultsFixture, AnElementIdAPieceKeyCannotHoldIsRefusedAfterTheStartToo) {
    const QString name = QStringLiteral("historys");
    const auto session = [](const char* fileName) { return json{{"fileName", fileName}, {"title", fileName}}; };
    defaults().setListElement(name, QStringLiteral("a"), Defaults::elementText(session("a")), true);
    defaults().waitForWrites();
    // 2^43 - 2: the next id, 2^43 - 1, is the first whose pieces' keys end
    // past the largest key.
    changeDatabase(path, "UPDATE sqlite_sequence SET seq = 8796093022206 WHERE name = 'elements'");
    ToldWriteProblems told;
    defaults().setListElement(name, QStringLiteral("b"), Defaults::elementText(session("b")), true);
    defaults().waitForWrites();
    EXPECT_EQ(defaults().lastElementWrite(name, QStringLiteral("b")), Defaults::ElementWriteState::notWritten);
    ASSERT_TRUE(waitUntil([&] { return !told.problems.empty(); }));
    EXPECT_EQ(told.problems, std::vector{Defaults::WriteProblem::failed});
    EXPECT_EQ(storedValue(name), json::array({session("a")})) << "nothing of the refused element stored";

    Defaults& again = reopen();
    again.setListElement(name, QStringLiteral("b"), Defaults::elementText(session("b")), true);
    again.waitForWrites();
    EXPECT_EQ(storedValue(name), json::array({session("a"), session("b")}));
}

// Keeping a list's original aside where stray rows of kept originals sit
// (a damaged file) keeps it still; a write whose original could not be kept
// does not replace it.
TEST_F(DefaultsFixture, AWriteThatCannotKeepTheOriginalDoesNotReplaceIt) {
    const Defaults::Key<std::vector<SessionRecord>> list{QStringLiteral("list"), {}};
    const json original = json::array({{{"title", "good"}, {"count", 1}}, {{"title", 5}}});
    struct Case {
        const char* what;
        std::string sql;
        bool kept;
        bool afterTheStart = false; // the file changed once the store was open
    };
    // Where the copy of its second element goes: the new list's one element takes the first id.
    const std::string strayPieces =
        "INSERT INTO pieces(key, text) SELECT (seq + 2) * 1048576, 'stray' FROM sqlite_sequence WHERE name = 'elements'";
    const Case cases[] = {
        {"a stray kept element", "INSERT INTO elements(list, kept, position) VALUES('list', 1, 0)", true},
        // New ids go past them: the copy never meets them.
        {"stray pieces where the copy goes, there at the start", strayPieces, true},
        {"stray pieces where the copy goes, put there after the start", strayPieces, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument(QByteArray::fromStdString(json{{"values", {{"list", original}}}}.dump()));
        (void)defaults().string(QStringLiteral("carried")); // the document is carried at the first use
        Defaults::setShared(nullptr);
        if (!c.afterTheStart)
            changeDatabase(path, c.sql);

        Defaults& store = reopen();
        if (c.afterTheStart) {
            (void)store.string(QStringLiteral("carried")); // open: the start looked at the file
            changeDatabase(path, c.sql);
        }
        EXPECT_TRUE(store.get(list).empty());
        store.set(list, {{QStringLiteral("new"), 2}});
        Defaults& again = reopen();
        const auto kept = again.keptUndecodable(QStringLiteral("list"));
        if (c.kept) {
            EXPECT_EQ(again.get(list), (std::vector<SessionRecord>{{QStringLiteral("new"), 2}}));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->back(), original);
        } else {
            EXPECT_EQ(storedValue(QStringLiteral("list")), original) << "not replaced";
        }
    }
}

// An appended element reads last, also after an element whose place in the
// list is not a number (a damaged file).
TEST_F(DefaultsFixture, AnAppendedElementReadsLastAfterAPlaceThatIsNoNumber) {
    const QString name = QStringLiteral("historys");
    const auto session = [](const char* fileName) { return json{{"fileName", fileName}}; };
    for (const char* fileName : {"a", "b", "c"})
        defaults().setListElement(name, QString::fromLatin1(fileName), Defaults::elementText(session(fileName)), true);
    Defaults::setShared(nullptr);
    changeDatabase(path,
                   "UPDATE elements SET position = 'last' WHERE fileName = 'c'");
    Defaults& store = reopen();
    store.setListElement(name, QStringLiteral("d"), Defaults::elementText(session("d")), true);
    store.waitForWrites();
    EXPECT_EQ(storedValue(name), json::array({session("a"), session("b"), session("c"), session("d")}));
}

// An earlier document holding a list element too long to keep (2^20 pieces)
// starts the program: that element is skipped, what is around it carried,
// the document kept aside and the user told.
TEST_F(DefaultsFixture, AnElementTooLongToKeepIsSkippedAtTheCarryOver) {
    // 128 bytes whose last 64 make the piece cutter cut after them: repeated,
    // a text of one piece per 128 bytes.
    std::mt19937 random(12);
    std::string unit;
    for (;;) {
        unit = std::string(64, 'a');
        for (int i = 0; i < 64; ++i) unit += char('a' + random() % 26);
        const Defaults::StoredText three(unit + unit + unit);
        if (three.pieces().size() == 3 && three.pieces()[0].size() == 128 && three.pieces()[1].size() == 128) break;
    }
    QByteArray document = "{\"values\": {\"tcTranslationType\": 2, \"list\": [1, \"";
    document.reserve(qsizetype(unit.size()) << 20 | 4096);
    for (int i = 0; i < (1 << 20); ++i) document.append(unit.data(), qsizetype(unit.size()));
    document += "\", 3]}}";
    DamageNotices notices;
    writeDocument(document);
    document = {};
    EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_EQ(storedValue(QStringLiteral("list")), json::array({1, 3}));
    EXPECT_EQ(filesBeside(QStringLiteral("preferences.json.corrupt-*")).size(), 1);
    ASSERT_EQ(notices.told().size(), 1);
    EXPECT_TRUE(notices.told().front().contains(QStringLiteral("“list”中的一项（过长）")))
        << notices.told().front().toStdString();
}

// A list element is carried as the text a whole parse of it would write
// again (members in their keys' order, of two equal keys the last, numbers
// and strings as a dump writes them), so that readers of its text find its
// members where every writer puts them.
TEST_F(DefaultsFixture, AListElementIsCarriedAsTheTextAWholeParseWouldWrite) {
    const std::vector<std::string> elements = {
        R"({"title": "前", "models": [{"b": 1.50, "a": "\u540c\"\\\/"}, []], "fileName": "1", "title": "后"})",
        R"([1e2, -0.0, 12345678901234567890, {"z": {}, "y": [{"x": null}]}, true, "\ud834\udd1e"])",
        R"("a string element")",
        R"({})",
    };
    std::string list = "[";
    for (const std::string& element : elements) list += (list.size() > 1 ? ", " : "") + element;
    writeDocument(QByteArray::fromStdString("{\"values\": {\"list\": " + list + "]}}"));
    std::vector<std::string> texts;
    ASSERT_TRUE(defaults().forEachElementEnds(QStringLiteral("list"), 1 << 20, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole) return Defaults::EndsAnswer::whole;
        texts.emplace_back(ends.head);
        return Defaults::EndsAnswer::next;
    }));
    ASSERT_EQ(texts.size(), elements.size());
    for (size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(texts[i], json::parse(elements[i]).dump()) << elements[i];
    // Found by its "fileName", as a session's writer finds it.
    const json replacement = {{"fileName", "1"}, {"title", "新"}};
    EXPECT_EQ(defaults().setListElement(QStringLiteral("list"), QStringLiteral("1"),
                                        Defaults::elementText(replacement), false),
              Defaults::ElementWrite::replaced);
    defaults().waitForWrites();
    EXPECT_EQ(storedValue(QStringLiteral("list"))[0], replacement);
}
