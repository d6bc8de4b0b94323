/*
 * Checks the preference store through the values it reads back and the bytes it leaves on disk.
 * Most tests write through one store or plant a raw document, call reopen() to stand for a
 * restart, and then look at both. The profile stored by signIn() decides the names of the per-user
 * keys, so such a key has to be built after the sign-in it is meant for. The last two tests need
 * no store: they compare text built in pieces with the same text made at once, using fixed random
 * seeds.
 */
#include "defaults_fixture.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/preference_keys.h"
#include "api/translate_setting_model.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

using nlohmann::json;

namespace {

// Stands in for the history store's saved-session element.
struct SessionRecord {
    QString title;
    int count = 0;
    bool operator==(const SessionRecord&) const = default;
};
// The generated reader requires both fields: an element without "count" throws when converted. The
// tests of undecodable values rely on this.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SessionRecord, title, count)

struct Profile {
    QString userId;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Profile, userId)

void signIn(const QString& userId) { Defaults::shared().set(DefaultsKeys::userInfo<Profile>(), Profile{userId}); }
// An empty optional stands for no profile, which takes the user id off the per-user key names
// again.
void signOut() { Defaults::shared().set(DefaultsKeys::userInfo<Profile>(), std::optional<Profile>()); }

} // namespace

TEST_F(DefaultsFixture, AbsentEntriesReadAsTheirDefaults) {
    EXPECT_TRUE(defaults().get(DefaultsKeys::secretList()).empty());
    EXPECT_TRUE(defaults().get(Defaults::historysKey<SessionRecord>()).empty());
    EXPECT_TRUE(defaults().get(Defaults::imageHistorysKey()).empty());
    // True here, and 1 for the audio type below, show that the key's own default comes back and
    // not merely a zeroed value.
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
    // The temporary folder is new for each test, so the document exists only if something wrote
    // it.
    EXPECT_FALSE(QFile::exists(path)) << "reading writes nothing";
}

TEST_F(DefaultsFixture, ValuesSurviveARestartAndAbsentRemoves) {
    defaults().set(DefaultsKeys::tcTranslationType(), 2);
    defaults().set(DefaultsKeys::aiChatFlag(), false);
    defaults().set(DefaultsKeys::hostChannelSeletctName(), std::optional<QString>(QStringLiteral("线路二")));
    defaults().set(DefaultsKeys::leftTcHModel(), std::optional(LanguageListModel{"Y", "英语", "en-US", "en"}));
    defaults().set(Defaults::docmentHistorysKey(),
                   std::optional(DocumentTranslationModel{1.5, "a.pdf", "2026-01-01 10:00:00", "a.pdf", 0, "中文",
                                                          "英语", "0", "ref", ""}));
    // These entries are written by plain name, without a typed key, and read back below with
    // number() and string().
    defaults().setValue(QStringLiteral("screen_x"), 12.5);
    defaults().setValue(QStringLiteral("toDayTime"), QStringLiteral("2026-12-12"));

    // Another store takes the place of the shared one, so references from before a reopen() must
    // not be used after it. That is why each stage has its own variable.
    Defaults& again = reopen();
    EXPECT_EQ(again.get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_FALSE(again.get(DefaultsKeys::aiChatFlag()));
    EXPECT_EQ(again.get(DefaultsKeys::hostChannelSeletctName()), QStringLiteral("线路二"));
    EXPECT_EQ(again.get(DefaultsKeys::leftTcHModel())->name, "英语");
    EXPECT_EQ(again.get(Defaults::docmentHistorysKey())->orginPath, "ref");
    EXPECT_EQ(again.number(QStringLiteral("screen_x")), 12.5);
    EXPECT_EQ(again.string(QStringLiteral("toDayTime")), QStringLiteral("2026-12-12"));
    EXPECT_FALSE(again.string(QStringLiteral("screen_x"))) << "a number is not read as text";

    // Two ways to remove an entry: an empty optional through a typed key, and removeObject() by
    // name. Both have to hold after the next reopen, and the entry beside them has to stay.
    again.set(DefaultsKeys::leftTcHModel(), std::optional<LanguageListModel>());
    again.removeObject(QStringLiteral("toDayTime"));
    Defaults& third = reopen();
    EXPECT_FALSE(third.get(DefaultsKeys::leftTcHModel()));
    EXPECT_FALSE(third.string(QStringLiteral("toDayTime")));
    EXPECT_EQ(third.get(DefaultsKeys::tcTranslationType()), 2);
}

TEST_F(DefaultsFixture, PerUserKeysFollowTheStoredProfile) {
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys");
    EXPECT_EQ(Defaults::translateSettingKey().name, "translateSetting");
    EXPECT_EQ(Defaults::imageHistorysKey().name, "imageHistorys");
    EXPECT_EQ(Defaults::docmentHistorysKey().name, "docmentHistorys");

    // The key is built while nobody is signed in, so this list lands under plain "historys".
    defaults().set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("signed out"), 1}});

    signIn(QStringLiteral("1024"));
    // The user id is added straight to the base name: "historys" and "1024" give "historys1024".
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys1024");
    EXPECT_EQ(Defaults::translateSettingKey().name, "translateSetting1024");
    EXPECT_EQ(Defaults::imageHistorysKey().name, "imageHistorys1024");
    EXPECT_EQ(Defaults::docmentHistorysKey().name, "docmentHistorys1024");
    EXPECT_TRUE(defaults().get(Defaults::historysKey<SessionRecord>()).empty())
        << "what was saved while signed out is not seen by the user";
    // Stored under "historys1024", leaving the signed-out list alone. The sign-out and second
    // sign-in below switch between the two lists and find both intact.
    defaults().set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("mine"), 2}});

    signOut();
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys");
    EXPECT_EQ(defaults().get(Defaults::historysKey<SessionRecord>()).front().title, "signed out");
    signIn(QStringLiteral("1024"));
    EXPECT_EQ(defaults().get(Defaults::historysKey<SessionRecord>()).front().title, "mine");
}

