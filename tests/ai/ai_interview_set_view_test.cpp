#include "ai/ai_interview_set_view.h"
#include "ai/overlay_view.h"
#include "api/api_client_fixture.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/test_window.h"

namespace {

nlohmann::json languageList(const QStringList& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const QString& name : names) {
        list.push_back({{"firstLetters", "X"}, {"name", name.toStdString()}, {"originalKey", "k-" + name.toStdString()},
                        {"translationKey", "t"}});
    }
    return list;
}

class AiInterviewSetViewTest : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        recognize = languageList({"中文（普通话）", "英语（美国）", "日语"});
        translate = languageList({"英语", "简体中文"});
        service.setHandler("/api/language/getlist", [this](const RecordedRequest& request) {
            EXPECT_EQ(request.query.queryItemValue("type"), "4");
            return ScriptedReply::success(request.query.queryItemValue("isOriginal") == "1" ? recognize : translate);
        });
        ui::NotificationCenter::defaultCenter().addObserver(
            &observer, VtGlobalOptionManager::changTranslateSettingMic, nullptr,
            [this](const ui::Notification&) { micPosts.append(VtGlobalOptionManager::shared().isMicRelay()); });
    }

    // Opens the panel over a window's content and waits until both lists
    // have come and fill their menus.
    AiInterviewSetView* open(bool waitForLists = true) {
        host = std::make_unique<TestWindow>(1000, 600);
        auto* panel = new AiInterviewSetView(ui::Rect(), &tool);
        host->content()->addSubview(panel);
        ui::snp(panel).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        if (waitForLists) {
            EXPECT_TRUE(waitUntil([&] {
                return panel->recognizeLanguageBtn()->numberOfItems() == int(recognize.size()) &&
                       panel->translateLanguageBtn()->numberOfItems() == int(translate.size());
            }));
        } else {
            runEventLoopFor(100);
        }
        return panel;
    }

    nlohmann::json recognize;
    nlohmann::json translate;
    QObject observer;
    QList<bool> micPosts;
    std::unique_ptr<TestWindow> host;
};

// The service answers the lists late, as on a loaded machine or a slow road.
TEST_F(AiInterviewSetViewTest, FirstOpeningStoresOnlyTheTwoLanguages) {
    service.setHandler("/api/language/getlist", [this](const RecordedRequest& request) {
        const nlohmann::json& list = request.query.queryItemValue("isOriginal") == "1" ? recognize : translate;
        const nlohmann::json body = {{"isSucceed", "true"}, {"message", ""}, {"result", list}};
        return ScriptedReply::streamed({StreamStep::chunk(QByteArray::fromStdString(body.dump()), 300)},
                                       "application/json; charset=utf-8");
    });
    AiInterviewSetView* panel = open();
    EXPECT_EQ(panel->deviceBtn()->titleOfSelectedItem(), "麦克风");
    EXPECT_EQ(panel->autoAnswerBtn()->titleOfSelectedItem(), "启用");
    EXPECT_EQ(panel->translateSwitchBtn()->titleOfSelectedItem(), "是");
    EXPECT_EQ(panel->recognizeLanguageBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_EQ(panel->translateLanguageBtn()->titleOfSelectedItem(), "简体中文");
    ASSERT_TRUE(waitUntil([&] {
        return defaults().get(DefaultsKeys::aiInterviewRecognizeLanguage()).has_value() &&
               defaults().get(DefaultsKeys::aiInterviewTranslateLanguage()).has_value();
    })) << "both languages stored";
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewRecognizeLanguage())->name, "英语（美国）");
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewTranslateLanguage())->name, "简体中文");
    EXPECT_FALSE(defaults().get(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>()).has_value());
    EXPECT_FALSE(storedBytes().contains("aiInterViewAudioType"));
    EXPECT_TRUE(VtGlobalOptionManager::shared().isMicRelay());
    EXPECT_FALSE(panel->translateLanguageLab()->isHidden());
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) {
        host->window->widget()->grab().save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/ai_interview_set_view.png");
    }
}

TEST_F(AiInterviewSetViewTest, ChoicesAreStoredAsTheyAreMade) {
    AiInterviewSetView* panel = open();
    panel->translateSwitchBtn()->selectItemAtIndex(1);
    panel->translateSwitchChanged(panel->translateSwitchBtn());
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>())->modelType, 1);
    EXPECT_TRUE(panel->translateLanguageLab()->isHidden());
    EXPECT_TRUE(panel->translateLanguageBtn()->isHidden());
    panel->translateSwitchBtn()->selectItemAtIndex(0);
    panel->translateSwitchChanged(panel->translateSwitchBtn());
    EXPECT_FALSE(panel->translateLanguageBtn()->isHidden());

    panel->autoAnswerBtn()->selectItemAtIndex(1);
    panel->autoAnswerChanged(panel->autoAnswerBtn());
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>())->antoAnswerType, 1);

    micPosts.clear();
    panel->deviceBtn()->selectItemAtIndex(0);
    panel->deviceChanged(panel->deviceBtn());
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterViewAudioType()), 0);
    EXPECT_EQ(micPosts, QList<bool>{false});

    panel->recognizeLanguageBtn()->selectItemAtIndex(2);
    panel->recognizeLanguageChanged(panel->recognizeLanguageBtn());
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewRecognizeLanguage())->name, "日语");
}

