#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/appkit/layer.h"
#include "platform/appkit/notification_center.h"
#include "shell/progress_hud.h"
#include "shell/progress_indicator_layer.h"
#include "shell_test_support.h"

namespace {

// The shared HUD shown in a container view of its own, put back to its hidden
// state after each test.
class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override {
        hud().containerView = host.content();
        hud().completionHandler = nullptr;
    }
    void TearDown() override {
        ui::NotificationCenter::defaultCenter().removeObserver(&observer);
        // A test's handler may capture its own locals: never run it after the test.
        hud().completionHandler = nullptr;
        hud().hide(false);
        // Let fades still running from this test end before the next one.
        QTest::qWait(250);
        hud().containerView = nullptr;
    }
    static ProgressHUD& hud() { return ProgressHUD::shared(); }

    void showAndSettle(const QString& text, const ProgressHUDMode& mode) {
        hud().show(text, mode);
        ASSERT_TRUE(waitUntil([] { return hud().alphaValue() == 1.0; }));
        hud().layoutHUD();
    }
    void count(const QString& name, int* counter) {
        ui::NotificationCenter::defaultCenter().addObserver(&observer, name, nullptr,
                                                            [counter](const ui::Notification&) { ++*counter; });
    }

    TestWindow host{800, 600};
    QObject observer;
};

TEST(ProgressHUDDismissTime, FollowsCharacterCountBetweenTwoAndFiveSeconds) {
    struct Case {
        QString text;
        double seconds;
    };
    const Case cases[] = {
        {QString(), 2},
        {QStringLiteral("abcdef"), 2},                 // 0.86 s raised to the minimum
        {QString(25, QLatin1Char('x')), 2},            // exactly 2
        {QString(50, QLatin1Char('x')), 3.5},
        {QString(75, QLatin1Char('x')), 5},
        {QString(200, QLatin1Char('x')), 5},
        {QString(50, QChar(0x4E2D)), 3.5},             // each Chinese character counts one
        {QString::fromUtf8("👨‍👩‍👧‍👦").repeated(50), 3.5},  // a family emoji is one character
        {QString::fromUtf8("e\u0301").repeated(50), 3.5},   // e + combining accent is one
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ProgressHUD::dismissTimeInterval(c.text), c.seconds) << c.text.toStdString();
}

// The spinner is a Qt child of its view, so Qt deletes it after the view's
// own destructor has run: by then it must no longer redraw that view.
TEST(ProgressIndicator, SpinnerLetsGoOfItsViewBeforeTheViewGoes) {
    // Looks at its host as its own destruction begins.
    struct WatchedSpinner : ProgressIndicatorLayer {
        explicit WatchedSpinner(bool* hostAtEnd) : ProgressIndicatorLayer(40, ui::Color::black()), hostAtEnd(hostAtEnd) {}
        ~WatchedSpinner() override { *hostAtEnd = host() != nullptr; }
        bool* hostAtEnd;
    };
    bool hostWhenSpinnerWent = true;
    auto* spinner = new WatchedSpinner(&hostWhenSpinnerWent);
    auto view = std::make_unique<ProgressIndicatorView>(ui::Rect(0, 0, 60, 60), spinner);
    spinner->startProgressAnimation();
    view.reset();
    EXPECT_FALSE(hostWhenSpinnerWent);
}

// A HUD still on screen when its window goes (as at quit) goes with it, and
// so does its spinner, which an icon or text mode keeps without a view.
TEST(ProgressHUDLifetime, AHudOnScreenGoesWithItsWindow) {
    for (const ProgressHUDMode& mode :
         {ProgressHUDMode::error(), ProgressHUDMode::indeterminate(), ProgressHUDMode::text()}) {
        SCOPED_TRACE(int(mode.kind));
        auto host = std::make_unique<TestWindow>(800, 600);
        ProgressHUD& hud = ProgressHUD::shared();
        hud.containerView = host->content();
        hud.show(QStringLiteral("没有麦克风权限"), mode);
        const QPointer<ProgressHUD> shown(&hud);
        const QPointer<ProgressIndicatorLayer> spinner(hud.progressIndicator());
        ASSERT_TRUE(spinner);
        ASSERT_EQ(hud.superview(), host->content());
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shown);
        EXPECT_FALSE(spinner);
    }
}

TEST_F(ProgressHUDTest, WithoutHostShowDoesNothing) {
    hud().show(QStringLiteral("x"), ProgressHUDMode::text());
    hud().hide(false);
    hud().containerView = nullptr;
    hud().show(QStringLiteral("x"), ProgressHUDMode::error());
    EXPECT_TRUE(hud().isHidden());
    EXPECT_EQ(hud().superview(), nullptr);
    EXPECT_EQ(hud().mode().kind, ProgressHUDMode::Kind::text);  // not even the mode is stored
}