TEST_F(DefaultsFixture, MeetingSettingsAreNormalisedAndWrittenBackOnce) {
    // The stored colour, the colour a load must return, and whether that load has to change the
    // document.
    struct Case {
        const char* stored;
        const char* read;
        bool rewritten;
    };
    // The old grey #4A4A4A is matched whatever the case of its letters and read as #1D1E1F. Other
    // colours pass unchanged, and so does an empty one, which is not filled in with the default.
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
        // Taken before the load, so a difference afterwards tells that the load wrote the new
        // colour back.
        const QByteArray before = documentBytes();

        const MeetingSettingsModel first = loadMeetingSettings(reopen());
        EXPECT_EQ(first.backgroundColor, c.read);
        // Only the background is normalised: the speaker name set above must come through
        // untouched.
        EXPECT_EQ(first.mine, stored.mine);
        EXPECT_EQ(documentBytes() != before, c.rewritten);

        const QByteArray afterFirst = documentBytes();
        EXPECT_EQ(loadMeetingSettings(reopen()).backgroundColor, c.read);
        EXPECT_EQ(documentBytes(), afterFirst) << "the second load writes nothing";
    }
}

TEST_F(DefaultsFixture, CorruptDocumentIsKeptAsideAndTheStoreStartsEmpty) {
    // Four kinds of damage: JSON cut off in the middle, a valid array where an object is needed,
    // "values" that is not an object, and bytes that are not UTF-8 text.
    const QByteArray cases[] = {"{\"values\": {\"aiChatFlag\": fal", "[1,2,3]", "{\"values\": 3}", "\xff\xfe"};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the backup of the previous round too; otherwise the count of one below would fail
        // from the second round on.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeDocument(bytes);
        Defaults& store = reopen();
        // The first case breaks off inside a false for this very flag, so true shows that nothing
        // is salvaged from a damaged document.
        EXPECT_TRUE(store.get(DefaultsKeys::aiChatFlag()));

        // The end of the backup's name is not fixed, hence the wildcard.
        const QStringList backups =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("preferences.json.corrupt-*")});
        ASSERT_EQ(backups.size(), 1);
        QFile backup(QFileInfo(path).absolutePath() + "/" + backups.front());
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_EQ(backup.readAll(), bytes);

        // With the damaged document set aside, writing works again and the value lasts over a
        // reopen.
        store.set(DefaultsKeys::tcTranslationType(), 3);
        EXPECT_EQ(reopen().get(DefaultsKeys::tcTranslationType()), 3);
    }
}

