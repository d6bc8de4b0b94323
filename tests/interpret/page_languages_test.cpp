#include "page_test_fixture.h"

#include "session/sentence_translation.h"

namespace {

const LanguageListModel kEn{"Y", "英语", "en-US", "en"};
const LanguageListModel kZh{"Z", "中文", "zh-CN", "zh-Hans"};

using PageLanguagesTest = PageTest;

} // namespace

TEST(IndexOfLanguageTest, FindsByKeysThenByStoredNameOrByDefaultName) {
    const std::vector<LanguageListModel> list = {kJa, kZhHans, kEnUs};
    LanguageListModel renamed = kEnUs;
    renamed.name = "English";
    LanguageListModel moved = kZhHans;
    moved.originalKey = "zh-Old";
    LanguageListModel gone{"Q", "克林贡语", "tlh", "tlh"};
    struct Case {
        std::optional<LanguageListModel> stored;
        QString defaultName;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {kEnUs, "简体中文", 2},       // keys match
        {renamed, "简体中文", 2},     // keys match, name changed
        {moved, "英语（美国）", 1},   // keys gone, name still there
        {gone, "简体中文", std::nullopt}, // neither: the default is not tried
        {std::nullopt, "简体中文", 1},
        {std::nullopt, "德语", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indexOfLanguage(c.stored, c.defaultName, list), c.expected)
            << (c.stored ? c.stored->name.toStdString() : "none") << " / " << c.defaultName.toStdString();
    }
}

TEST(ClockTextTest, HoursMinutesAndSeconds) {
    const std::vector<std::pair<int, QString>> cases = {
        {0, "00:00:00"}, {1, "00:00:01"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {7509, "02:05:09"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MCGCDTimer::sessionClockText(seconds), text) << seconds;
}

TEST(SentenceTranslationTest, AddressFromNodesAndLanguageCodes) {
    ServiceEndpoints saved = ServiceEndpoints::shared();
    ServiceEndpoints::shared().translationHost = "mt.example";
    ServiceEndpoints::shared().translationAltHost = "mt2.example";
    auto node = [](int target, int local) {
        SecretListModel n;
        n.target = target;
        n.local = local;
        return n;
    };
    using namespace sentenceTranslation;
    EXPECT_EQ(translationUrl({}, kZh, kEn), "https://mt.example/translation_zh_en");
    EXPECT_EQ(translationUrl({}, LanguageListModel{"", "", "", "zh-CN"}, kEn), "https://mt.example/translation_zh_en");
    EXPECT_EQ(translationUrl({}, LanguageListModel{"", "", "", "en-US"}, kZh),
              "https://mt.example/translation_en-US_zh");
    EXPECT_EQ(hostFor({node(0, 1), node(1, 1)}), "mt2.example");
    EXPECT_EQ(hostFor({node(1, 0), node(1, 1)}), "mt.example") << "only the first marked node counts";
    EXPECT_EQ(hostFor({node(0, 1)}), "mt.example");
    EXPECT_EQ(translationUrl({}, std::nullopt, kEn), std::nullopt);
    for (const QString& bad : QStringList{"", "en/../x", "en?a=b", "en_US", "zh Hans"}) {
        EXPECT_EQ(translationUrl({}, LanguageListModel{"", "", "", bad}, kEn), std::nullopt) << bad.toStdString();
    }
    ServiceEndpoints::shared() = saved;
}

TEST(SentenceTranslationTest, RemovesOnlySpacesThatFollowPunctuation) {
    using sentenceTranslation::removeSpacesAfterPunctuation;
    EXPECT_EQ(removeSpacesAfterPunctuation("a,  b"), "a,b");
    EXPECT_EQ(removeSpacesAfterPunctuation("Hi. There"), "Hi.There");
    EXPECT_EQ(removeSpacesAfterPunctuation("你好，  世界"), "你好，世界");
    EXPECT_EQ(removeSpacesAfterPunctuation("no punctuation here"), "no punctuation here");
    EXPECT_EQ(removeSpacesAfterPunctuation(""), "");
}

TEST(SentenceRowsTest, AnswersFindTheirSentenceAndStaleOnesAreDropped) {
    SentenceRows sentences;
    std::vector<VtTranslationHistoryDetailsModel> rows;
    auto answer = [](const QString& text) {
        VtTranslationHistoryDetailsModel row;
        row.sourceText = text;
        return row;
    };
    const auto p1 = sentences.recognised(false);
    const auto p2 = sentences.recognised(false);
    const auto f = sentences.recognised(true);
    const auto next = sentences.recognised(false);
    EXPECT_EQ(p1.sentence, 0);
    EXPECT_EQ(f.sentence, 0);
    EXPECT_EQ(next.sentence, 1);

    EXPECT_TRUE(sentences.apply(p2, answer("p2"), rows));
    EXPECT_FALSE(sentences.apply(p1, answer("p1"), rows)) << "older than the answer shown";
    const auto later = sentences.apply(next, answer("next"), rows);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->inserted);
    EXPECT_TRUE(sentences.apply(f, answer("final"), rows));
    EXPECT_FALSE(sentences.apply(p2, answer("p2 again"), rows)) << "its sentence is finished";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sourceText, "final");
    EXPECT_EQ(rows[0].index, 0);
    EXPECT_EQ(rows[1].sourceText, "next");

    // A later sentence answered first still ends up below the earlier one.
    SentenceRows other;
    std::vector<VtTranslationHistoryDetailsModel> ordered;
    const auto a = other.recognised(true);
    const auto b = other.recognised(true);
    other.apply(b, answer("b"), ordered);
    const auto placed = other.apply(a, answer("a"), ordered);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->row, 0);
    EXPECT_EQ(ordered[0].sourceText, "a");
}

