#include "account/business_cooperation_alert_view.h"
#include "account/contact_customer_alert_view.h"
#include "account/feek_back_view.h"
#include "account/me_main_view.h"
#include "account/me_mian_vc.h"
#include "account/share_app_alert_view.h"
#include "account_fixture.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/home_main_item_view.h"

#include <QBuffer>
#include <functional>

namespace {

bool near(QColor a, QColor b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class AccountGrabTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.setReply(QStringLiteral("/api/Member/getuserinfo"), ScriptedReply::refusal(std::nullopt));
    }
    QColor contentPixel(const QImage& image, ui::Point p) const { return pixelAt(image, host.content(), p); }
};

TEST_F(AccountGrabTest, TheAccountViewShowsTheHeaderCardAndSixToolsInOrder) {
    MeMianVC page;
    page.setNetworkTool(&tool);
    host.content()->addSubview(page.view());
    page.view()->setFrame(ui::Rect(200, 0, 800, 550));
    page.meView()->updateUserInfo();
    MeMainView* view = page.meView();
    const QImage image = grabView(view);
    keepGrab(image, QStringLiteral("me_main_view"));

    EXPECT_EQ(view->nameLab()->stringValue(), QStringLiteral("小明"));
    const ui::Rect card = view->containView()->frame();
    EXPECT_DOUBLE_EQ(card.size.width, 760);
    EXPECT_DOUBLE_EQ(card.size.height, 100);
    EXPECT_DOUBLE_EQ(card.origin.x, 20);
    EXPECT_DOUBLE_EQ(card.origin.y + card.size.height, 550) << "the card sits on the top edge";
    // The header picture fills the card; the page around it is #F9F9F9.
    EXPECT_FALSE(near(pixelAt(image, view, {400, 540}), QColor(0xF9, 0xF9, 0xF9), 20));
    EXPECT_TRUE(near(pixelAt(image, view, {10, 540}), QColor(0xF9, 0xF9, 0xF9)));

    const std::vector<HomeItemStyle> order{HomeItemStyle::lsjl, HomeItemStyle::fxrj, HomeItemStyle::swhz,
                                           HomeItemStyle::lxkf, HomeItemStyle::yjfk, HomeItemStyle::zxzh};
    EXPECT_EQ(view->moreView()->dataArr, order);
    EXPECT_EQ(view->moreView()->titleLab()->stringValue(), QStringLiteral("更多工具"));
    ui::CollectionView* tiles = view->moreView()->collectionView();
    ASSERT_EQ(tiles->numberOfItemsInSection(0), 6);
    const QStringList titles{"历史记录", "分享软件", "商务合作", "联系客服", "意见反馈", "注销账号"};
    for (int i = 0; i < 6; ++i) {
        auto* cell = static_cast<HomeItemCell*>(tiles->itemAtIndexPath({0, i}));
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->titleLab()->stringValue(), titles[i]);
        EXPECT_DOUBLE_EQ(cell->view()->frame().size.width, 165);
        EXPECT_DOUBLE_EQ(cell->view()->frame().size.height, 45);
    }
    // Four tiles in the first row, two in the second.
    auto* fourth = static_cast<HomeItemCell*>(tiles->itemAtIndexPath({0, 3}));
    auto* fifth = static_cast<HomeItemCell*>(tiles->itemAtIndexPath({0, 4}));
    EXPECT_DOUBLE_EQ(fourth->view()->frame().origin.y, static_cast<HomeItemCell*>(tiles->itemAtIndexPath({0, 0}))->view()->frame().origin.y);
    EXPECT_NE(fifth->view()->frame().origin.y, fourth->view()->frame().origin.y);
    page.view()->removeFromSuperview();
}

struct PopupCase {
    const char* name;
    std::function<ui::View*()> make;
    std::function<ui::View*(ui::View*)> card;
    std::function<ui::View*(ui::View*)> closer;
};