TEST_F(DefaultsFixture, UnreadableDocumentIsNeverOverwritten) {
    // A folder where the document should be: it exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/keep.me")));
    Defaults& store = reopen();
    EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), 0);
    store.set(DefaultsKeys::tcTranslationType(), 1);
    EXPECT_EQ(store.get(DefaultsKeys::tcTranslationType()), 1) << "kept for this run";
    // The inner folder is the witness: had the write replaced the path with a file, it would be
    // gone.
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/keep.me")).isDir());
}

TEST_F(DefaultsFixture, UndecodableListIsKeptWhenTheNextWriteReplacesIt) {
    // The second element has no "count", so it cannot become a SessionRecord although the first
    // one can.
    const json storedList = json::array({{{"title", "good"}, {"count", 1}}, {{"title", "bad"}}});
    writeDocument(QByteArray::fromStdString(json{{"values", {{"historys", storedList}}}}.dump()));

    Defaults& store = reopen();
    EXPECT_TRUE(store.get(Defaults::historysKey<SessionRecord>()).empty()) << "one bad element: reads as empty";
    // Replaces the list that read as empty. Without a kept copy, the good element would be lost
    // along with the bad one.
    store.set(Defaults::historysKey<SessionRecord>(), {{QStringLiteral("new"), 3}});

    Defaults& again = reopen();
    EXPECT_EQ(again.get(Defaults::historysKey<SessionRecord>()), (std::vector<SessionRecord>{{"new", 3}}));
    ASSERT_TRUE(again.keptUndecodable(QStringLiteral("historys")));
    // Kept values form an array with one entry for each original. The whole old list is therefore
    // a single entry, which makes the expected value a list inside a list.
    json expected = json::array();
    expected.push_back(storedList);
    EXPECT_EQ(*again.keptUndecodable(QStringLiteral("historys")), expected);

    // A write without a read first keeps the original too, and each original is kept once.
    writeDocument(QByteArray::fromStdString(json{{"values", {{"tcTranslationType", "two"}}}}.dump()));
    Defaults& blind = reopen();
    // The stored text "two" does not fit this key's int, and no get() has found that out yet, so
    // set() has to look at the old value itself before replacing it.
    blind.set(DefaultsKeys::tcTranslationType(), 2);
    EXPECT_EQ(blind.get(DefaultsKeys::tcTranslationType()), 2);
    EXPECT_EQ(*reopen().keptUndecodable(QStringLiteral("tcTranslationType")), json::array({"two"}));
}

TEST_F(DefaultsFixture, SecretsLiveInTheKeychainNotInTheDocument) {
    // Secrets go through the same setValue() as other entries; the entry's name decides that they
    // belong in the keychain.
    defaults().setValue(QStringLiteral("login_token"), QStringLiteral("tok-SECRET-1"));
    defaults().setValue(QStringLiteral("login_pwd"), QStringLiteral("pw-SECRET-2"));
    defaults().setValue(QStringLiteral("login_user"), QStringLiteral("13800000000"));
    signIn(QStringLiteral("7"));

    EXPECT_EQ(keychain.items().value(QStringLiteral("login_token")), "tok-SECRET-1");
    EXPECT_EQ(keychain.items().value(QStringLiteral("login_pwd")), "pw-SECRET-2");
    // Both secret values contain this marker, so one search covers the token and the password.
    EXPECT_FALSE(documentBytes().contains("SECRET"));
    // The account name is an ordinary entry. Finding it also proves that the document was written,
    // so the search above did not pass on an empty file.
    EXPECT_TRUE(documentBytes().contains("13800000000"));

    Defaults& again = reopen();
    EXPECT_EQ(again.string(QStringLiteral("login_token")), QStringLiteral("tok-SECRET-1"));
    EXPECT_EQ(again.string(QStringLiteral("login_pwd")), QStringLiteral("pw-SECRET-2"));

    // The login page removes the token while the profile stays.
    again.removeObject(QStringLiteral("login_token"));
    EXPECT_FALSE(again.string(QStringLiteral("login_token")));
    EXPECT_FALSE(keychain.items().contains(QStringLiteral("login_token")));
    // Removing the token does not sign the user out: the profile still supplies the "7" at the end
    // of the key.
    EXPECT_EQ(Defaults::historysKey<SessionRecord>().name, "historys7");
}