TEST_F(PageLanguagesTest, FirstStartSelectsTheModeDefaultsOrTheFirstEntries) {
    openPage();
    EXPECT_EQ(page->translationType(), 0);
    EXPECT_EQ(page->optionView()->sourceBtn()->titleOfSelectedItem(), "简体中文");
    EXPECT_EQ(page->optionView()->targetBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_EQ(service.requestsTo("/api/language/getlist")[0].query.queryItemValue("type"), "8");
    closePage();

    setLanguages({kJa, kEnUs}, {kJa, kZhHans});
    openPage();
    EXPECT_EQ(page->leftModel(), kJa) << "no default name in the list: the first entry";
    EXPECT_EQ(page->rightModel(), kJa);
    EXPECT_FALSE(defaults().get(DefaultsKeys::LanguageKey{"leftTcAIModel"})) << "nothing stored by selecting";
}

TEST_F(PageLanguagesTest, ChoicesAreStoredPerModeAndAStoredModeOutOfRangeOpensModeZero) {
    defaults().set(DefaultsKeys::tcTranslationType(), 3);
    openPage();
    EXPECT_EQ(page->translationType(), 0);
    EXPECT_EQ(page->optionView()->typeBtn()->indexOfSelectedItem(), 0);

    page->optionView()->sourceBtn()->selectItemAtIndex(2);
    page->toSelctLeft();
    EXPECT_EQ(defaults().get(DefaultsKeys::LanguageKey{"leftTcAIModel"}), kJa);
    page->handleOptionBarItem(TranslateOptionView::kSwapTag);
    EXPECT_EQ(page->leftModel(), kEnUs);
    EXPECT_EQ(page->rightModel(), kJa);
    EXPECT_EQ(defaults().get(DefaultsKeys::LanguageKey{"rightTcAIModel"}), kJa);

    page->optionView()->typeBtn()->selectItemAtIndex(1);
    page->toSelct();
    EXPECT_EQ(defaults().get(DefaultsKeys::tcTranslationType()), 1);
    ASSERT_TRUE(waitUntil([&] { return page->leftModel() == kEnUs && page->rightModel() == kZhHans; }));
    closePage();

    // The stored choice wins over the mode's defaults next time.
    defaults().set(DefaultsKeys::tcTranslationType(), 0);
    openPage();
    EXPECT_EQ(page->leftModel(), kEnUs);
    EXPECT_EQ(page->rightModel(), kJa);
}

TEST_F(PageLanguagesTest, SwappingWithATargetMissingFromTheSourcesChangesNothing) {
    setLanguages({kZhHans, kEnUs}, {kJa, kEnUs});
    openPage();
    page->optionView()->targetBtn()->selectItemAtIndex(0);
    page->toSelctRight();
    page->swapLanguages();
    EXPECT_EQ(page->leftModel(), kZhHans);
    EXPECT_EQ(page->rightModel(), kJa);
}

TEST_F(PageLanguagesTest, RepliesOfAnEarlierLoadAreDropped) {
    int calls = 0;
    service.setHandler("/api/language/getlist", [&](const RecordedRequest& request) {
        ++calls;
        const bool firstLoad = calls <= 2;
        nlohmann::json list = nlohmann::json::array({firstLoad ? kJa : kEnUs});
        (void)request;
        auto reply = ScriptedReply::success(list);
        return firstLoad ? reply.held() : reply;
    });
    openPage(false);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 2; }));
    page->optionView()->typeBtn()->selectItemAtIndex(1);
    page->toSelct();
    ASSERT_TRUE(waitUntil([&] { return page->leftModel() && page->rightModel(); }));
    service.releaseHeld();
    runEventLoopFor(200);
    EXPECT_EQ(page->leftModel(), kEnUs);
    EXPECT_EQ(page->leftLanguages().size(), 1u);
    EXPECT_EQ(page->optionView()->sourceBtn()->itemTitles(), QStringList({"英语（美国）"}));
}