TEST_F(ProgressHUDTest, SpinnerAndTextLayout) {
    showAndSettle(QStringLiteral("登录中..."), ProgressHUDMode::indeterminate());
    ASSERT_EQ(hud().superview(), host.content());
    ASSERT_NE(hud().indicator(), nullptr);
    ASSERT_NE(hud().progressIndicator(), nullptr);
    EXPECT_TRUE(hud().progressIndicator()->isRunning());

    const double th = hud().font.sizeOfText(QStringLiteral("登录中...")).height;
    const ui::Rect box = hud().boxRect();
    EXPECT_DOUBLE_EQ(box.size.height, 36 + 60 + 4 + th + 4);
    // The spinner sits 18 below the box's top; the text's bottom is 14 above the box's bottom.
    const ui::Rect spinner = hud().indicator()->frame();
    EXPECT_NEAR(box.maxY() - spinner.maxY(), 18, 0.5);
    EXPECT_NEAR(hud().statusLabel()->frame().minY() - box.minY(), 14, 0.5);
    EXPECT_DOUBLE_EQ(spinner.size.width, 60);
    // Bottom position: the box's centre lies a fifth of the height below the middle.
    EXPECT_NEAR(box.midY(), 300 - 600 / 5.0, 1);
    EXPECT_NEAR(box.midX(), 400, 1);
}

TEST_F(ProgressHUDTest, FollowsTheHostWhenTheWindowIsResized) {
    showAndSettle(QStringLiteral("resize"), ProgressHUDMode::text());
    host.window->setContentSize(ui::Size(600, 400));
    const QImage image = grabView(host.content());
    EXPECT_EQ(hud().frame(), host.content()->bounds());
    EXPECT_NEAR(hud().boxRect().midX(), 300, 1);
    EXPECT_NEAR(hud().boxRect().midY(), 200 - 400 / 5.0, 1);
    EXPECT_LT(pixelAt(image, host.content(), ui::Point(300, 120)).red(), 60);
}

TEST_F(ProgressHUDTest, EmptyTextDrawsAnEmptyBoxAndStillHides) {
    ProgressHUD::showText(QString());
    ASSERT_TRUE(waitUntil([] { return hud().alphaValue() == 1.0; }));
    hud().layoutHUD();
    EXPECT_EQ(hud().size(), ui::Size(36, 36));
    EXPECT_TRUE(waitUntil([] { return hud().isHidden(); }, 3500));
}

TEST_F(ProgressHUDTest, LongTextIsLimitedToTheHostWidth) {
    const QString text = QString(300, QLatin1Char('w'));
    showAndSettle(text, ProgressHUDMode::text());
    const double th = hud().font.sizeOfText(text).height;
    EXPECT_DOUBLE_EQ(hud().statusLabel()->frame().size.width, 800 - 72);
    EXPECT_DOUBLE_EQ(hud().statusLabel()->frame().size.height, th);
    EXPECT_DOUBLE_EQ(hud().size().width, 800 - 36);
}

TEST_F(ProgressHUDTest, IconModesReserveSpinnerHeightWithoutIndicatorView) {
    for (auto mode : {ProgressHUDMode::error(), ProgressHUDMode::success(), ProgressHUDMode::info(),
                      ProgressHUDMode::determinate()}) {
        showAndSettle(QStringLiteral("abc"), mode);
        EXPECT_EQ(hud().indicator(), nullptr);
        const double th = hud().font.sizeOfText(QStringLiteral("abc")).height;
        EXPECT_DOUBLE_EQ(hud().size().height, 60 + 4 + th + 4 + 36);
    }
}

