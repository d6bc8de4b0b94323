/*
 * Checks the two objects behind the meeting subtitles without showing a view: the settings store,
 * which loads, edits and saves a MeetingSettingsModel, and the view model, which loads language
 * lists, keeps the chosen languages, collects subtitle rows and writes meetings to the database.
 * Both persist through DefaultsKeys, so the tests seed and read the same keys directly instead of
 * trusting what the object holds in memory. Language tests script the server's reply first and
 * then run fetchBoth, because choices are filled in and corrected when the lists arrive. Changes
 * are reported through closures, which the tests count or use to capture values.
 */
#include "meeting/meeting_setting_view_model.h"
#include "meeting/meeting_view_model.h"
#include "meeting_test_support.h"

#include <gtest/gtest.h>

namespace {

using Keys = std::function<DefaultsKeys::LanguageKey()>;

// --- settings store ---------------------------------------------------------

class MeetingSettingStoreTest : public DefaultsFixture {};

// Loading is a pure read when the key is absent: the defaults come from the model itself, and the
// last check makes sure they are not written out as if the user had chosen them.
TEST_F(MeetingSettingStoreTest, NothingStoredReadsTheDefaultsAndWritesNothing) {
    MeetingSettingViewModel store;
    const MeetingSettingsModel model = store.loadSettings();
    EXPECT_EQ(model.layout, MeetingSubtitleLayout::horizontal);
    EXPECT_EQ(model.backgroundColor, "#1D1E1F");
    for (const auto& party : {model.mine, model.other}) {
        EXPECT_EQ(party.speakerName, "");
        EXPECT_EQ(party.fontSize, 16);
        EXPECT_EQ(party.displayMode, MeetingSubtitleDisplayMode::bilingual);
        EXPECT_EQ(party.originalTextColor, "#DEDEDE");
        EXPECT_EQ(party.translationTextColor, "#77B971");
    }
    EXPECT_FALSE(storedBytes().contains("meetingSettings"));
}

// The old colour is given in lower case here, so the migration cannot depend on an exact match
// with the upper-case spelling. The custom text colour must survive, since the whole model is
// written back and not just the background.
TEST_F(MeetingSettingStoreTest, OldDarkBackgroundIsMigratedAndWrittenBackOnceWithoutClosure) {
    MeetingSettingsModel old;
    old.backgroundColor = "#4a4a4a";
    old.mine.originalTextColor = "#E9C686";
    defaults().set(DefaultsKeys::meetingSettings(), old);
    MeetingSettingViewModel store;
    int calls = 0;
    store.onSettingsChanged = [&](const MeetingSettingsModel&) { ++calls; };
    const auto model = store.loadSettings();
    EXPECT_EQ(model.backgroundColor, "#1D1E1F");
    EXPECT_EQ(model.mine.originalTextColor, "#E9C686");
    // Reads through reopen() and not from the returned model, so a migration that lived in memory
    // alone would fail here.
    EXPECT_EQ(reopen().get(DefaultsKeys::meetingSettings()).backgroundColor, "#1D1E1F");
    // Loading may rewrite the stored value, but it is not an edit: an owner that reloads from this
    // closure must not be called by a plain load.
    EXPECT_EQ(calls, 0);
}

// The text is trimmed, parsed as a whole number with an optional sign, then clamped to 10...48. So
// "-3" parses and becomes 10, while "12.5", "1 2" and "0x10" are rejected outright.
TEST_F(MeetingSettingStoreTest, FontSizeTextIsTrimmedParsedAndClamped) {
    struct Case {
        const char* text;
        // Empty means the text is rejected: nothing is stored, the size still reads as the default
        // 16, and the closure stays silent.
        std::optional<int> stored;
    };
    // The twenty-digit number shows the difference between clamping and rejecting: 49 is a number
    // and becomes 48, but a value too large to parse is refused, not cut to 48.
    const Case cases[] = {
        {"9", 10},          {"49", 48},       {" 20 ", 20}, {"+12", 12},  {"-3", 10},
        {"12.5", {}},       {"abc", {}},      {"", {}},     {" \n", {}},  {"99999999999999999999", {}},
        {"1 2", {}},        {"+-3", {}},      {"0x10", {}}, {"\t30\n", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a rejected text would read back the size stored by the case before it, for
        // example 10 from "-3" ahead of "12.5", and not the default 16.
        defaults().removeObject("meetingSettings");
        MeetingSettingViewModel store;
        int calls = 0;
        store.onSettingsChanged = [&](const MeetingSettingsModel&) { ++calls; };
        store.updateFontSize(QString::fromUtf8(c.text), MeetingSide::other);
        const auto model = store.loadSettings();
        EXPECT_EQ(model.other.fontSize, c.stored.value_or(16));
        EXPECT_EQ(model.mine.fontSize, 16) << "the other party is untouched";
        EXPECT_EQ(calls, c.stored ? 1 : 0);
    }
}

TEST_F(MeetingSettingStoreTest, SpeakerNameIsTrimmedAndOnlyItsPartyChanges) {
    MeetingSettingViewModel store;
    // Stays empty until the closure runs, so the ASSERT below separates "not reported" from
    // "reported with a wrong name".
    std::optional<MeetingSettingsModel> reported;
    store.onSettingsChanged = [&](const MeetingSettingsModel& m) { reported = m; };
    store.updateSpeakerName("  王经理 \n", MeetingSide::mine);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->mine.speakerName, "王经理");
    EXPECT_EQ(reported->other, MeetingPartySettings{});
    // A name of spaces trims to nothing and is still stored, replacing the earlier name. This is
    // how a user removes a speaker name, unlike an empty font size, which is ignored.
    store.updateSpeakerName("   ", MeetingSide::mine);
    EXPECT_EQ(store.loadSettings().mine.speakerName, "");
}

// --- view model: languages -----------------------------------------------

class MeetingViewModelTest : public MeetingFixture {
protected:
    // Requests list kinds 1 and 2 and runs the event loop until both have been handled, in
    // whichever order they finish. The reply for the language path has to be scripted before this
    // is called. A failed reply counts as handled too, since the closure also fires after the
    // fallback.
    void fetchBoth(MeetingViewModel& model) {
        int changes = 0;
        model.onLanguagesChanged = [&] { ++changes; };
        model.fetchLanguages(1);
        model.fetchLanguages(2);
        ASSERT_TRUE(waitUntil([&] { return changes == 2; }, 10000));
        // Clears the closure because it refers to the local counter, which ends with this call,
        // while the model is used further by the tests.
        model.onLanguagesChanged = nullptr;
    }
    static QStringList names(const std::vector<LanguageListModel>& list) {
        QStringList out;
        for (const auto& e : list)
            out << e.name;
        return out;
    }
    // Reads the choice from the defaults and not from the model, so the assertions see what was
    // persisted.
    std::optional<LanguageListModel> stored(const DefaultsKeys::LanguageKey& key) { return defaults().get(key); }
};

// A server error, a successful but empty list and a refusal must all end the same way: both lists
// are usable and all four choices are set, so the user can start without a working language
// service.
TEST_F(MeetingViewModelTest, FailedOrEmptyListsFallBackToBuiltInsAndStoreTheDefaults) {
    const ScriptedReply replies[] = {ScriptedReply::serverErrorHtml(), ScriptedReply::success(nlohmann::json::array()),
                                     ScriptedReply::refusal(QStringLiteral("不可用"))};
    for (const auto& reply : replies) {
        // The first pass stores the four defaults. If they were left in place, the later replies
        // would pass even if their fallback stored nothing.
        defaults().removeObject("meetingLeftLanguage");
        defaults().removeObject("meetingRightLanguage");
        defaults().removeObject("meetingOtherLeftLanguage");
        defaults().removeObject("meetingOtherRightLanguage");
        service.setReply("/api/language/getlist", reply);
        MeetingViewModel model(&tool, store.get());
        fetchBoth(model);
        EXPECT_EQ(names(model.leftLanguages), QStringList({"中文（普通话，简体）", "英语（美国）"}));
        EXPECT_EQ(names(model.rightLanguages), QStringList({"英语", "简体中文"}));
        EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage()), MeetingViewModel::defaultMineSource());
        EXPECT_EQ(stored(DefaultsKeys::meetingRightLanguage()), MeetingViewModel::defaultMineTarget());
        EXPECT_EQ(stored(DefaultsKeys::meetingOtherLeftLanguage()), MeetingViewModel::defaultOtherSource());
        EXPECT_EQ(stored(DefaultsKeys::meetingOtherRightLanguage()), MeetingViewModel::defaultOtherTarget());
    }
}