TEST_F(AiInterviewSetViewTest, StoredAudioIndexDecidesTheSource) {
    struct Case {
        int stored;
        QString selected;
        bool micRelay;
        QList<bool> posts;
    };
    for (const Case& c : {Case{0, "系统", false, {true, false}}, Case{1, "麦克风", true, {true, true}},
                          Case{2, "麦克风", true, {true}}}) {
        SCOPED_TRACE(c.stored);
        defaults().set(DefaultsKeys::aiInterViewAudioType(), c.stored);
        micPosts.clear();
        AiInterviewSetView* panel = open(false);
        EXPECT_EQ(panel->deviceBtn()->titleOfSelectedItem(), c.selected);
        EXPECT_EQ(VtGlobalOptionManager::shared().isMicRelay(), c.micRelay);
        EXPECT_EQ(micPosts, c.posts);
    }
}

TEST_F(AiInterviewSetViewTest, AStoredModelMissingAMemberIsIgnored) {
    writeDocument(R"({"aiInterviewSetModel": {"positioname": "x", "modelType": 1, "antoAnswerType": 1}})");
    reopen();
    AiInterviewSetView* panel = open(false);
    EXPECT_EQ(panel->startAIModel(), AIInterviewModel::defaultModel());
    EXPECT_EQ(panel->translateSwitchBtn()->titleOfSelectedItem(), "是");

    defaults().set(DefaultsKeys::aiInterviewSetModel<AIInterviewModel>(), AIInterviewModel{"pm", 1, 1, 2});
    AiInterviewSetView* second = open(false);
    EXPECT_EQ(second->startAIModel(), (AIInterviewModel{"pm", 1, 1, 2}));
    EXPECT_EQ(second->autoAnswerBtn()->titleOfSelectedItem(), "不启用");
    EXPECT_TRUE(second->translateLanguageBtn()->isHidden());
    EXPECT_EQ(AIInterviewModel::fromJson({{"modelType", 1}}), (AIInterviewModel{"", 1, 0, 0}));
}

TEST_F(AiInterviewSetViewTest, EmptyAndFailingListsStoreNothing) {
    const LanguageListModel earlier{"F", "法语", "fr-FR", "fr"};
    defaults().set(DefaultsKeys::aiInterviewTranslateLanguage(), earlier);
    recognize = nlohmann::json::array();
    service.setHandler("/api/language/getlist", [this](const RecordedRequest& request) {
        if (request.query.queryItemValue("isOriginal") == "1") return ScriptedReply::success(recognize);
        return ScriptedReply::serverErrorHtml();
    });
    AiInterviewSetView* panel = open(false);
    EXPECT_TRUE(service.waitForRequests(2));
    runEventLoopFor(300);
    EXPECT_EQ(panel->recognizeLanguageBtn()->numberOfItems(), 0);
    EXPECT_EQ(panel->translateLanguageBtn()->numberOfItems(), 0);
    EXPECT_FALSE(defaults().get(DefaultsKeys::aiInterviewRecognizeLanguage()).has_value());
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewTranslateLanguage()), earlier);
}

TEST_F(AiInterviewSetViewTest, AStoredLanguageMissingFromTheListGivesWayToTheFirst) {
    defaults().set(DefaultsKeys::aiInterviewRecognizeLanguage(), LanguageListModel{"K", "韩语", "ko", "ko"});
    AiInterviewSetView* panel = open();
    EXPECT_EQ(panel->recognizeLanguageBtn()->titleOfSelectedItem(), "中文（普通话）");
    EXPECT_EQ(defaults().get(DefaultsKeys::aiInterviewRecognizeLanguage())->name, "中文（普通话）");
}

TEST_F(AiInterviewSetViewTest, StartAndTheDimAreaCloseThePanel) {
    AiInterviewSetView* panel = open();
    int started = 0;
    panel->startBlock = [&] { ++started; };
    // A click inside the white box does not close it.
    host->click({150, 150});
    runEventLoopFor(50);
    EXPECT_EQ(panel->superview(), host->content());
    host->click({20, 20});
    runEventLoopFor(50);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(started, 0);

    host->content()->addSubview(panel);
    panel->didTapStart();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(panel->superview(), nullptr);
    panel->startBlock = nullptr;
    host->content()->addSubview(panel);
    panel->didTapStart();
    EXPECT_EQ(panel->superview(), nullptr);
    delete panel;
}

}  // namespace
