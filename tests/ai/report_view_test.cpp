#include "ai_chat_fixture.h"

#include "ai/report_view.h"
#include "api/f_network_tool.h"
#include "platform/appkit/beep.h"
#include "platform/appkit/button.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_view.h"
#include "shell/app_delegate.h"
#include "platform/appkit/text_field.h"
#include "shell/home_tip_views.h"
#include "shell/tip_alert_view.h"

namespace {

class ReportViewTest : public AiChatTest {
protected:
    void SetUp() override {
        AiChatTest::SetUp();
        tool.setRequestTimeoutMs(5000);
        // The main window shows a page: the result alert goes over it.
        AppDelegate::Hooks hooks;
        hooks.makeLoginPage = hooks.makeConsentPage = [] { return new ui::ViewController; };
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        page = delegate->window()->contentViewController();
        ASSERT_TRUE(page);
        host = new ui::View(ui::Rect(0, 0, 320, 600));
        page->view()->addSubview(host);
        answerId = *store->insertChatMessage(0, 1, "q");
        store->updateChatResponse(answerId, "第一行\n\"引号\"\\ 和\r回车");
    }
    void TearDown() override {
        delegate.reset();
        AiChatTest::TearDown();
    }
    ReportView* open(qint64 id) {
        auto* sheet = new ReportView(store.get(), &tool);
        sheet->reportDbId = id;
        sheet->show(host);
        host->rootView()->layoutSubtreeIfNeeded();
        return sheet;
    }
    QString alertText() const {
        HomeTipNoView* tip = TipAlertView::shared().tipView();
        return tip && tip->superview() ? tip->tipLab()->stringValue() : QString();
    }

    FNetworkTool tool;
    std::unique_ptr<AppDelegate> delegate;
    QPointer<ui::ViewController> page;
    ui::View* host = nullptr;
    qint64 answerId = 0;
};

}  // namespace

TEST_F(ReportViewTest, ChipsWrapWithin250PointsAndOneIsMarked) {
    QPointer<ReportView> sheet = open(answerId);
    const QList<ui::Button*> chips = sheet->chips();
    ASSERT_EQ(chips.size(), 7);
    double lastTop = 0;
    for (ui::Button* chip : chips) {
        const ui::Rect frame = chip->frame();
        EXPECT_LE(frame.origin.x + frame.size.width, ReportView::maxRowWidth) << chip->title().toStdString();
        EXPECT_EQ(frame.size.width, chip->intrinsicContentSize().width + 20);
        EXPECT_EQ(frame.size.height, chip->intrinsicContentSize().height + 8);
        lastTop = std::max(lastTop, frame.origin.y);
    }
    EXPECT_GT(lastTop, 0) << "seven reasons take more than one row";
    EXPECT_EQ(sheet->tagContainerView->frame().size.height, lastTop + 32);
    EXPECT_FALSE(sheet->selectedTag);

    sheet->tagTapped(chips[1]);
    sheet->tagTapped(chips[3]);
    EXPECT_EQ(sheet->selectedTag, "违法犯罪");
    EXPECT_EQ(chips[1]->layer()->backgroundColor(), ui::Color::clear());
    EXPECT_NE(chips[3]->layer()->backgroundColor(), ui::Color::clear());

    // On screen: the marked chip is tinted green, the others stay white.
    host->rootView()->layoutSubtreeIfNeeded();
    const QImage image = page->view()->grab().toImage();
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) image.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/report_sheet.png");
    const auto colourAt = [&](ui::Button* chip) {
        return image.pixelColor(chip->mapTo(page->view(), QPoint(5, chip->height() / 2)));
    };
    const QColor marked = colourAt(chips[3]);
    const QColor plain = colourAt(chips[1]);
    EXPECT_GT(marked.green(), marked.red() + 10) << marked.name().toStdString();
    EXPECT_GT(marked.green(), marked.blue() + 5) << marked.name().toStdString();
    EXPECT_GT(plain.red(), 240) << plain.name().toStdString();
    EXPECT_GT(plain.blue(), 240) << plain.name().toStdString();
}

TEST_F(ReportViewTest, IncompleteReportsOnlyBeep) {
    QPointer<ReportView> sheet = open(answerId);
    const int before = ui::beepCount();
    sheet->submitAction();
    sheet->textView->setString("描述");
    sheet->submitAction();
    sheet->textView->setString("");
    sheet->tagTapped(sheet->chips()[0]);
    sheet->submitAction();
    EXPECT_EQ(ui::beepCount(), before + 3);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ReportViewTest, SendsTheEscapedAnswerAndClosesOnlyOnSuccess) {
    service.setReply("/api/Ai/Tipoff", ScriptedReply::refusal(QStringLiteral("稍后再试")));
    QPointer<ReportView> sheet = open(answerId);
    sheet->tagTapped(sheet->chips()[6]);
    sheet->textView->setString("   ");
    sheet->submitAction();
    sheet->submitAction();  // while the first is on its way
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSending(); }));
    ASSERT_EQ(service.requestsTo("/api/Ai/Tipoff").size(), 1);
    const RecordedRequest request = service.requestsTo("/api/Ai/Tipoff").first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(*request.json, (nlohmann::json{{"content", "第一行\\n\\\"引号\\\"\\\\ 和回车"},
                                             {"label", "其他"},
                                             {"description", "   "}}));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->superview());
    EXPECT_EQ(alertText(), "举报失败，请稍后重试");
    EXPECT_EQ(sheet->selectedTag, "其他");

    service.setReply("/api/Ai/Tipoff", ScriptedReply::success());
    sheet->submitAction();
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_EQ(alertText(), "举报成功");
    EXPECT_TRUE(host->subviews().empty()) << "sheet and mask are gone";
}

TEST_F(ReportViewTest, UnknownRowSendsNothing) {
    QPointer<ReportView> sheet = open(answerId + 100);
    sheet->tagTapped(sheet->chips()[0]);
    sheet->textView->setString("x");
    sheet->submitAction();
    runEventLoopFor(20);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(sheet && sheet->superview());
}