// Both lists come from one path, so the query is what tells them apart: type is 4 for both, and
// isOriginal is 1 for the left list and 2 for the right.
TEST_F(MeetingViewModelTest, RequestCarriesTypeFourAndTheListKind) {
    service.setReply("/api/language/getlist", ScriptedReply::success(nlohmann::json::array()));
    MeetingViewModel model(&tool, store.get());
    fetchBoth(model);
    ASSERT_EQ(service.requests().size(), 2);
    QStringList kinds;
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.query.queryItemValue("type"), "4");
        kinds << request.query.queryItemValue("isOriginal");
    }
    // The two requests may arrive in either order; sorting keeps the check on which kinds were
    // asked for, not on timing.
    kinds.sort();
    EXPECT_EQ(kinds, QStringList({"1", "2"}));
}

TEST_F(MeetingViewModelTest, MergeKeepsServerOrderAppendsMissingChoicesAndTakesServerLetters) {
    service.setHandler("/api/language/getlist", [](const RecordedRequest& request) {
        if (request.query.queryItemValue("isOriginal") == "1")
            return ScriptedReply::success(nlohmann::json::array({
                language("R", "日语", "ja-JP", "ja"),
                language("Q", "中文（普通话，简体）", "zh-CN", "zh-Hans"), // letters differ from the stored one
            }));
        return ScriptedReply::success(nlohmann::json::array({language("E", "英语", "en-US", "en")}));
    });
    // Korean is missing from the scripted reply, so it can reach the merged list through the
    // stored choice alone.
    const LanguageListModel storedKorean{"H", "韩语", "ko-KR", "ko"};
    defaults().set(DefaultsKeys::meetingOtherLeftLanguage(), storedKorean);
    defaults().set(DefaultsKeys::meetingLeftLanguage(), MeetingViewModel::defaultMineSource());
    MeetingViewModel model(&tool, store.get());
    fetchBoth(model);
    // The server's two entries keep their places, then the built-in 英语（美国） and the stored Korean
    // are appended. Chinese appears once although its letters differ, so letters take no part in
    // deciding whether two entries are the same.
    EXPECT_EQ(names(model.leftLanguages), QStringList({"日语", "中文（普通话，简体）", "英语（美国）", "韩语"}));
    EXPECT_EQ(names(model.rightLanguages), QStringList({"英语", "简体中文"}));
    // A choice the server knows is rewritten with the server's letters, while the Korean one,
    // which the server did not send, stays as it was stored.
    EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage())->firstLetters, "Q");
    EXPECT_EQ(stored(DefaultsKeys::meetingOtherLeftLanguage()), storedKorean);
    EXPECT_EQ(stored(DefaultsKeys::meetingRightLanguage())->firstLetters, "E");
}

