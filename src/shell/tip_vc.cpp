#include "shell/tip_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/print_log.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/window.h"
#include "shell/shell_links.h"
#include "shell/tip_alert_view.h"
#include "shell/tip_popup_view.h"

namespace {

ui::TextField* notice(const QString& text, const ui::Font& font) {
    auto* label = ui::TextField::wrappingLabelWithString(text);
    label->setEditable(false);
    label->setMaximumNumberOfLines(0);
    label->setFont(font);
    label->setAlignment(ui::TextAlignment::center);
    label->setTextColor(TipPopupView::textColor333());
    label->setBackgroundColor(ui::Color::clear());
    label->setBordered(false);
    return label;
}

}  // namespace

TipVC::TipVC() = default;

TipVC::~TipVC() {
    // Parts are made when first asked for and placed when the view loads: a
    // part asked for before that (or a tip whose view never loaded) is ours.
    for (ui::View* part : std::initializer_list<ui::View*>{tip1Lab_, iconImg_, closeImg_, tipLab_, sureBtn_}) {
        if (part && !part->superview()) delete part;
    }
}

ui::TextField* TipVC::tip1Lab() {
    if (!tip1Lab_) tip1Lab_ = notice(QStringLiteral("提示"), ui::Font::systemFont(15));
    return tip1Lab_;
}

ui::ImageView* TipVC::iconImg() {
    if (!iconImg_) {
        iconImg_ = new ui::ImageView;
        iconImg_->setImage(ui::Image::named(QStringLiteral("tishi_r")));
    }
    return iconImg_;
}

ui::ImageView* TipVC::closeImg() {
    if (!closeImg_) {
        closeImg_ = new ui::ImageView;
        closeImg_->setImage(ui::Image::named(QStringLiteral("close")));
        closeImg_->setHidden(true);
        closeImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap1(); }));
    }
    return closeImg_;
}

ui::TextField* TipVC::tipLab() {
    if (!tipLab_) tipLab_ = notice(QString(), ui::Font::systemFont(16, ui::FontWeight::bold));
    return tipLab_;
}

CustomButton* TipVC::sureBtn() {
    if (!sureBtn_) {
        sureBtn_ = new CustomButton;
        sureBtn_->setWantsLayer(true);
        sureBtn_->layer()->setCornerRadius(20);
        sureBtn_->layer()->setBackgroundColor(ui::Color::black());
        sureBtn_->titleLab()->setStringValue(QStringLiteral("去下载"));
        sureBtn_->titleLab()->setFont(ui::Font::systemFont(15));
        sureBtn_->titleLab()->setTextColor(ui::Color::white());
        sureBtn_->iconImg()->setHidden(true);
        sureBtn_->setHidden(true);
        sureBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap(); }));
    }
    return sureBtn_;
}

void TipVC::setType(int type) {
    type_ = type;
    switch (type) {
    case 0:
        tipLab()->setStringValue(QStringLiteral("请下载移动端App\n下载官网") + officialSiteAddress());
        sureBtn()->setHidden(false);
        sureBtn()->titleLab()->setStringValue(QStringLiteral("复制链接"));
        closeImg()->setHidden(true);
        break;
    case 2:
        tipLab()->setStringValue(QStringLiteral("当前已是最新版本"));
        sureBtn()->setHidden(true);
        closeImg()->setHidden(false);
        break;
    case 3:
        tipLab()->setStringValue(QStringLiteral("当前不是最新版本"));
        sureBtn()->setHidden(false);
        sureBtn()->titleLab()->setStringValue(QStringLiteral("下载最新版本"));
        closeImg()->setHidden(false);
        break;
    case 6:
        tipLab()->setStringValue(
            QStringLiteral("分享弹幕成功，点击复制链接，粘贴分享给好友可以同步查看弹幕"));
        sureBtn()->setHidden(false);
        sureBtn()->titleLab()->setStringValue(QStringLiteral("复制链接"));
        closeImg()->setHidden(false);
        break;
    default: break;
    }
}

void TipVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 300, 270))); }

void TipVC::viewDidLoad() {
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    root->layer()->setCornerRadius(10);
    root->addSubview(closeImg());
    root->addSubview(tip1Lab());
    root->addSubview(iconImg());
    root->addSubview(tipLab());
    root->addSubview(sureBtn());
    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(20);
        make.width().height().equalTo(25);
    });
    ui::snp(tip1Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(20);
        make.width().equalTo(220);
    });
    ui::View* title = tip1Lab_;
    ui::snp(iconImg_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(10);
        make.width().height().equalTo(40);
    });
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(icon).bottom()).offset(20);
        make.width().equalTo(260);
    });
    ui::snp(sureBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-20);
        make.width().equalTo(200);
        make.height().equalTo(40);
    });
}

void TipVC::copyText(const QString& text) {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    TipAlertView::showSuccess(view(), QStringLiteral("复制成功"), QStringLiteral("确定"));
}

void TipVC::didTap() {
    if (type_ == 0 || type_ == 3) {
        copyText(officialSiteAddress());
    } else if (type_ == 6) {
        // Without a signed-in user there is no share link to copy.
        if (const auto profile = Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>()))
            copyText(subtitleSharePageAddress() + QStringLiteral("?id=") + profile->userId);
        else
            printLog({"share link: no signed-in user"});
    }
    if (type_ == 3)
        removeFromHost();
    else
        closeHostWindow();
}

void TipVC::didTap1() {
    if (type_ == 6)
        closeHostWindow();
    else
        removeFromHost();
}

void TipVC::closeHostWindow() {
    if (ui::Window* window = isViewLoaded() ? view()->window() : nullptr) window->close();
}

void TipVC::removeFromHost() {
    if (!isViewLoaded()) return;
    // The controller stays with its window (or parent) while detached.
    view()->removeFromSuperview();
    removeFromParent();
}

ui::Window* TipVC::makeHostWindow(TipVC* controller) {
    auto* window = new ui::Window(ui::Rect(0, 0, 200, 200), 15);
    window->setTitle(QString());
    window->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->center();
    window->makeKey();
    window->setMovable(false);
    window->setMovableByWindowBackground(false);
    window->setBackgroundColor(ui::Color::white());
    // One past the last named level: above every ordinary window.
    window->setLevel(ui::WindowLevel::screenSaver + 1);
    // The window takes the size of the controller's view.
    const ui::Size size = controller->view()->frame().size;
    window->setContentViewController(controller);
    window->setContentSize(size);
    return window;
}
