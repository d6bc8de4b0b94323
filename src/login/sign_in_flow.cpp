#include "login/sign_in_flow.h"

#include <QTimer>

#include "api/login_session.h"
#include "common/print_log.h"
#include "common/secret_mask.h"
#include "login/captcha_view.h"
#include "login/login_left_view.h"
#include "login/login_vc.h"
#include "shell/contact_service_model.h"
#include "shell/contact_tip_view.h"
#include "shell/finishing_sessions.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/button.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"
#include "shell/base_view_controller.h"

namespace signin {

namespace {
ImageLoader& imageLoader() {
    static ImageLoader loader;
    return loader;
}
}  // namespace

void switchPage(unsigned styleMask, double delay, std::optional<ui::Color> background,
                std::function<ui::ViewController*()> makePage) {
    AppDelegate* app = AppDelegate::current();
    if (!app || !app->window()) return;
    QPointer<ui::Window> window = app->window();
    window->setStyleMask(styleMask);
    ui::MainQueue::asyncAfter(window, delay, [window, background, makePage] {
        if (!window) return;
        ui::ViewController* page = makePage ? makePage() : nullptr;
        if (!page) return;
        if (background) window->setBackgroundColor(*background);
        window->setContentViewController(page);
    });
}

void backToLogin() {
    switchPage(kFullStyleMask, 0.01, std::nullopt, [] { return new LoginVC; });
}

void goHome(const ui::Color& background) {
    // The user's stored hot keys work from the moment they are signed in,
    // not only after a relaunch.
    if (AppDelegate* app = AppDelegate::current()) {
        app->accountDidSignIn();
        app->registerScreenTranslateHotKey();
    }
    // Sessions the last account stopped finish first, each within its bound.
    AppDelegate* current = AppDelegate::current();
    FinishingSessions::shared().whenNoneLeft(current ? current->window() : nullptr, [background] {
        switchPage(kFullStyleMask, 0.01, background, []() -> ui::ViewController* {
            AppDelegate* app = AppDelegate::current();
            if (!app || !app->hooks().makeHomePage) return nullptr;
            return app->hooks().makeHomePage();
        });
    });
}

void finishSignIn(BaseViewController* page, const std::optional<nlohmann::json>& reply, const ui::Color& background,
                  const std::function<void()>& stored) {
    QString token;
    if (reply && reply->is_object() && reply->contains("result") && reply->at("result").is_object()) {
        const nlohmann::json& result = reply->at("result");
        if (result.contains("token") && result.at("token").is_string()) {
            token = QString::fromStdString(result.at("token").get<std::string>());
        }
    }
    loginSession::setLoginToken(token);
    if (stored) stored();
    page->getUserInfo([background](bool) { goHome(background); });
}

void fitWindowToPage(ui::ViewController* page) {
    ui::View* root = page ? page->view() : nullptr;
    ui::Window* window = root ? root->window() : nullptr;
    if (!window || window->contentViewController() != page) return;
    const ui::Rect frame = window->frame();
    const ui::Size size(800, 550);
    if (frame.size.width == size.width && frame.size.height == size.height) return;
    // Around the same centre, so a window centred on the screen stays so.
    window->setFrame(ui::Rect(frame.origin.x + (frame.size.width - size.width) / 2,
                              frame.origin.y + (frame.size.height - size.height) / 2, size.width, size.height));
}

void fillPage(ui::ViewController* page, ui::View* content) {
    page->view()->addSubview(content);
    ui::snp(content).makeConstraints([](ui::ConstraintMaker& make) {
        make.edges().equalToSuperview();
        make.width().equalTo(800).priorityHigh();
        make.height().equalTo(550).priorityHigh();
    });
}

bool isSendable(const QString& text) {
    if (text.size() > kLongestField) return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void setImageLoader(ImageLoader loader) { imageLoader() = std::move(loader); }

void loadImage(ui::ImageView* view, const QString& address, std::optional<ui::Image> placeholder) {
    const QUrl url(address, QUrl::StrictMode);
    if (!view || !url.isValid() || url.scheme().isEmpty()) return;
    if (imageLoader()) imageLoader()(view, url, std::move(placeholder));
}

}  // namespace signin

CodeCountdown::CodeCountdown(QObject* owner) : QObject(owner) {}

void CodeCountdown::showOn(std::function<ui::Button*()> button) {
    update = [button](const QString& title, bool enabled) {
        ui::Button* shown = button ? button() : nullptr;
        if (!shown) return;
        shown->setTitle(title);
        shown->setEnabled(enabled);
    };
}

bool CodeCountdown::isRunning() const { return timeTimer_ != nullptr; }

void CodeCountdown::start() {
    if (timeTimer_) return;
    timeTimer_ = new QTimer(this);
    timeTimer_->setInterval(1000);
    connect(timeTimer_, &QTimer::timeout, this, &CodeCountdown::tick);
    timeTimer_->start();
    tick();
}

void CodeCountdown::tick() {
    timer -= 1;
    if (update) update(QStringLiteral("%1s").arg(timer), false);
    if (timer > 1) return;
    stop();
    timer = 60;
    if (update) update(QStringLiteral("发送"), true);
}

void CodeCountdown::stop() {
    if (!timeTimer_) return;
    timeTimer_->stop();
    timeTimer_->deleteLater();
    timeTimer_ = nullptr;
}

namespace signin {

void applyContactList(BaseViewController* page, LoginLeftView* left, const std::vector<ContactServiceModel>& list,
                      std::optional<ui::Image> placeholder) {
    if (!page || !left || list.size() < 3) return;
    left->tip8Lab()->setStringValue(QStringLiteral("邮箱： ") + list[0].value);
    left->tip9Lab()->setStringValue(QStringLiteral("微信： ") + list[1].value);
    QPointer<BaseViewController> weak(page);
    loginkit::onClick(left->tip11Lab(), [weak](ui::View*) {
        if (weak) weak->didTapContact();
    });
    loadImage(page->wexinView()->iconImg(), list[2].value, std::move(placeholder));
}

void fetchContactList(BaseViewController* page, LoginLeftView* left, std::optional<ui::Image> placeholder) {
    QPointer<BaseViewController> weak(page);
    QPointer<LoginLeftView> panel(left);
    page->getContactList([weak, panel, placeholder](bool, std::vector<ContactServiceModel> list) {
        if (weak && panel) applyContactList(weak, panel, list, placeholder);
    });
}

}  // namespace signin

namespace signin {

CaptchaView* showCaptcha(ui::View* page, CaptchaViewDelegate* delegate) {
    auto* captcha = new CaptchaView(page->bounds());
    captcha->setDelegate(delegate);
    captcha->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(captcha);
    ui::snp(captcha).makeConstraints([page](ui::ConstraintMaker& make) {
        make.width().equalTo(330);
        make.height().equalTo(240);
        make.centerX().equalTo(ui::snp(page).centerX()).offset(15);
        make.centerY().equalTo(ui::snp(page).centerY()).offset(-15);
    });
    // News that asks nothing (a notice of the start over the first window)
    // steps aside once the box is laid out: the click the captcha asks for
    // would land on the notice.
    QTimer::singleShot(0, captcha, [captcha] {
        captcha->rootView()->layoutSubtreeIfNeeded();
        ui::Alert::keepShownClearOf(captcha);
    });
    return captcha;
}

void dropCaptcha(QPointer<CaptchaView>& slot) {
    if (!slot) return;
    CaptchaView* captcha = slot;
    slot = nullptr;
    captcha->setDelegate(nullptr);
    captcha->removeDimming();
    captcha->removeFromSuperview();
    captcha->deleteLater();
}

std::optional<QString> captchaValidate(const nlohmann::json& message) {
    printLog({QStringLiteral("容器收到验证码消息: ") + QString::fromStdString(maskSecrets(message).dump())});
    if (message.empty() || !message.is_object()) return std::nullopt;
    if (!message.contains("type") || message["type"] != "success") return std::nullopt;
    if (!message.contains("data") || !message["data"].is_object()) return std::nullopt;
    const nlohmann::json& data = message["data"];
    printLog({QStringLiteral("验证码数据: ") + QString::fromStdString(maskSecrets(data).dump())});
    // Without a validate text there is nothing to send: the captcha stays.
    if (!data.contains("validate") || !data["validate"].is_string()) return std::nullopt;
    return QString::fromStdString(data["validate"].get<std::string>());
}

}  // namespace signin