// The reply is held back so that it can arrive after the model's destruction, as when the window
// closes during a load.
TEST_F(MeetingViewModelTest, ReplyAfterTheModelIsGoneIsDropped) {
    service.setReply("/api/language/getlist", ScriptedReply::success(nlohmann::json::array()).held());
    bool called = false;
    {
        MeetingViewModel model(&tool, store.get());
        model.onLanguagesChanged = [&] { called = true; };
        model.fetchLanguages(1);
        // The request must have reached the service before the model goes away; otherwise there
        // would be no reply in flight and the test would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 1; }, 10000));
    }
    service.releaseHeld();
    // Gives the released reply time to be delivered. The flag lives outside the inner block, so a
    // late call could still be recorded.
    runEventLoopFor(300);
    EXPECT_FALSE(called);
}

TEST_F(MeetingViewModelTest, SelectionsOutsideTheListChangeNothing) {
    service.setReply("/api/language/getlist", ScriptedReply::success(nlohmann::json::array()));
    MeetingViewModel model(&tool, store.get());
    fetchBoth(model);
    // The load has stored a default by now, so this is a real choice that a wrong index could
    // overwrite.
    const auto before = stored(DefaultsKeys::meetingLeftLanguage());
    model.selectLeftLanguage(-1);
    // The list's size is the first index past the end. With the two built-in entries that is 2, so
    // both sides of the valid range 0...1 are tried.
    model.selectLeftLanguage(static_cast<int>(model.leftLanguages.size()));
    EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage()), before);
    model.selectLeftLanguage(1);
    EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage())->name, "英语（美国）");
    // The other party chooses from the same rightLanguages list, whose entry 0 is 英语, but the
    // choice goes under its own key.
    model.selectOtherRightLanguage(0);
    EXPECT_EQ(stored(DefaultsKeys::meetingOtherRightLanguage())->name, "英语");
}

