#include "page_test_fixture.h"

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"

namespace {

class SharingTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ASSERT_TRUE(socketServer.listen());
        defaults().set(DefaultsKeys::tcTranslationType(), 1);
    }
    void startSession() {
        openPage();
        pressStart();
        ASSERT_TRUE(waitCapturing());
        pushAudio();
    }

    FakeWebSocketServer socketServer;
};

} // namespace

TEST_F(SharingTest, AFailedRoomGivesAToastAndALaterClickTriesAgain) {
    startSession();
    ServiceEndpoints::shared().shareHost = QStringLiteral("127.0.0.1:%1").arg(FakeService::refusedPort());
    page->handleOptionBarItem(TranslateOptionView::kShareTag);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(sharing.socket(), nullptr) << "the dead connection is dropped";
    EXPECT_EQ(page->tip1Window(), nullptr) << "no share tip without a room";

    ServiceEndpoints::shared().shareHost = socketServer.host();
    page->handleOptionBarItem(TranslateOptionView::kShareTag);
    ASSERT_TRUE(waitUntil([&] { return socketServer.connectionCount() == 1 && page->tip1Window(); }));
    EXPECT_TRUE(page->tip1Window()->isVisible());

    deliver(0, Step::recognizing("Hi", {{"zh-Hans", "嗨"}}));
    deliver(0, Step::recognized("Hi all", {{"zh-Hans", "大家好"}}));
    auto& room = socketServer.lastConnection();
    ASSERT_TRUE(waitUntil([&] { return room.texts.size() == 2; }));
    const auto partial = nlohmann::json::parse(room.texts[0].toStdString());
    const auto final = nlohmann::json::parse(room.texts[1].toStdString());
    EXPECT_EQ(partial.value("isSentence", true), false);
    EXPECT_EQ(final.value("isSentence", false), true);
    EXPECT_EQ(final.value("shareId", ""), "u42");
    EXPECT_EQ(final.value("sendTo", ""), "u42");
    EXPECT_EQ(final.value("translatedText", ""), "大家好");

    pressStart();
    EXPECT_NE(sharing.socket(), nullptr) << "the room stays open after the session";
}

TEST_F(SharingTest, SignOutClosesAndForgetsTheSharedRoom) {
    ServiceEndpoints::shared().shareHost = socketServer.host();
    SubtitleTool& shared = SubtitleTool::shared();
    shared.connect();
    ASSERT_TRUE(waitUntil([&] { return socketServer.connectionCount() == 1 && shared.socket() && shared.socket()->isOpen(); }));
    closeSubtitleSharing();
    EXPECT_EQ(shared.socket(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return socketServer.lastConnection().closed; }));
    EXPECT_EQ(socketServer.lastConnection().closeCode, 1000);
}

TEST_F(SharingTest, NewRowsKeepAScrolledUpViewInPlaceAndFollowOneAtTheBottom) {
    startSession();
    for (int i = 0; i < 12; ++i) {
        page->showResult(QStringLiteral("第%1句").arg(i), QStringLiteral("Sentence %1").arg(i), true);
        drain();
    }
    ui::ScrollView* scroll = page->scrollView();
    auto bottomGap = [&] {
        return page->mTableView()->frame().size.height - scroll->documentVisibleRect().maxY();
    };
    EXPECT_LE(bottomGap(), 20) << "at the bottom it follows the rows";
    EXPECT_TRUE(page->scrollToBottomBtn()->isHidden());

    // The user scrolls to the top; new rows leave the view where it is.
    scroll->contentView()->scrollToPoint({0, 0});
    scroll->reflectScrolledClipView(scroll->contentView());
    drain();
    EXPECT_FALSE(page->scrollToBottomBtn()->isHidden());
    page->showResult("新的", "new", true);
    drain();
    EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().minY(), 0);
    EXPECT_FALSE(page->scrollToBottomBtn()->isHidden());

    page->scrollToBottomAction();
    drain();
    EXPECT_LE(bottomGap(), 20);
    EXPECT_TRUE(page->scrollToBottomBtn()->isHidden());
}
