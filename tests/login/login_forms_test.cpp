#include <gtest/gtest.h>

#include <vector>

#include <QDesktopServices>

#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "login/login_mian_view.h"
#include "platform/appkit/button.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "sign_in_fixture.h"
#include "support/alert_recorder.h"

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

QImage pictureOf(ui::ImageView* view) {
    return view->image() ? view->image()->bitmap() : QImage();
}
QImage named(const QString& name) { return ui::Image::named(name)->bitmap(); }

class LoginFormsTest : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        launch();
        login = pageAs<LoginVC>();
        ASSERT_NE(login, nullptr);
        form = login->mianView();
        reported.clear();
        form->didSelectItem = [this](int item) { reported << item; };
    }
    LoginVC* login = nullptr;
    LoginMianView* form = nullptr;
    QList<int> reported;
};

}  // namespace

TEST_F(LoginFormsTest, ClicksReportTheirItemIndexes) {
    LoginPwdView* pwd = form->pwdView();
    struct Case {
        ui::View* view;
        QList<int> expected;
    };
    const Case cases[] = {
        {pwd->phoneLab(), {0}},
        {pwd->emailLab(), {1}},
        {pwd->forgetLab(), {2}},
        {pwd->loginBtn(), {3}},
        {pwd->autoButton(), {4}},
        {pwd->titleLab(), {}},
        {pwd->titltTipLab(), {}},
        {pwd->phoneTipLab(), {}},
        {pwd->ohterLab(), {}},
        {pwd->tipLab(), {}},
    };
    for (const Case& c : cases) {
        reported.clear();
        click(c.view);
        // As std::vector: Qt's QList<int> == hands memcmp a null pointer when
        // one side is empty and never allocated (undefined behaviour).
        EXPECT_EQ(std::vector<int>(reported.cbegin(), reported.cend()),
                  std::vector<int>(c.expected.cbegin(), c.expected.cend()))
            << c.view->metaObject()->className();
    }
}

TEST_F(LoginFormsTest, CheckBoxFlipsAndReportsEachClick) {
    LoginSelectButtonView* box = form->pwdView()->autoButton();
    EXPECT_EQ(pictureOf(box->logoImg()), named("login_nomel"));
    click(box);
    EXPECT_TRUE(form->isAutoLogin);
    EXPECT_EQ(pictureOf(box->logoImg()), named("login_select"));
    click(box);
    EXPECT_FALSE(form->isAutoLogin);
    EXPECT_EQ(pictureOf(box->logoImg()), named("login_nomel"));
    EXPECT_EQ(reported, (QList<int>{4, 4}));
    // Without a callback the box still flips.
    form->didSelectItem = nullptr;
    click(box);
    EXPECT_TRUE(form->isAutoLogin);
}

TEST_F(LoginFormsTest, EyeMovesTheTextFocusAndIcon) {
    LoginPwdView* pwd = form->pwdView();
    EXPECT_FALSE(pwd->isPwdSee);
    EXPECT_FALSE(pwd->pwdText()->isHidden());
    EXPECT_TRUE(pwd->pwd1Text()->isHidden());
    EXPECT_EQ(pictureOf(pwd->seeImg()), named("login_by"));

    pwd->pwdText()->textFiled()->setStringValue("s3cret");
    click(pwd->seeImg());
    EXPECT_TRUE(pwd->isPwdSee);
    EXPECT_EQ(pwd->pwd1Text()->textFiled()->stringValue(), "s3cret");
    EXPECT_TRUE(pwd->pwdText()->isHidden());
    EXPECT_FALSE(pwd->pwd1Text()->isHidden());
    EXPECT_TRUE(pwd->pwd1Text()->textFiled()->isEditing());
    EXPECT_EQ(pictureOf(pwd->seeImg()), named("login_zy"));
    EXPECT_EQ(pwd->password(), "s3cret");

    pwd->pwd1Text()->textFiled()->setStringValue("changed");
    EXPECT_EQ(pwd->password(), "changed");  // the clear row is read while it shows
    click(pwd->seeImg());
    EXPECT_FALSE(pwd->isPwdSee);
    EXPECT_EQ(pwd->pwdText()->textFiled()->stringValue(), "changed");
    EXPECT_TRUE(pwd->pwdText()->textFiled()->isEditing());
    EXPECT_EQ(pictureOf(pwd->seeImg()), named("login_by"));
}

TEST_F(LoginFormsTest, RowPaddingAndPanelsSwallowClicks) {
    // A recogniser behind the form would hear any click that got through.
    int behind = 0;
    login->view()->addGestureRecognizer(new ui::ClickGestureRecognizer(login->view(), [&](ui::GestureRecognizer*) { ++behind; }));
    LoginPwdView* pwd = form->pwdView();
    click(pwd->phoneText(), QPoint(pwd->phoneText()->width() / 2, 0));  // the row's top edge, beside its field
    click(pwd->bgView(), QPoint(200, 5));                                 // the card's empty top
    click(form->leftView()->logoImg());
    click(form->leftView());
    EXPECT_EQ(behind, 0);
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(LoginFormsTest, EmptyFormRowsShowTheirPlaceholders) {
    LoginTextFieldView text;
    LoginSecureFieldView secure;
    EXPECT_EQ(text.textFiled()->placeholderString(), "手机号");
    EXPECT_EQ(secure.textFiled()->placeholderString(), "手机号");
    EXPECT_EQ(form->pwdView()->phoneText()->textFiled()->placeholderString(), "请输入账号");
    EXPECT_EQ(form->pwdView()->pwdText()->textFiled()->placeholderString(), "请输入密码");
}

TEST_F(LoginFormsTest, WebsiteLinkOpensTheSiteOncePerClick) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    click(form->leftView()->tip7Lab());
    QDesktopServices::unsetUrlHandler("https");
    const QList<QUrl>& opened = catcher.opened;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");
    EXPECT_EQ(opened[0].host(), ServiceEndpoints::shared().websiteHost.section(':', 0, 0));

    // With no browser on the system (the offscreen platform has none), the
    // site's address is shown to copy.
    AlertRecorder alerts(1);
    click(form->leftView()->tip7Lab());
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_TRUE(alerts.shown[0].endsWith("\n" + opened[0].toString())) << alerts.shown[0].toStdString();
}

#include "login_forms_test.moc"