TEST_F(ProgressHUDTest, CustomViewIsTakenOffButStaysTheCallers) {
    // A caller's view leaves the HUD when the next show changes the mode,
    // whether that show is the same mode or another, and is never destroyed.
    ui::View other(ui::Rect(0, 0, 30, 30));
    const ProgressHUDMode next[] = {ProgressHUDMode::text(), ProgressHUDMode::indeterminate(),
                                    ProgressHUDMode::custom(&other)};
    for (const ProgressHUDMode& mode : next) {
        auto* mine = new ui::View(ui::Rect(0, 0, 40, 40));
        QPointer<ui::View> alive(mine);
        showAndSettle(QStringLiteral("a"), ProgressHUDMode::custom(mine));
        EXPECT_EQ(hud().indicator(), mine);
        hud().show(QStringLiteral("b"), mode);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(alive) << int(mode.kind);
        EXPECT_NE(mine->superview(), &hud());
        hud().hide(false);
        delete mine;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ProgressHUDTest, SecondToastReplacesTextAndGoesWithTheFirstsHide) {
    int willAppear = 0, didAppear = 0, didDisappear = 0;
    count(ProgressHUD::willAppearNotification, &willAppear);
    count(ProgressHUD::didAppearNotification, &didAppear);
    count(ProgressHUD::didDisappearNotification, &didDisappear);

    QElapsedTimer clock;
    clock.start();
    ProgressHUD::showText(QStringLiteral("abcdef"));  // 2 s
    ui::View* label = hud().statusLabel();
    QTest::qWait(1000);
    ProgressHUD::showText(QString(75, QLatin1Char('y')));  // 5 s of its own
    EXPECT_EQ(hud().statusLabel(), label);
    EXPECT_EQ(hud().statusText(), QString(75, QLatin1Char('y')));
    EXPECT_EQ(willAppear, 2);
    ASSERT_TRUE(waitUntil([&] { return didAppear == 2; })) << didAppear << " " << willAppear;

    ASSERT_TRUE(waitUntil([] { return hud().isHidden(); }, 4000));
    // Hidden when the first toast's hide came due (2 s + 0.2 s fade), not after 5 s.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(didDisappear, 1);
    EXPECT_EQ(hud().superview(), nullptr);
    EXPECT_TRUE(hud().statusText().isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(didDisappear, 1);
}

TEST_F(ProgressHUDTest, ToastDuringFadeOutIsTakenAwayByThatHide) {
    showAndSettle(QStringLiteral("first"), ProgressHUDMode::text());
    hud().hide(true);
    ProgressHUD::showText(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([] { return hud().isHidden(); }, 1000));
    EXPECT_EQ(hud().superview(), nullptr);
}

TEST_F(ProgressHUDTest, HideDelayedWithZeroHidesAtOnceAndOneFades) {
    int didDisappear = 0;
    count(ProgressHUD::didDisappearNotification, &didDisappear);
    bool completed = false;
    hud().completionHandler = [&] { completed = true; };

    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());
    hud().hideDelayed(0);
    EXPECT_TRUE(hud().isHidden());
    EXPECT_FALSE(hud().useAnimation());
    EXPECT_EQ(didDisappear, 1);
    EXPECT_TRUE(completed);

    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());
    hud().hideDelayed(1);
    EXPECT_FALSE(hud().isHidden());  // still fading
    EXPECT_TRUE(hud().useAnimation());
    EXPECT_TRUE(waitUntil([] { return hud().isHidden(); }, 1000));
    EXPECT_EQ(didDisappear, 2);

    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());
    hud().hideDelayed(std::nullopt);
    EXPECT_TRUE(hud().useAnimation());
}

TEST_F(ProgressHUDTest, MouseDownWithMaskPostsAndPassesOnWithoutHiding) {
    int mouseDowns = 0;
    count(ProgressHUD::didReceiveMouseDownEventNotification, &mouseDowns);
    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());

    ui::Event press(ui::EventType::leftMouseDown, ui::Point(10, 10), host.window.get());
    hud().mouseDown(press);
    EXPECT_EQ(mouseDowns, 1);
    EXPECT_TRUE(press.wasPassedOn());  // no mask: on to the superview
    QTest::qWait(50);
    EXPECT_FALSE(hud().isHidden());
}

TEST_F(ProgressHUDTest, NoMaskLetsClicksReachTheControlsBeneath) {
    int clicks = 0;
    struct Button : ui::View {
        int* clicks;
        explicit Button(int* c) : ui::View(ui::Rect(0, 0, 800, 600)), clicks(c) {}
        void mouseDown(ui::Event&) override { ++*clicks; }
    };
    auto* button = new Button(&clicks);
    host.content()->addSubview(button);
    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());
    // Qt delivers the click to the topmost widget that takes mouse events there.
    QWidget* top = host.window->widget();
    QWidget* target = top->childAt(QPoint(400, 300));
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, static_cast<QWidget*>(&hud()));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, QPoint(400, 300)));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ProgressHUDTest, DismissibleHudHidesOnMouseDown) {
    hud().dismissible = true;
    hud().maskType = ProgressHUDMaskType::black();
    showAndSettle(QStringLiteral("x"), ProgressHUDMode::text());
    ui::Event press(ui::EventType::leftMouseDown, ui::Point(10, 10), host.window.get());
    hud().mouseDown(press);
    EXPECT_FALSE(press.wasPassedOn());
    EXPECT_TRUE(waitUntil([] { return hud().isHidden(); }, 1000));
    hud().dismissible = false;
    hud().maskType = ProgressHUDMaskType::none();
}