TEST_F(DefaultsFixture, UnavailableKeychainKeepsSecretsForThisRunOnly) {
    keychain.setUnavailable(true);
    defaults().setValue(QStringLiteral("login_token"), QStringLiteral("tok-SECRET-3"));
    EXPECT_EQ(defaults().string(QStringLiteral("login_token")), QStringLiteral("tok-SECRET-3"));
    // A keychain that cannot be reached must not make the store fall back to the document.
    EXPECT_FALSE(documentBytes().contains("SECRET"));
    // Made available before the reopen, so the missing token means it was not saved, and not that
    // the keychain could not be asked.
    keychain.setUnavailable(false);
    EXPECT_FALSE(reopen().string(QStringLiteral("login_token")));
}

// Lists are held element by element and the document is put together from
// the pieces: it must read back, and look, exactly as one dump of the whole.
TEST_F(DefaultsFixture, TheDocumentIsWhatOneDumpOfTheWholeGives) {
    // The object under "broken" lacks "count" and has a number for its title. Replacing it below
    // makes the store add its "undecodable" section, so that part of the document is compared as
    // well.
    writeDocument(QByteArray::fromStdString(json{{"values", {{"broken", {{"title", 5}}}}}}.dump()));
    reopen();
    EXPECT_FALSE(defaults().get(Defaults::OptionalKey<SessionRecord>{QStringLiteral("broken")}));
    defaults().set(Defaults::Key<std::vector<SessionRecord>>{QStringLiteral("broken"), {}},
                   {{QStringLiteral("换\"行\n"), 1}});
    defaults().set(Defaults::Key<std::vector<SessionRecord>>{QStringLiteral("historys"), {}},
                   {{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 2}});
    // An empty list has its own short form in a dump, which text joined from elements must match.
    defaults().set(Defaults::Key<std::vector<int>>{QStringLiteral("empty"), {}}, {});
    defaults().set(DefaultsKeys::tcTranslationType(), 2);
    // The JSON library sorts object keys, so this late entry has to come out ahead of "broken".
    // Writing entries in the order they were set would fail the comparison.
    defaults().setValue(QStringLiteral("a first"), QStringLiteral("text"));
    defaults().set(Defaults::OptionalKey<SessionRecord>{QStringLiteral("object")}, SessionRecord{QStringLiteral("x"), 3});
    // Lists inside a list, one of them empty, check the indentation of deeper levels.
    defaults().set(Defaults::Key<std::vector<std::vector<int>>>{QStringLiteral("nested"), {}}, {{1, 2}, {}});
    // The element is handed over as finished text. The last argument allows it to be added, and as
    // "sessions" does not exist yet, it starts the list.
    defaults().setListElement(QStringLiteral("sessions"), QStringLiteral("f1"),
                              Defaults::elementText(json{{"fileName", "f1"}, {"models", json::array({1})}}), true);
    // A long session: kept compressed, written out in several pieces.
    json longSession = {{"fileName", "f2"}, {"models", json::array()}};
    // Each item takes over 50 bytes, so the session passes 150,000. The quotes and line breaks in
    // every text have to survive both escaping and cutting into pieces.
    for (int i = 0; i < 3000; ++i)
        longSession["models"].push_back({{"sourceText", "第" + std::to_string(i) + "句，\"引号\"\n换行"}, {"index", i}});
    defaults().setListElement(QStringLiteral("sessions"), QStringLiteral("f2"), Defaults::elementText(longSession), true);
    // The file is read right after this, so pending writes must have reached it.
    defaults().waitForWrites();

    const QByteArray written = documentBytes();
    const json parsed = json::parse(written.toStdString());
    // Parsing and dumping again gives the library's own form, with sorted keys and an indent of
    // one space. Equal bytes therefore cover order, spacing and escaping, and also rule out a key
    // written twice, since parsing would drop one.
    EXPECT_EQ(written.toStdString(), parsed.dump(1));
    EXPECT_TRUE(parsed.contains("undecodable"));
    EXPECT_EQ(parsed["values"]["historys"][1]["title"], "乙");
    EXPECT_EQ(parsed["values"]["broken"][0]["title"], "换\"行\n");
    EXPECT_EQ(parsed["values"]["empty"], json::array());
    EXPECT_EQ(parsed["values"]["sessions"][1], longSession);

    Defaults& again = reopen();
    const auto historys = again.get(Defaults::Key<std::vector<SessionRecord>>{QStringLiteral("historys"), {}});
    EXPECT_EQ(historys, (std::vector<SessionRecord>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 2}}));
    EXPECT_EQ(again.get(DefaultsKeys::tcTranslationType()), 2);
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
        // Whether an element that is not found may be added; if false, the write is refused.
        bool append;
        Defaults::ElementWrite outcome;
        json after;            // the value after; null when absent
    };
    // The second element has no "fileName", so it can match no name and has to stay as it is, in
    // its place.
    const json two = json::array({{{"fileName", "a"}, {"count", 1}}, {{"weird", true}}});
    // Stored counts are 1 and the call writes 9. Replacing "a" turns its 1 into 9 and leaves it
    // first; writing "b" without append finds no match, reports missing and leaves the list as it
    // was.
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
        // Null in the table means the entry is left out of the document, not that a JSON null is
        // stored.
        if (!c.stored.is_null()) values[name.toStdString()] = c.stored;
        writeDocument(QByteArray::fromStdString(json{{"values", values}}.dump()));
        Defaults& store = reopen();
        EXPECT_EQ(store.setListElement(name, QString::fromLatin1(c.fileName), element(c.fileName, 9), c.append),
                  c.outcome);
        store.waitForWrites();
        const json document = json::parse(documentBytes().toStdString());
        // A refused write must not leave an empty list or a null behind under the name.
        if (c.after.is_null()) {
            EXPECT_FALSE(document["values"].contains(name.toStdString()));
        } else {
            EXPECT_EQ(document["values"][name.toStdString()], c.after);
            // Reading through a new store checks that the joined text also decodes, element by
            // element.
            EXPECT_EQ(reopen().get(Defaults::Key<std::vector<json>>{name, {}}), c.after.get<std::vector<json>>());
        }
        // Only the last case has text where the list should be. The new list takes its place and
        // the old text must be found among the kept values.
        if (c.stored.is_string()) {
            EXPECT_EQ(reopen().keptUndecodable(name), json::array({c.stored}));
        }
    }
}