// The two lists name one language differently, 中文（普通话，简体） on the left and 简体中文 on the right, so a
// swap has to find the counterpart by code and store that list's own entry. Copying the entry
// across would leave a choice its list does not contain.
TEST_F(MeetingViewModelTest, SwapMatchesByCodesAcrossLists) {
    service.setReply("/api/language/getlist", ScriptedReply::success(nlohmann::json::array()));
    MeetingViewModel model(&tool, store.get());
    fetchBoth(model);
    model.swapMineLanguages();
    EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage()), MeetingViewModel::defaultOtherSource());
    EXPECT_EQ(stored(DefaultsKeys::meetingRightLanguage()), MeetingViewModel::defaultOtherTarget());
    model.swapMineLanguages();
    EXPECT_EQ(stored(DefaultsKeys::meetingLeftLanguage()), MeetingViewModel::defaultMineSource());
    EXPECT_EQ(stored(DefaultsKeys::meetingRightLanguage()), MeetingViewModel::defaultMineTarget());

    // A target with no counterpart in the source list: nothing changes.
    const LanguageListModel french{"F", "法语", "fr-FR", "fr"};
    // Stored after the load, so the merge has not added French to either list. The swap has to
    // check for a counterpart before it writes, or one key would change without the other.
    defaults().set(DefaultsKeys::meetingOtherRightLanguage(), french);
    model.swapOtherLanguages();
    EXPECT_EQ(stored(DefaultsKeys::meetingOtherLeftLanguage()), MeetingViewModel::defaultOtherSource());
    EXPECT_EQ(stored(DefaultsKeys::meetingOtherRightLanguage()), french);
}

// --- view model: rows and history ----------------------------------------

TEST_F(MeetingViewModelTest, PartialPartialFinalPartialGivesTwoRowsAndAnOpenPreview) {
    // For the first party, P1 opens a preview row, P2 overwrites it, F takes its place and closes
    // it, and P3 opens a new one, leaving F and P3. The other party's final x arrives in the
    // middle and must not close P1's preview, because each side tracks its own.
    MeetingViewModel model(&tool, store.get());
    struct Step {
        MeetingSide side;
        const char* text;
        bool final;
    };
    const Step steps[] = {{MeetingSide::mine, "P1", false},
                          {MeetingSide::other, "x", true},
                          {MeetingSide::mine, "P2", false},
                          {MeetingSide::mine, "F", true},
                          {MeetingSide::mine, "P3", false}};
    for (const Step& s : steps)
        model.appendItem(model.makeItem(s.side, s.text, ""), s.final);
    ASSERT_EQ(model.mineItems.size(), 2u);
    EXPECT_EQ(model.mineItems[0].sourceText, "F");
    EXPECT_EQ(model.mineItems[1].sourceText, "P3");
    EXPECT_TRUE(model.hasMinePreview);
    ASSERT_EQ(model.otherItems.size(), 1u);
    // A final text with no preview open before it simply adds a closed row.
    EXPECT_FALSE(model.hasOtherPreview);
}

TEST_F(MeetingViewModelTest, SpeakerPrefixRules) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {{"", "你好"}, {"   ", "你好"}, {"  Anna ", "Anna:你好"}, {"李", "李:你好"}};
    for (const Case& c : cases) {
        MeetingSettingViewModel().updateSpeakerName("", MeetingSide::mine);
        MeetingSettingsModel settings = MeetingSettingViewModel().loadSettings();
        settings.other.speakerName = QString::fromUtf8(c.name); // stored untrimmed on purpose
        // Goes through save and not updateSpeakerName, which would trim the name before makeItem
        // could meet the spaces. So makeItem has to trim for itself and treat a blank name as
        // none.
        MeetingSettingViewModel().save(settings);
        MeetingViewModel model(&tool, store.get());
        EXPECT_EQ(model.makeItem(MeetingSide::other, "你好", "hello").sourceText, QString::fromUtf8(c.expected));
        EXPECT_EQ(model.makeItem(MeetingSide::mine, "你好", "hello").sourceText, "你好");
    }
}