// Grabs of the HUD: the box, the text and each drawn icon at a few pixels.
class ProgressHUDPixelTest : public ProgressHUDTest {
protected:
    void SetUp() override {
        ProgressHUDTest::SetUp();
        host.content()->setWantsLayer(true);
        host.content()->layer()->setBackgroundColor(ui::Color::white());
    }
    QImage grabAfter(const QString& text, const ProgressHUDMode& mode) {
        showAndSettle(text, mode);
        return grabView(host.content());
    }
    static bool dark(const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }
    static bool light(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
};

TEST_F(ProgressHUDPixelTest, BoxIsDarkAndPageAroundStaysWhite) {
    const QImage image = grabAfter(QStringLiteral("网络连接失败"), ProgressHUDMode::text());
    const ui::Rect box = hud().boxRect();
    EXPECT_TRUE(dark(pixelAt(image, host.content(), ui::Point(box.minX() + 4, box.midY()))));
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(box.minX() - 4, box.midY()))));
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(10, 590))));
    // Rounded corner: the very corner pixel stays white.
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(box.minX() + 0.5, box.minY() + 0.5))));
    // Some text pixels in the label's frame are light.
    const ui::Rect label = hud().statusLabel()->frame();
    int lightPixels = 0;
    for (double x = label.minX(); x < label.maxX(); x += 1)
        if (light(pixelAt(image, host.content(), ui::Point(x, label.midY())))) ++lightPixels;
    EXPECT_GT(lightPixels, 5);
}

TEST_F(ProgressHUDPixelTest, ErrorIconCrossesAtTheSquaresCentre) {
    const QImage image = grabAfter(QStringLiteral("没有授权"), ProgressHUDMode::error());
    const ui::Rect box = hud().boxRect();
    const ui::Point centre(box.midX(), box.maxY() - 60 * 0.9);
    EXPECT_TRUE(light(pixelAt(image, host.content(), centre)));
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(centre.x - 12, centre.y - 12))));
    EXPECT_TRUE(dark(pixelAt(image, host.content(), ui::Point(centre.x, centre.y - 12))));
}

TEST_F(ProgressHUDPixelTest, SuccessIconChecksFromLowerLeftToUpperRight) {
    const QImage image = grabAfter(QStringLiteral("ok"), ProgressHUDMode::success());
    const ui::Rect box = hud().boxRect();
    const double s = 60;
    const ui::Point centre(box.midX(), box.maxY() - s * 0.9);
    const ui::Point origin(centre.x - s / 2, centre.y - s / 2);
    // The knee of the check mark and a point on its long stroke.
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(origin.x + 0.31429 * s, origin.y + 0.19167 * s + 1))));
    const double t = 0.5;
    const ui::Point onLong(origin.x + (0.31429 + t * (0.93333 - 0.31429)) * s,
                           origin.y + (0.19167 + t * (0.80833 - 0.19167)) * s);
    EXPECT_TRUE(light(pixelAt(image, host.content(), onLong)));
    EXPECT_TRUE(dark(pixelAt(image, host.content(), ui::Point(origin.x + 0.8 * s, origin.y + 0.2 * s))));
}

TEST_F(ProgressHUDPixelTest, InfoIconDrawsRingAndLetter) {
    const QImage image = grabAfter(QStringLiteral("i"), ProgressHUDMode::info());
    const ui::Rect box = hud().boxRect();
    const double s = 60;
    const ui::Point centre(box.midX(), box.maxY() - s * 0.9);
    const double left = centre.x - s / 2, top = centre.y + s / 2;
    // The ring at its leftmost point, the stem of the "i", and the gap between.
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(left + 1.5, centre.y))));
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(left + 30.3, top - 35))));
    EXPECT_TRUE(light(pixelAt(image, host.content(), ui::Point(left + 30.29, top - 12.76))));
    EXPECT_TRUE(dark(pixelAt(image, host.content(), ui::Point(left + 15, top - 35))));
}

TEST_F(ProgressHUDPixelTest, SpinnerLightsFinsAroundItsCentre) {
    const QImage image = grabAfter(QStringLiteral("加载"), ProgressHUDMode::indeterminate());
    ASSERT_TRUE(waitUntil([] { return hud().progressIndicator()->fposition() == 5; }, 1000));
    const QImage later = grabView(host.content());
    const ui::Rect spinner = hud().indicator()->frame();
    const ui::Point c(spinner.midX(), spinner.midY());
    // The centre of the spinner is empty; some fin pixels on its ring are lit.
    EXPECT_TRUE(dark(pixelAt(later, host.content(), c)));
    int lit = 0;
    for (int i = 0; i < 12; ++i) {
        const double a = M_PI / 2 - i * 2 * M_PI / 12;
        const ui::Point p(c.x + 0.34 * 60 * std::cos(a), c.y + 0.34 * 60 * std::sin(a));
        if (!dark(pixelAt(later, host.content(), p))) ++lit;
    }
    EXPECT_GE(lit, 3);
    EXPECT_LE(lit, 12);
    (void)image;
}

}  // namespace