namespace {

// Random JSON of the kinds a stored element holds: texts with quotes, line
// breaks and Chinese, numbers, nested objects and arrays, empty ones.
class RandomJson {
public:
    explicit RandomJson(unsigned seed) : m_random(seed) {}

    // A number from 0 to n - 1; n must be at least 1, or the range would be empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // The limit counts pieces, not bytes: 40 pieces can be up to 160 bytes, as the emoji takes
    // four. Whole pieces are joined, so the text stays valid UTF-8, which dumping needs.
    std::string text(int longest) {
        static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\t", "/", "中", "文", "，", "😀", "0"};
        std::string out;
        for (int n = below(longest + 1); n > 0; --n) out += pieces[below(int(std::size(pieces)))];
        return out;
    }

    json value(int depth) {
        // At depth 0 only the five plain kinds can be drawn, which ends the recursion. Above that,
        // one draw in eight gives an array and two give an object, because 6 and 7 both reach the
        // default.
        switch (below(depth > 0 ? 8 : 5)) {
        case 0: return below(1000) - 500;
        // Dividing by 7 mostly gives fractions without a short decimal form, so the digits written
        // have to agree as well.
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
            // Up to four entries; a name drawn twice overwrites the first, and a name may be
            // empty.
            for (int n = below(5); n > 0; --n) object[text(6)] = value(depth - 1);
            return object;
        }
        }
    }

private:
    std::mt19937 m_random;
};

} // namespace

