#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <QImage>

#include "login/code_login_views.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "login/login_mian_view.h"
#include "login/phone_login_vc.h"
#include "login/email_login_vc.h"
#include "login/forget_pwd_vc.h"
#include "login/register_phone_vc.h"
#include "login/register_vc.h"
#include "login/register_form_views.h"
#include "platform/appkit/button.h"
#include "sign_in_fixture.h"

namespace {

class LoginGrabTest : public SignInFixture {
protected:
    // The page as drawn, one pixel per point.
    QImage grab() {
        layout();
        runEventLoopFor(50);
        layout();
        QImage image = page()->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString path = QDir::temp().filePath(QStringLiteral("%1.png").arg(page()->metaObject()->className()));
        image.save(path);
        return image;
    }
    // Where a view lies in the page's picture (Qt coordinates).
    QRect rectOf(ui::View* view) const {
        return QRect(view->mapTo(page()->view(), QPoint(0, 0)), view->size());
    }
};

}  // namespace

TEST_F(LoginGrabTest, LoginPageColoursAndPlaces) {
    launch();
    auto* login = pageAs<LoginVC>();
    ASSERT_NE(login, nullptr);
    const QImage image = grab();
    ASSERT_EQ(image.size(), QSize(800, 550));
    LoginPwdView* form = login->mianView()->pwdView();

    // The left panel is 380 wide and white; the card 400 x 250 at the form's top.
    EXPECT_EQ(rectOf(login->mianView()->leftView()), QRect(0, 0, 380, 550));
    EXPECT_EQ(rectOf(form), QRect(380, 0, 400, 550));
    EXPECT_EQ(rectOf(form->bgView()), QRect(380, 0, 400, 250));
    EXPECT_EQ(image.pixelColor(10, 540), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(rectOf(form->bgView()).center().x(), 240), QColor(Qt::white));

    // The login button: green pill, 360 wide, 40 high, 20 below "忘记密码?".
    const QRect button = rectOf(form->loginBtn());
    EXPECT_EQ(button.width(), 360);
    EXPECT_EQ(button.height(), 40);
    EXPECT_EQ(button.top(), rectOf(form->forgetLab()).bottom() + 1 + 20);
    EXPECT_EQ(image.pixelColor(button.left() + 30, button.center().y()), QColor(121, 213, 140));

    // Separators: F0F0F0, 1 high, inset 20 in the card.
    for (ui::View* line : {form->line2(), form->line3()}) {
        const QRect r = rectOf(line);
        EXPECT_EQ(r.height(), 1);
        EXPECT_EQ(r.left(), 380 + 20);
        EXPECT_EQ(r.width(), 360);
        EXPECT_EQ(image.pixelColor(r.center()), QColor(0xF0, 0xF0, 0xF0));
    }

    // The orange hint under the title: some of its pixels are the hint orange.
    const QRect hint = rectOf(form->titltTipLab());
    int orange = 0;
    for (int y = hint.top(); y <= hint.bottom(); ++y) {
        for (int x = hint.left(); x <= hint.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 239) < 12 && std::abs(c.green() - 180) < 12 && std::abs(c.blue() - 75) < 12) ++orange;
        }
    }
    EXPECT_GT(orange, 20);
    // The first description keeps its two lines.
    EXPECT_GE(rectOf(login->mianView()->leftView()->tip(1)).height(), 30);
    // The image-code parts show nothing.
    EXPECT_TRUE(rectOf(form->codeImg()).isEmpty() || form->codeImg()->isHidden());
}

TEST_F(LoginGrabTest, SmsPageCardAndButtons) {
    launch();
    window()->setContentViewController(new PhoneLoginVC);
    auto* phone = pageAs<PhoneLoginVC>();
    const QImage image = grab();
    ASSERT_EQ(image.size(), QSize(800, 550));
    CodeLoginFormView* form = phone->form();
    EXPECT_EQ(rectOf(form->bgView()), QRect(400, 0, 380, 550));
    const QRect login = rectOf(form->loginBtn());
    EXPECT_EQ(login.top(), rectOf(form->line3()).bottom() + 1 + 50);
    EXPECT_EQ(image.pixelColor(login.left() + 30, login.center().y()), QColor(121, 213, 140));
    const QRect back = rectOf(form->cancleBtn());
    EXPECT_EQ(back.top(), login.bottom() + 1 + 10);
}

namespace {

// Dark pixels (text) in a band of the picture.
int darkPixels(const QImage& image, const QRect& band) {
    int count = 0;
    const QRect clipped = band.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++count;
    return count;
}

TEST_F(LoginGrabTest, CodeButtonTitlesStayInsideTheirButtons) {
    launch();
    const std::function<ui::ViewController*()> pages[] = {
        [] { return new PhoneLoginVC; }, [] { return new EmailLoginVC; }, [] { return new RegisterPhoneVC; },
        [] { return new ForgetPwdVC; }, [] { return new RegisterVC; }};
    for (const auto& make : pages) {
        window()->setContentViewController(make());
        const QImage image = grab();
        ui::Button* button = nullptr;
        if (auto* code = qobject_cast<CodeLoginVC*>(page())) button = code->form()->codeBtn();
        if (auto* country = qobject_cast<CountryCodeFormVC*>(page())) button = country->form()->codeBtn();
        if (auto* account = qobject_cast<RegisterVC*>(page())) button = account->mianView()->codeBtn();
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(page()->metaObject()->className());
        const QRect frame = rectOf(button);
        const QFontMetricsF metrics(button->font().toQt());
        EXPECT_LE(metrics.horizontalAdvance(button->title()) + 4, frame.width()) << button->title().toStdString();
        // Nothing of the title spills into the 12 points right of the button.
        EXPECT_EQ(darkPixels(image, QRect(frame.right() + 1, frame.top(), 12, frame.height())), 0);
    }
}

}  // namespace