TEST_F(MeetingViewModelTest, MeetingRecordAndSentencesInTheDatabase) {
    defaults().set(DefaultsKeys::meetingLeftLanguage(), MeetingViewModel::defaultMineSource());
    defaults().set(DefaultsKeys::meetingRightLanguage(), MeetingViewModel::defaultMineTarget());
    MeetingViewModel model(&tool, store.get());
    // Leaves a row behind on purpose, to show that starting a meeting clears the old one. The
    // closure is set after it, so the count covers startNewMeeting alone.
    model.appendItem(model.makeItem(MeetingSide::mine, "old", ""), true);
    int resets = 0;
    model.onItemsChanged = [&] { ++resets; };
    ASSERT_TRUE(model.startNewMeeting("1765500000"));
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(model.mineItems.empty());
    ASSERT_GT(model.historyId, 0);
    const auto histories = store->fetchHistories();
    ASSERT_EQ(histories.size(), 1u);
    const HistoryRecord& h = histories[0];
    EXPECT_EQ(h.title, "会议翻译");
    EXPECT_EQ(h.fileName, "1765500000");
    EXPECT_EQ(h.billType, 22);
    EXPECT_EQ(h.type, 22);
    EXPECT_EQ(h.sourceLanguage, "中文（普通话，简体）");
    EXPECT_EQ(h.resultLanguage, "英语");
    EXPECT_FALSE(h.historyFileName);
    // The time depends on the clock, so its length is checked and not its value.
    EXPECT_EQ(h.time.size(), 19);

    // Sentences of both parties share one running number that starts at 0, so reading by streamID
    // gives back the order in which they were spoken.
    model.saveDetail(model.makeItem(MeetingSide::mine, "你好", "hello"));
    model.saveDetail(model.makeItem(MeetingSide::other, "hi", "嗨"));
    const auto details = store->fetchDetails(model.historyId, DetailOrder::streamID);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].streamID, 0);
    EXPECT_EQ(details[1].streamID, 1);
    EXPECT_EQ(details[1].sourceText, "hi");
    EXPECT_EQ(details[1].resultText, "嗨");
    EXPECT_EQ(details[0].sourceColor, "#f9f9f9");
    EXPECT_EQ(details[0].resultColor, "#f9f9f9");
}

TEST_F(MeetingViewModelTest, FailedHistoryInsertLeavesIdZeroAndStoresNoSentences) {
    // Dropping the table makes the insert fail in the real database code, with the sentence table
    // still there to be counted afterwards.
    store->dbQueue().write([](SQLite::Database& db) { db.exec("DROP TABLE historys"); });
    MeetingViewModel model(&tool, store.get());
    EXPECT_FALSE(model.startNewMeeting("1765500001"));
    EXPECT_EQ(model.historyId, 0);
    // An id of 0 stands for "no meeting record", and saveDetail has to skip the sentence, or it
    // would belong to no history entry.
    model.saveDetail(model.makeItem(MeetingSide::mine, "a", "b"));
    // Counts the whole table and does not fetch by id, so a sentence stored under an unexpected id
    // would show up too.
    const int count = store->dbQueue().read(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM translation_details").getInt(); });
    EXPECT_EQ(count, 0);
}

TEST_F(MeetingViewModelTest, SaveSettingsStoresThenReports) {
    MeetingViewModel model(&tool, store.get());
    MeetingSettingsModel settings;
    settings.layout = MeetingSubtitleLayout::vertical;
    std::optional<MeetingSettingsModel> seenStored;
    // Loads again from inside the closure: the new layout is visible there only if saveSettings
    // stores before it reports.
    model.onSettingsChanged = [&](const MeetingSettingsModel&) { seenStored = model.loadSettings(); };
    model.saveSettings(settings);
    ASSERT_TRUE(seenStored);
    EXPECT_EQ(seenStored->layout, MeetingSubtitleLayout::vertical);
}

} // namespace