// A stored text put together from pieces, compressed as they come once it is
// long, reads back as the pieces joined, and appends after what a document
// already holds. Lengths around the point where compression starts, texts
// that compress well and texts that do not (random bytes grow when deflated).
TEST(DefaultsStoredText, PiecesReadBackAsOneTextAtEveryLength) {
    std::mt19937 random(46);
    // Zero and one are the smallest cases, the next three lie just below, on and just above 16384,
    // and the last is 1 MiB.
    const size_t lengths[] = {0, 1, 16383, 16384, 16385, 40000, 1 << 20};
    for (const bool compressible : {true, false}) {
        for (const size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << length << (compressible ? " bytes of text" : " random bytes"));
            std::string whole(length, ' ');
            // The literal has 16 characters, so the remainder stays inside it. Positions 0, 1 and
            // 13 give indexes 0, 7 and 12, that is "{", "s" and "]". The i / 13 part shifts the
            // pattern as it goes, yet the text still compresses well.
            for (size_t i = 0; i < length; ++i)
                whole[i] = compressible ? "{\"models\": [] }\n"[(i * 7 + i / 13) % 16] : char(random() & 0xff);
            Defaults::StoredText::Builder builder;
            // A piece may be empty, in which case the position stays and another size is drawn.
            // For length 0 the loop does not run, so finish() is called on a builder that was
            // given nothing.
            for (size_t at = 0; at < length;) {
                // Pieces from nothing to 20,000 bytes: most far below the
                // point where compression starts, some across it.
                const size_t size = std::min(length - at, size_t(random() % 4 == 0 ? random() % 20000 : random() % 200));
                builder.append(std::string_view(whole).substr(at, size));
                at += size;
            }
            const Defaults::StoredText built = builder.finish();
            // Made from the whole text in one go; it must behave the same as the built one in
            // every check below.
            const Defaults::StoredText once{whole};
            for (const Defaults::StoredText* text : {&built, &once}) {
                EXPECT_EQ(text->size(), length);
                // Compared as a plain truth value, so that a failure does not print up to a
                // megabyte of bytes.
                EXPECT_TRUE(text->text() == whole);
                std::string document = "{\n \"values\": ";
                text->appendTo(document);
                EXPECT_TRUE(document == "{\n \"values\": " + whole);
                std::string pieces;
                // The text may arrive in several calls, so the pieces are joined before they are
                // compared.
                text->writeTo([&pieces](std::string_view piece) { pieces.append(piece); });
                EXPECT_TRUE(pieces == whole);
            }
        }
    }
}

// A list element made item by item is, byte for byte, the text of the whole
// element made at once: the list's key first, last, among the others or not
// in the element yet, no items, one, and enough to be kept compressed.
TEST(DefaultsStoredText, AnElementMadeItemByItemIsTheTextOfTheWhole) {
    RandomJson random(4602);
    // In byte order "a", "fileName" and "Models" come before "models", while "models2", "time",
    // "zz" and the Chinese key come after it. The list can thus fall at either end of the element
    // or between other keys.
    const std::string keys[] = {"a", "fileName", "models", "time", "zz", "models2", "Models", "中文"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        json head = json::object();
        // Up to five draws; a repeated key overwrites the earlier value, so the head may hold
        // fewer entries, or none.
        for (int n = random.below(6); n > 0; --n) head[keys[random.below(int(std::size(keys)))]] = random.value(2);
        // About half the rounds use "models" outright; the others take one of the eight keys,
        // which the head may already contain.
        const std::string listKey = random.below(2) ? std::string("models") : keys[random.below(int(std::size(keys)))];
        // The item count is 0, 1, 2, up to 39, or from 200 to 399, each picked about equally
        // often.
        const int count = std::array{0, 1, 2, random.below(40), 200 + random.below(200)}[random.below(5)];
        std::vector<json> items;
        // About three items in four are objects carrying their own index, so items put in the
        // wrong order would show.
        for (int i = 0; i < count; ++i)
            items.push_back(random.below(4) ? json{{"sourceText", random.text(60)}, {"index", i}, {"more", random.value(2)}}
                                            : random.value(2));
        json whole = head;
        // If the head already has this key, its old value is replaced. The text made item by item
        // must leave that old value out too.
        whole[listKey] = items;
        const Defaults::ElementText reference = Defaults::elementText(whole);
        // Records which items the builder asks for, to be checked at the end of the round.
        std::vector<size_t> asked;
        const Defaults::ElementText streamed =
            Defaults::elementText(head, listKey, items.size(), [&](size_t i) {
                asked.push_back(i);
                return items[i];
            });
        ASSERT_EQ(streamed->size(), reference->size());
        ASSERT_TRUE(streamed->text() == reference->text());
        // Both texts come from the same class and could share a mistake, so the result is also
        // parsed and compared with the JSON value itself.
        EXPECT_EQ(json::parse(streamed->text()), whole);
        ASSERT_EQ(asked.size(), items.size());
        // Each item is asked for once and in rising order: three items give 0, 1, 2. A caller can
        // therefore produce its items one after another.
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i);
    }
}
