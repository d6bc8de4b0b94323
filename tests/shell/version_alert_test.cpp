/*
 * Tests the update prompt from the version number up: compareVersions, the lenient JSON reading of
 * VersionModel, and the alert that showUpdateAlert fills from a release and puts on a page. The
 * fixture sets the installed version to 1.2.9 and swaps the terminate handler for a counter, so a
 * forced release can be followed without ending the test program. Copying the link writes the
 * shared pasteboard at once, but the alert goes, or the handler is called, only about half a
 * second later, so tests wait on the event loop. The last test covers VersionAlertView, a plain
 * notice that goes as soon as a control is clicked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"
#include "shell/tip_alert_view.h"
#include "shell/version_alert_views.h"
#include "shell/version_model.h"
#include "shell_test_support.h"

namespace {

// Missing components count as 0, so 1.3 equals 1.3.0, and leading zeros do not matter. One bad
// component turns the whole text into version 0: 1.2a equals 0 rather than 1.2, and v1.2 is older
// than 0.0.1.
TEST(VersionCompare, ComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.2.10", "1.3.0", -1},  // dot-stripped integers would call 1210 newer than 130
        {"1.2.10", "1.2.9", 1},
        {"1.3", "1.2.9", 1},      // 13 < 129 as integers, but 1.3 is the newer release
        {"1.3", "1.3.0", 0},
        {"1.1.5", "1.1.5", 0},
        {"1.1.5", "1.1.6", -1},
        {"01.02", "1.2", 0},
        {"99999999999999999999.1", "99999999999999999998.9", 1},  // no overflow
        {"", "0", 0},             // not a version: counts as 0
        {"1.2a", "0", 0},
        {"1..2", "0", 0},
        {"v1.2", "0.0.1", -1},
        {" 1.2", "0", 0},
        {"0.1.0", "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so each row checks both directions and an
        // equal pair gives 0 both ways.
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

// The two flags arrive in different forms here, enable as a JSON boolean and isForce as the text
// "true", and both must read as true.
TEST(VersionModelJson, ReadsMembersLenientlyAndDefaultsTheRest) {
    const VersionModel full(nlohmann::json{{"code", 7}, {"content", "修复"}, {"createTime", "2026-12-01"},
                                           {"enable", true}, {"isForce", "true"}, {"package", "https://d/x.dmg"},
                                           {"version", "1.2.10"}});
    EXPECT_EQ(full.code, 7);
    EXPECT_EQ(full.content, QStringLiteral("修复"));
    EXPECT_EQ(full.createTime, QStringLiteral("2026-12-01"));
    EXPECT_TRUE(full.enable);
    EXPECT_TRUE(full.isForce);
    EXPECT_EQ(full.package, QStringLiteral("https://d/x.dmg"));
    EXPECT_EQ(full.version, QStringLiteral("1.2.10"));

    const VersionModel empty(nlohmann::json::object());
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.version.isEmpty());
    EXPECT_FALSE(empty.enable);
    EXPECT_FALSE(empty.isForce);
    // JSON that is not an object at all must give the defaults too, not an exception.
    const VersionModel notObject(nlohmann::json::array({1, 2}));
    EXPECT_TRUE(notObject.package.isEmpty());
}

// Builds a release with fixed notes, which the tests compare with the alert's message; the link
// has a default for tests that do not care about it.
VersionModel release(const char* version, bool enable, bool isForce, const char* package = "https://dl/tolkaro.deb") {
    VersionModel model;
    model.version = QString::fromUtf8(version);
    model.enable = enable;
    model.isForce = isForce;
    model.content = QStringLiteral("新功能说明");
    model.package = QString::fromUtf8(package);
    return model;
}

class VersionAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9"));
        // The handler captures this fixture and is set on the class, not on one alert, so TearDown
        // has to clear it before the fixture is destroyed.
        VersionForceAlertView::setTerminateHandler([this] { ++quits; });
        host.content()->addSubview(page);
    }
    void TearDown() override {
        VersionForceAlertView::setTerminateHandler(nullptr);
        // The application version is global to the process, so it is emptied again for the tests
        // that follow.
        QCoreApplication::setApplicationVersion(QString());
    }
    // The "复制成功" popup: the success one, with its tick.
    CustomSuccessTipView* shownMessage() const {
        // Looks only at the page's direct subviews and returns the first popup found, or null. A
        // popup left over from an earlier step would be found in place of a new one, so tests that
        // show several remove each in turn.
        for (ui::View* view : page->subviews())
            if (auto* tip = qobject_cast<CustomSuccessTipView*>(view)) return tip;
        return nullptr;
    }

    TestWindow host{1000, 600};
    ui::View* page = new ui::View(ui::Rect(0, 0, 1000, 600));
    // Belongs to no view at first; showUpdateAlert or showIn puts it on the page.
    VersionForceAlertView* alert = new VersionForceAlertView;
    int quits = 0;
};

// For a newer release the two flags act separately: isForce alone hides the close icon, and enable
// being false alone arms the backdrop. So 1.2.10, forced and not enabled, gives both. For a
// release that is not newer both flags are ignored, and "abc" counts as version 0, which is older
// than 1.2.9.
TEST_F(VersionAlertTest, CloseIconAndBackdropFollowTheRelease) {
    struct Case {
        const char* server;
        bool enable;
        bool isForce;
        bool closeHidden;
        bool backdropArmed;
    };
    // Installed 1.2.9. One alert is reused for every row, so each row must
    // also undo what the row before it armed.
    const Case cases[] = {
        {"1.3.0", true, true, true, false},
        {"1.3.0", false, false, false, true},
        {"1.2.10", true, false, false, false},
        {"1.2.10", false, true, true, true},
        {"1.2.9", false, true, false, false},  // not newer: close stays, cover inactive
        {"1.2.8", false, false, false, false},
        {"abc", false, true, false, false},
    };
    for (const Case& c : cases) {
        showUpdateAlert(alert, page, release(c.server, c.enable, c.isForce));
        EXPECT_EQ(alert->closeImg()->isHidden(), c.closeHidden) << c.server << c.enable << c.isForce;
        EXPECT_EQ(alert->isBackdropArmed(), c.backdropArmed) << c.server << c.enable << c.isForce;
        // Arming the cover again must not stack recognizers, or one click would be handled more
        // than once.
        EXPECT_LE(alert->sharedView()->gestureRecognizers().size(), 1u);
        EXPECT_EQ(alert->tipLab()->stringValue(), QStringLiteral("新功能说明"));
        EXPECT_EQ(alert->iconImg()->image().has_value(), true);
    }
}

// A forced release hides the close icon: Escape neither closes the alert
// nor copies or quits. Otherwise Escape does what the close icon does.
TEST_F(VersionAlertTest, EscapeClosesOnlyAnAlertWithItsCloseIcon) {
    ui::Pasteboard::general().setString(QStringLiteral("other"));
    // With enable false the backdrop is armed, yet Escape must still do nothing: it follows the
    // close icon, which isForce alone hides.
    for (const bool enable : {true, false}) {
        showUpdateAlert(alert, page, release("1.3.0", enable, true));
        host.press(Qt::Key_Escape);
        EXPECT_EQ(alert->superview(), page);
        EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), QStringLiteral("other"));
    }
    // The same alert, now with an unforced release: Escape copies the link at once, and the alert
    // goes after the delay.
    showUpdateAlert(alert, page, release("1.3.0", true, false));
    host.press(Qt::Key_Escape);
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), QStringLiteral("https://dl/tolkaro.deb"));
    ASSERT_TRUE(waitUntil([&] { return alert->superview() == nullptr; }));
    EXPECT_EQ(quits, 0);
    if (CustomSuccessTipView* message = shownMessage()) message->removeFromSuperview();
}

TEST_F(VersionAlertTest, FreshAlertSaysUpToDateUntilAReleaseIsSet) {
    EXPECT_EQ(alert->tip1Lab()->stringValue(), QStringLiteral("发现新版本"));
    EXPECT_EQ(alert->tipLab()->stringValue(), QStringLiteral("当前已是最新版本，暂无更新"));
    EXPECT_EQ(alert->sureBtn()->titleLab()->stringValue(), QStringLiteral("复制下载链接"));
    alert->showIn(page);
    alert->didTap1();  // no release: nothing copied, nothing shown
    EXPECT_EQ(shownMessage(), nullptr);
    // Waits longer than the half second the alert takes to go after a copy, so a removal wrongly
    // scheduled by the tap would have happened by now.
    runEventLoopFor(700);
    EXPECT_EQ(alert->superview(), page);
}

TEST_F(VersionAlertTest, CopyingTheLinkClosesOrQuits) {
    struct Case {
        bool isForce;
        bool removed;
        int quits;
    };
    // An unforced release removes the alert and never quits; a forced one keeps the alert on the
    // page and calls the terminate handler once.
    for (const Case c : {Case{false, true, 0}, Case{true, false, 1}}) {
        quits = 0;
        ui::Pasteboard::general().clearContents();
        showUpdateAlert(alert, page, release("2.0", true, c.isForce, "https://dl/new.deb"));
        clickView(alert->sureBtn());
        EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), QStringLiteral("https://dl/new.deb"));
        CustomSuccessTipView* message = shownMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->tipLab()->stringValue(), QStringLiteral("复制成功"));
        EXPECT_EQ(alert->superview(), page);  // still there for half a second
        EXPECT_TRUE(waitUntil([&] { return quits == c.quits && (alert->superview() == nullptr) == c.removed; }, 2000));
        // The wait above ends as soon as the count is right; these extra 100 ms let a second,
        // unwanted quit show up.
        runEventLoopFor(100);
        EXPECT_EQ(quits, c.quits);
        // Without this the next round's shownMessage would find this round's popup first.
        message->removeFromSuperview();
    }
}

TEST_F(VersionAlertTest, ArmedBackdropCopiesAndAnInactiveOneSwallowsTheClick) {
    showUpdateAlert(alert, page, release("1.3", true, false, "https://dl/a"));
    ui::Pasteboard::general().clearContents();
    // The card is 397 x 255 in the middle of a 1000 x 600 page, so it starts at about (301, 172)
    // and this point hits only the cover.
    clickView(alert->sharedView(), ui::Point(10, 10));
    EXPECT_FALSE(ui::Pasteboard::general().string().has_value());
    EXPECT_EQ(shownMessage(), nullptr);

    // With enable false the cover is armed, and the same click now copies the link and closes the
    // alert.
    showUpdateAlert(alert, page, release("1.3", false, false, "https://dl/b"));
    clickView(alert->sharedView(), ui::Point(10, 10));
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), QStringLiteral("https://dl/b"));
    EXPECT_TRUE(waitUntil([&] { return alert->superview() == nullptr; }, 2000));
}

TEST_F(VersionAlertTest, CloseIconAlsoCopiesAndAnEmptyLinkStillCopies) {
    showUpdateAlert(alert, page, release("1.3", true, false, ""));
    // Any old text will do: the copy has to replace it even with an empty link. The "none"
    // fallback below tells an empty string on the pasteboard from no string at all.
    ui::Pasteboard::general().setString(QStringLiteral("old"));
    clickView(alert->closeImg());
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QStringLiteral("none")), QString());
    ASSERT_NE(shownMessage(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return alert->superview() == nullptr; }, 2000));
    // Shown again later: the same alert with the new release.
    showUpdateAlert(alert, page, release("1.4", true, false));
    EXPECT_EQ(alert->superview(), page);
    // The last subview is drawn on top, so showing the alert again must also bring it in front of
    // whatever the page already holds.
    EXPECT_EQ(page->subviews().back(), alert);
}

TEST_F(VersionAlertTest, GrabShowsDimmedCoverWhiteCardAndAccentButton) {
    // The page gets a white layer of its own so that the colours sampled below have a known
    // background.
    page->setWantsLayer(true);
    page->layer()->setBackgroundColor(ui::Color::white());
    showUpdateAlert(alert, page, release("1.3", true, false));
    const QImage image = grabView(page);
    // Cover: white page under black at alpha 0.2.
    const QColor cover = pixelAt(image, page, ui::Point(30, 300));
    // 255 x (1 - 0.2) = 204, with 3 either way for rounding.
    EXPECT_NEAR(cover.red(), 204, 3);
    // Card 397 x 255 centred: white inside near its edges, cover outside.
    const ui::Rect card = alert->bgView()->convertRectToView(alert->bgView()->bounds(), page);
    EXPECT_NEAR(card.size.width, 397, 0.5);
    EXPECT_NEAR(card.size.height, 255, 0.5);
    EXPECT_NEAR(card.origin.x, (1000 - 397) / 2.0, 0.5);
    // Samples 6 points inside the card's left edge and then 4 points outside it, at the same
    // height, so the two readings bracket the edge.
    const QColor inside = pixelAt(image, page, ui::Point(card.origin.x + 6, card.origin.y + 40));
    EXPECT_GT(inside.red(), 240);
    const QColor outside = pixelAt(image, page, ui::Point(card.origin.x - 4, card.origin.y + 40));
    EXPECT_NEAR(outside.red(), 204, 3);
    // Button: accent colour 15/227/189.
    const ui::Rect button = alert->sureBtn()->convertRectToView(alert->sureBtn()->bounds(), page);
    EXPECT_NEAR(button.size.width, 200, 0.5);
    const QColor accent = pixelAt(image, page, ui::Point(button.origin.x + 25, button.origin.y + 5));
    EXPECT_NEAR(accent.red(), 15, 3);
    EXPECT_NEAR(accent.green(), 227, 3);
    EXPECT_NEAR(accent.blue(), 189, 3);
    image.save(QStringLiteral("/tmp/tolkaro_update_alert.png"));
}

TEST(VersionAlertView, EveryControlRemovesTheNotice) {
    TestWindow host{800, 600};
    // One new notice per control: 0 the close icon, 1 the button, 2 the cover, clicked near its
    // corner to keep clear of the card.
    for (int control = 0; control < 3; ++control) {
        auto* notice = new VersionAlertView;
        notice->showIn(host.content());
        EXPECT_EQ(notice->tip1Lab()->stringValue(), QStringLiteral("版本更新"));
        EXPECT_EQ(notice->sureBtn()->titleLab()->stringValue(), QStringLiteral("确定"));
        ui::View* target = control == 0 ? notice->closeImg() : control == 1 ? notice->sureBtn() : notice->sharedView();
        clickView(target, control == 2 ? std::optional<ui::Point>(ui::Point(5, 5)) : std::nullopt);
        // Checked with no wait, since this notice has no delayed removal.
        EXPECT_EQ(notice->superview(), nullptr) << control;
        // Once removed it has no parent left to delete it, so the test does.
        delete notice;
    }
}

}  // namespace