TEST_F(AccountGrabTest, PopupsDimTheContentCentreAWhiteCardAndCloseOnlyOutsideIt) {
    const PopupCase cases[] = {
        {"feedback", [] { return new FeekBackView; },
         [](ui::View* v) { return static_cast<FeekBackView*>(v)->bgView(); },
         [](ui::View* v) -> ui::View* { return static_cast<FeekBackView*>(v)->closeImg(); }},
        {"business", [] { return new BusinessCooperationAlertView; },
         [](ui::View* v) { return static_cast<BusinessCooperationAlertView*>(v)->bgView(); },
         [](ui::View* v) -> ui::View* { return static_cast<BusinessCooperationAlertView*>(v)->closeImg(); }},
        {"contact", [] { return new ContactCustomerAlertView; },
         [](ui::View* v) { return static_cast<ContactCustomerAlertView*>(v)->bgView(); },
         [](ui::View* v) -> ui::View* { return static_cast<ContactCustomerAlertView*>(v)->closeImg(); }},
        {"share", [] { return new ShareAppAlertView; },
         [](ui::View* v) -> ui::View* { return static_cast<ShareAppAlertView*>(v)->bgImg(); },
         [](ui::View* v) -> ui::View* { return static_cast<ShareAppAlertView*>(v)->closeImg(); }},
    };
    const QImage before = grabView(host.content());
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ui::View> popup(c.make());
        host.content()->addSubview(popup.get());
        ui::snp(popup.get()).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        const QImage image = grabView(host.content());
        keepGrab(image, QStringLiteral("popup_") + QString::fromLatin1(c.name));

        // Black at 0.2 over what was there.
        const QColor under = contentPixel(before, {5, 5});
        const QColor dimmed(int(under.red() * 0.8), int(under.green() * 0.8), int(under.blue() * 0.8));
        EXPECT_TRUE(near(contentPixel(image, {5, 5}), dimmed)) << contentPixel(image, {5, 5}).name().toStdString();

        ui::View* card = c.card(popup.get());
        const ui::Rect frame = host.content()->convertRectFromView(card->bounds(), card);
        EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 500, 1) << "centred";
        if (QString::fromLatin1(c.name) != QLatin1String("share")) {
            EXPECT_DOUBLE_EQ(frame.size.width, 397);
            // White inside, rounded corner: the very corner pixel is still dimmed.
            EXPECT_TRUE(near(contentPixel(image, {frame.origin.x + 30, frame.origin.y + 8}), Qt::white));
            EXPECT_TRUE(near(contentPixel(image, {frame.origin.x + 0.5, frame.origin.y + 0.5}), dimmed, 12));
        }

        clickView(card, ui::Point{30, 8});
        EXPECT_EQ(popup->superview(), host.content()) << "a click on the card keeps it";
        clickView(c.closer(popup.get()));
        EXPECT_EQ(popup->superview(), nullptr) << "the close image closes it";
        host.content()->addSubview(popup.get());
        ui::snp(popup.get()).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        clickView(popup.get(), ui::Point{5, 5});
        EXPECT_EQ(popup->superview(), nullptr) << "a click on the dimmed area closes it";
    }
}

TEST_F(AccountGrabTest, AvatarsLoadOnlyFromWebAddressesAndWithoutTheToken) {
    QImage face(60, 60, QImage::Format_RGB32);
    face.fill(QColor(200, 30, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    ScriptedReply picture;
    picture.contentType = "image/png";
    picture.body = png;
    service.setReply(QStringLiteral("/face.png"), picture);

    const QString dirPath = dir.filePath(QStringLiteral("local.png"));
    face.save(dirPath);
    struct Case {
        QString address;
        bool loads;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(dirPath).toString(), false},
        {QStringLiteral("qrc:/images/logo.svg"), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), false},
        {service.baseUrl() + QStringLiteral("/face.png"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.left(40).toStdString());
        MeMainView view;
        profile.avatarAddress = c.address;
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        view.updateUserInfo();
        if (c.loads) {
            ASSERT_TRUE(waitUntil([&] {
                return view.headerView()->image() && view.headerView()->image()->bitmap().pixelColor(5, 5) == QColor(200, 30, 30);
            }));
            const RecordedRequest request = service.requestsTo(QStringLiteral("/face.png")).first();
            EXPECT_FALSE(request.header("Authorization").has_value());
        } else {
            settle(100);
            ASSERT_TRUE(view.headerView()->image().has_value());
            EXPECT_NE(view.headerView()->image()->bitmap().pixelColor(5, 5), QColor(200, 30, 30));
        }
    }
}

TEST_F(AccountGrabTest, AnAvatarRemovedWhileTheOldOneDownloadsStaysRemoved) {
    QImage face(60, 60, QImage::Format_RGB32);
    face.fill(QColor(30, 30, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    ScriptedReply picture;
    picture.contentType = "image/png";
    picture.body = png;
    service.setReply(QStringLiteral("/slow-face.png"), picture.held());

    MeMainView view;
    profile.avatarAddress = service.baseUrl() + QStringLiteral("/slow-face.png");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    view.updateUserInfo();
    // A second view waits for the same picture and shows when it has come.
    MeMainView witness;
    witness.updateUserInfo();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));

    // The refreshed profile has no usable picture any more.
    profile.avatarAddress = QStringLiteral("file:///etc/hostname");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    view.updateUserInfo();
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] {
        return witness.headerView()->image() && witness.headerView()->image()->bitmap().pixelColor(5, 5) == QColor(30, 30, 200);
    }));
    ASSERT_TRUE(view.headerView()->image().has_value());
    EXPECT_NE(view.headerView()->image()->bitmap().pixelColor(5, 5), QColor(30, 30, 200))
        << "the old download must not bring the previous picture back";
}

TEST_F(AccountGrabTest, TheCustomerServicePictureComesFromStorage) {
    QImage code(200, 200, QImage::Format_RGB32);
    code.fill(QColor(10, 120, 10));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    code.save(&buffer, "JPEG");
    ScriptedReply picture;
    picture.contentType = "image/jpeg";
    picture.body = jpeg;
    service.setReply(QStringLiteral("/clqrcode.jpg"), picture);
    ContactCustomerAlertView popup;
    ASSERT_TRUE(waitUntil([&] { return popup.iconImg()->image().has_value(); }));
    EXPECT_EQ(service.requestsTo(QStringLiteral("/clqrcode.jpg")).size(), 1);
    EXPECT_EQ(popup.tipLab()->stringValue(), QStringLiteral("微信扫码联系Tolka客服"));
}

}  // namespace
