#include "home/version_mian_vc.h"

#include "home/reply_result.h"

#include "api/f_network_tool.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/progress_hud.h"
#include "shell/version_model.h"

VersionMianVC::VersionMianVC() = default;

VersionMianVC::~VersionMianVC() {
    if (tipView_ && !tipView_->parent()) delete tipView_;
}

void VersionMianVC::setNetworkTool(FNetworkTool* tool) {
    tool_ = tool;
    BaseViewController::setNetworkTool(tool);
}

FNetworkTool& VersionMianVC::network() { return tool_ ? *tool_ : FNetworkTool::shared(); }

VersionForceAlertView* VersionMianVC::tipView() {
    if (!tipView_) {
        tipView_ = new VersionForceAlertView;  // no parent until first shown
    }
    return tipView_;
}

void VersionMianVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::rgb(249 / 255.0, 249 / 255.0, 249 / 255.0));

    versionImg_ = new ui::ImageView;
    versionImg_->setImage(ui::Image::named(QStringLiteral("version")));
    tipLab_ = ui::TextField::wrappingLabelWithString(QStringLiteral("当前版本：1.0.0"));
    tipLab_->setEditable(false);
    tipLab_->setMaximumNumberOfLines(0);
    tipLab_->setBordered(false);
    tipLab_->setDrawsBackground(false);
    tipLab_->setBackgroundColor(ui::Color::clear());
    tipLab_->setAlignment(ui::TextAlignment::center);
    tipLab_->setFont(ui::Font::systemFont(16));
    tipLab_->setTextColor(ui::Color::rgb(51 / 255.0, 51 / 255.0, 51 / 255.0));
    sureBtn_ = new CustomButton;
    sureBtn_->titleLab()->setStringValue(QStringLiteral("检查最新版本"));
    sureBtn_->titleLab()->setFont(ui::Font::systemFont(15));
    sureBtn_->titleLab()->setTextColor(ui::Color::white());
    sureBtn_->iconImg()->setHidden(true);
    sureBtn_->setWantsLayer(true);
    sureBtn_->layer()->setCornerRadius(20);
    sureBtn_->layer()->setBackgroundColor(accentColor());
    sureBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap(); }));

    root->addSubview(versionImg_);
    root->addSubview(tipLab_);
    root->addSubview(sureBtn_);
    ui::snp(versionImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(150);
        make.width().equalTo(32);
        make.height().equalTo(32);
    });
    ui::View* image = versionImg_;
    ui::snp(tipLab_).makeConstraints([image](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(image).bottom()).offset(15);
        make.width().equalTo(300);
    });
    ui::View* label = tipLab_;
    ui::snp(sureBtn_).makeConstraints([label](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(label).bottom()).offset(25);
        make.width().equalTo(300);
        make.height().equalTo(40);
    });
}

void VersionMianVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    view();
    if (tipLab_) tipLab_->setStringValue(QStringLiteral("当前版本：") + installedVersion());
}

void VersionMianVC::didTap() {
    QPointer<VersionMianVC> self = this;
    network().request(QStringLiteral("/api/sysversion/getversion"), HTTPMethod::get, nlohmann::json::object(),
                      [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (!self || status != FResponseStatus::success || !json) return;
                          const VersionModel model(replyResult(*json));
                          if (!isNewerThanInstalled(model)) {
                              ProgressHUD::showText(QStringLiteral("当前已经最新版本"));
                              return;
                          }
                          // The home window's root view: the alert covers the menu too.
                          ui::View* host = self->view()->superview();
                          if (!host) return;
                          VersionForceAlertView* alert = self->tipView();
                          showUpdateAlert(alert, host, model);
                      });
}
