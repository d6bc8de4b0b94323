#include "settings_fixture.h"

#include "account/translate_setting_vc.h"

#include <QBuffer>

#include <cstdio>
#include <iostream>

namespace {

using nlohmann::json;

// A node key and its cipher text under the test key and vector.
const QByteArray kKey = "Tk7q2Vx9Lm4Rp8Zs3Wd6Yh1Jc5Nb0Gf2";
const QByteArray kIV = "Qa3Ew6Rt9Yu2Io5P";
const QString kCipherOfSpeechKey = QStringLiteral("wpNSGhVQ4+4eDCwxS7ibgo4jl4oJXoP6ABuR+DeOl78=");
const QString kSpeechKey = QStringLiteral("语音key-8f3a1c");
const QString kNodeList = QStringLiteral("/api/SecretKey/GetList");

json node(const char* name, const char* enName, int kind, int target, int local, const QString& key = {}) {
    return {{"area", "eastasia"}, {"enName", enName}, {"isHeight", kind}, {"name", name},
            {"platform", 1},      {"target", target}, {"local", local},   {"key", key.toStdString()}};
}

SecretListModel storedNode(const char* name, const char* enName, int kind) {
    SecretListModel model;
    model.name = QString::fromUtf8(name);
    model.enName = QString::fromUtf8(enName);
    model.isHeight = kind;
    model.cipherKey = QStringLiteral("c3RvcmVk");
    return model;
}

class NodePageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        Defaults::shared().set(DefaultsKeys::aesCodeKey(), QString::fromLatin1(kKey));
        Defaults::shared().set(DefaultsKeys::aesCodeIV(), QString::fromLatin1(kIV));
        service.setReply(kNodeList, ScriptedReply::success(json::array(
                                        {node("香港", "HK", 0, 1, 0, kCipherOfSpeechKey), node("上海", "SH", 1, 0, 0),
                                         node("东京", "Tokyo", 0, 2, 1), node("新加坡", "SG", 0, 0, 0)})));
    }
    void TearDown() override {
        host.reset();
        SettingsTest::TearDown();
    }
    // Loads the page and waits for its one request to be answered.
    void loadPage() {
        host = std::make_unique<SettingsTestWindow>(600, 500);
        page = new TranslateSettingVC;
        host->window->setContentViewController(page);
        ASSERT_TRUE(service.waitForRequests(1));
    }
    std::vector<SecretListModel> storedList() { return Defaults::shared().get(DefaultsKeys::secretList()); }
    void pick(int index) {
        page->deviceBtn()->selectItemAtIndex(index);
        page->toSelct();
    }

    std::unique_ptr<SettingsTestWindow> host;
    TranslateSettingVC* page = nullptr;
};

TEST_F(NodePageTest, ListsOnlyKindZeroInReplyOrderAndSelectsTheStoredOne) {
    Defaults::shared().set(DefaultsKeys::secretList(), {storedNode("上海", "SH", 1), storedNode("东京", "Tokyo", 0)});
    loadPage();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 3; }));
    EXPECT_EQ(page->deviceBtn()->itemTitles(),
              (QStringList{QStringLiteral("香港HK"), QStringLiteral("东京Tokyo"), QStringLiteral("新加坡SG")}));
    EXPECT_EQ(page->deviceBtn()->indexOfSelectedItem(), 1);
    EXPECT_EQ(page->device1Btn()->numberOfItems(), 0);
    EXPECT_EQ(service.requestsTo(kNodeList).front().method, "GET");
    EXPECT_EQ(page->tip2Lab()->stringValue(), QStringLiteral("超精翻译服务器位置"));
    EXPECT_EQ(page->tip3Lab()->stringValue(), QStringLiteral("高精翻译服务器位置"));
}

TEST_F(NodePageTest, ChoosingStoresTheNodeWholeInPlaceOfItsKind) {
    struct Case {
        const char* what;
        std::vector<SecretListModel> before;
        int pick;
        std::vector<QString> namesAfter;
        int selectedAtOpen; // -1: nothing selected
    };
    const Case cases[] = {
        {"replaces the stored kind-0 node", {storedNode("上海", "SH", 1), storedNode("东京", "Tokyo", 0)}, 2,
         {"上海", "新加坡"}, 1},
        {"no stored kind-0 node: the first stored node", {storedNode("上海", "SH", 1), storedNode("北京", "BJ", 1)}, 0,
         {"香港", "北京"}, 0},
        {"empty list: the chosen node alone", {}, 1, {"东京"}, 0},
        {"a stored name no item has", {storedNode("纽约", "NY", 0)}, 0, {"香港"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::shared().set(DefaultsKeys::secretList(), c.before);
        service.clearRequests();
        loadPage();
        ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 3; }));
        if (c.selectedAtOpen >= 0)
            EXPECT_EQ(page->deviceBtn()->indexOfSelectedItem(), c.selectedAtOpen);
        else
            EXPECT_EQ(page->deviceBtn()->indexOfSelectedItem(), -1);
        pick(c.pick);
        const auto after = storedList();
        ASSERT_EQ(after.size(), c.namesAfter.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].name, c.namesAfter[i]);
        host.reset();
    }
}

TEST_F(NodePageTest, ChosenNodeKeepsItsKeyEncipheredAndNeverPrinted) {
    Defaults::shared().set(DefaultsKeys::secretList(), {storedNode("东京", "Tokyo", 0)});
    testing::internal::CaptureStdout();
    loadPage();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 3; }));
    pick(0);
    const std::string printed = testing::internal::GetCapturedStdout();

    const auto after = storedList();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].key, kSpeechKey) << "the whole node: key, target and local";
    EXPECT_EQ(after[0].target, 1);
    EXPECT_EQ(after[0].local, 0);
    EXPECT_EQ(after[0].area, "eastasia");
    EXPECT_FALSE(prefsBytes().contains(kSpeechKey.toUtf8()));
    EXPECT_TRUE(prefsBytes().contains(kCipherOfSpeechKey.toUtf8()));
    EXPECT_EQ(printed.find(kSpeechKey.toStdString()), std::string::npos);
    EXPECT_NE(printed.find("key=***"), std::string::npos);
}

TEST_F(NodePageTest, RefusedOrDroppedRepliesChangeNothing) {
    const std::vector<SecretListModel> before{storedNode("东京", "Tokyo", 0)};
    const ScriptedReply replies[] = {ScriptedReply::refusal(QStringLiteral("拒绝")), ScriptedReply::notJson(),
                                     ScriptedReply::empty()};
    for (const ScriptedReply& reply : replies) {
        Defaults::shared().set(DefaultsKeys::secretList(), before);
        service.setReply(kNodeList, reply);
        service.clearRequests();
        loadPage();
        QTest::qWait(100); // the reply is handled; nothing marks it on the page
        EXPECT_TRUE(page->dataArr().empty());
        EXPECT_EQ(page->deviceBtn()->numberOfItems(), 0);
        page->toSelct();
        page->toSelct1();
        EXPECT_EQ(storedList(), before);
        host.reset();
    }
}

TEST_F(NodePageTest, AReplyWithoutResultEmptiesTheList) {
    loadPage();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 3; }));
    page->setDataArr({});
    EXPECT_EQ(page->deviceBtn()->numberOfItems(), 0);
    Defaults::shared().set(DefaultsKeys::secretList(), {storedNode("东京", "Tokyo", 0)});
    page->toSelct();
    EXPECT_EQ(storedList()[0].name, "东京") << "no item selected: nothing stored";
}

} // namespace
