#include "account/me_main_view.h"

#include <QUrl>

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "account/account_popup.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/home_main_item_view.h"
#include "shell/image_download_cache.h"
#include "shell/plain_print.h"

void showAvatar(ui::ImageView* view, const QString& address) {
    const std::optional<ui::Image> fallback = ui::Image::named(QStringLiteral("userDufel"));
    const QUrl url(address);
    if (!url.isValid() || !ImageDownloadCache::isFetchable(url)) {
        // No local file, resource or data address is ever read for an avatar.
        // The cache is told the view now waits for nothing, so a download of
        // the previous address that is still running cannot bring it back.
        ImageDownloadCache::shared().setImage(view, QString(), fallback);
        return;
    }
    ImageDownloadCache::shared().setImage(view, address, fallback);
}

MeMainView::MeMainView(const ui::Rect& frame)
    : ui::View(frame),
      dataArr_{HomeItemStyle::lsjl, HomeItemStyle::fxrj, HomeItemStyle::swhz,
               HomeItemStyle::lxkf, HomeItemStyle::yjfk, HomeItemStyle::zxzh} {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::rgb(0xF9 / 255.0, 0xF9 / 255.0, 0xF9 / 255.0));

    bgView_ = new ui::ImageView;
    bgView_->setImage(ui::Image::named(QStringLiteral("me_top_bg")));
    bgView_->setImageScaling(ui::ImageScaling::axesIndependently);
    containView_ = new ui::View;
    containView_->setWantsLayer(true);
    containView_->layer()->setBackgroundColor(ui::Color::clear());
    headerView_ = new ui::ImageView;
    headerView_->setImage(ui::Image::named(QStringLiteral("userDufel")));
    headerView_->setImageScaling(ui::ImageScaling::axesIndependently);
    headerView_->setWantsLayer(true);
    headerView_->layer()->setCornerRadius(30);
    headerView_->layer()->setMasksToBounds(true);
    nameLab_ = makeAccountLabel(QString(), 14, ui::Color::white());

    addSubview(bgView_);
    addSubview(containView_);
    containView_->addSubview(headerView_);
    containView_->addSubview(nameLab_);
    for (ui::View* card : {static_cast<ui::View*>(bgView_), containView_}) {
        ui::snp(card).makeConstraints([](ui::ConstraintMaker& make) {
            make.top().equalToSuperview();
            make.left().equalToSuperview().offset(20);
            make.right().equalToSuperview().offset(-20);
            make.height().equalTo(100);
        });
    }
    ui::snp(headerView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(60);
        make.centerY().equalToSuperview();
        make.centerX().equalToSuperview().offset(-100);
    });
    ui::View* avatar = headerView_;
    ui::snp(nameLab_).makeConstraints([avatar](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(avatar).top()).offset(10);
        make.left().equalTo(ui::snp(avatar).right()).offset(10);
    });

    moreView_ = new HomeMainItemView;
    moreView_->titleLab()->setStringValue(QStringLiteral("更多工具"));
    moreView_->type = 2;
    ui::View* line = moreView_->lineView();
    ui::snp(moreView_->collectionView()).remakeConstraints([line](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(line).bottom());
        make.left().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
        make.height().equalTo(240);
    });
    addSubview(moreView_);
    ui::View* header = containView_;
    ui::snp(moreView_).makeConstraints([header](ui::ConstraintMaker& make) {
        make.left().right().bottom().equalToSuperview();
        make.top().equalTo(ui::snp(header).bottom()).offset(20);
    });
    moreView_->dataArr = dataArr_;
    moreView_->collectionView()->reloadData();
}

void MeMainView::updateUserInfo() {
    const std::optional<UserBaseModel> profile = Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>());
    if (!profile) return;
    nameLab_->setStringValue(profile->nickName);
    showAvatar(headerView_, profile->avatarAddress);
}

void MeMainView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void MeMainView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
