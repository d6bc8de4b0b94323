#include "account/system_setting_vc.h"

#include "account/account_popup.h"
#include "account/net_channel_view.h"
#include "api/f_network_tool.h"
#include "api/server_line_list.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"

namespace {

ui::TextField* settingLabel(const QString& text, const ui::Font& font) {
    ui::TextField* label = makeAccountLabel(text, 12, TipPopupView::textColor333());
    label->setFont(font);
    label->setTag(2);
    return label;
}

}  // namespace

SystemSettingVC::SystemSettingVC() = default;

ui::TextField* SystemSettingVC::tipLab() {
    if (!tipLab_) tipLab_ = settingLabel(QStringLiteral("常用功能"), ui::Font::systemFont(15, ui::FontWeight::bold));
    return tipLab_;
}

ui::View* SystemSettingVC::lineView() {
    if (!lineView_) {
        lineView_ = new ui::View;
        lineView_->setWantsLayer(true);
        lineView_->layer()->setBackgroundColor(ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0));
        lineView_->layer()->setCornerRadius(2);
    }
    return lineView_;
}

ui::View* SystemSettingVC::bgView() {
    if (!bgView_) {
        bgView_ = new ui::View;
        bgView_->setWantsLayer(true);
        bgView_->layer()->setBackgroundColor(ui::Color::white());
        bgView_->layer()->setCornerRadius(10);
    }
    return bgView_;
}

ui::TextField* SystemSettingVC::tip1Lab() {
    if (!tip1Lab_) tip1Lab_ = settingLabel(QStringLiteral("界面语言设置"), ui::Font::systemFont(12));
    return tip1Lab_;
}

ui::PopUpButton* SystemSettingVC::languageBtn() {
    if (!languageBtn_) {
        // Only one language is offered; choosing it stores nothing.
        languageBtn_ = new ui::PopUpButton;
        languageBtn_->addItemWithTitle(QStringLiteral("简体中文"));
        languageBtn_->selectItemAtIndex(0);
        languageBtn_->setFont(ui::Font::systemFont(15));
    }
    return languageBtn_;
}

ui::ImageView* SystemSettingVC::down1Img() {
    if (!down1Img_) {
        down1Img_ = new ui::ImageView;
        down1Img_->setImage(ui::Image::named(QStringLiteral("down")));
        down1Img_->setWantsLayer(true);
        down1Img_->layer()->setBackgroundColor(ui::Color::white());
    }
    return down1Img_;
}

ui::TextField* SystemSettingVC::tip3Lab() {
    if (!tip3Lab_) tip3Lab_ = settingLabel(QStringLiteral("线路选择"), ui::Font::systemFont(15, ui::FontWeight::bold));
    return tip3Lab_;
}

NetChannelView* SystemSettingVC::netChannelV() {
    if (!netChannelV_) netChannelV_ = new NetChannelView;  // loads its own list once
    return netChannelV_;
}

void SystemSettingVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::rgb(0xF9 / 255.0, 0xF9 / 255.0, 0xF9 / 255.0));

    root->addSubview(tipLab());
    root->addSubview(lineView());
    root->addSubview(bgView());
    bgView_->addSubview(languageBtn());
    bgView_->addSubview(down1Img());
    bgView_->addSubview(tip1Lab());
    root->addSubview(tip3Lab());
    root->addSubview(netChannelV());

    ui::View* tip = tipLab_;
    ui::View* card = bgView_;
    ui::View* tip1 = tip1Lab_;
    ui::View* language = languageBtn_;
    ui::View* down = down1Img_;
    ui::View* tip3 = tip3Lab_;
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(40);
    });
    ui::snp(lineView_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(tip).right()).offset(-5);
        make.bottom().equalTo(ui::snp(tip).bottom());
        make.width().equalTo(25);
        make.height().equalTo(4);
    });
    ui::snp(bgView_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(tip).bottom()).offset(20);
        make.width().equalTo(350);
        make.height().equalTo(50);
    });
    ui::snp(tip1Lab_).makeConstraints([card](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(card).left()).offset(10);
        make.centerY().equalTo(ui::snp(card).centerY());
        make.width().equalTo(90);
    });
    ui::snp(languageBtn_).makeConstraints([tip1, card](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(tip1).right()).offset(20);
        make.right().equalTo(ui::snp(card).right()).offset(-20);
        make.centerY().equalTo(ui::snp(card).centerY());
        make.height().equalTo(36);
    });
    ui::snp(down1Img_).makeConstraints([language](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(language).right());
        make.centerY().equalTo(ui::snp(language).centerY());
        make.width().height().equalTo(20);
    });
    ui::snp(tip3Lab_).makeConstraints([down](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalTo(ui::snp(down).bottom()).offset(40);
    });
    ui::snp(netChannelV_).makeConstraints([tip3](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(tip3).left());
        make.top().equalTo(ui::snp(tip3).bottom()).offset(16);
        make.width().equalTo(400);
        make.height().equalTo(42);
    });
}

void SystemSettingVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    // The chooser is held weakly: a reply after it is gone is dropped.
    QPointer<NetChannelView> chooser = netChannelV();
    tool().request(ServerLineList::listFileURL(), HTTPMethod::get, nullptr,
                   [chooser](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (chooser) chooser->lineList().applyListReply(status, json);
                   });
}
