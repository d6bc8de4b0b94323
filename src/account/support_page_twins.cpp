#include "account/support_page_twins.h"

#include "api/f_network_tool.h"
#include "common/color_from_hex.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"

void requestSysConfig(FNetworkTool& tool, const QString& code, QObject* context,
                      std::function<void(FResponseStatus, const std::optional<nlohmann::json>&)> done) {
    QPointer<QObject> guard(context);
    tool.request(QStringLiteral("/api/sysconfig/getbycode"), HTTPMethod::get, nlohmann::json{{"code", code.toStdString()}},
                 [guard, done = std::move(done)](FResponseStatus status, std::optional<nlohmann::json> json,
                                                 std::optional<QString>) {
                     if (!guard) return;
                     done(status, json);
                 });
}

namespace {

ui::Color pageGrey() { return ui::Color::rgb(0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0); }

void pinHeader(ui::View* root, ui::View* header) {
    root->addSubview(header);
    ui::snp(header).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().right().equalToSuperview();
        make.height().equalTo(40);
    });
}

void onClick(QObject* owner, ui::View* view, std::function<void()> action) {
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(owner, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
}

}  // namespace

// ---------------------------------------------------------------- business cooperation

BusinessCooperationVC::BusinessCooperationVC() = default;

void BusinessCooperationVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(pageGrey());
    headerView_ = makeAccountPageHeader(QStringLiteral("商务合作"));
    pinHeader(root, headerView_);

    struct Tile {
        BusinessCooperationItemView** field;
        const char* icon;
        const char* label;
        double centreX;
        void (BusinessCooperationVC::*action)();
    };
    const Tile tiles[] = {
        {&weixinView_, "hz_wx", "合作微信", -90, &BusinessCooperationVC::didTap},
        {&phoneView_, "hz_dh", "合作电话", 90, &BusinessCooperationVC::didTap1},
        {&qqView_, "hz_qq", "合作QQ", -90, &BusinessCooperationVC::didTap2},
        {&urlView_, "hz_wz", "网站地址", 90, &BusinessCooperationVC::didTap3},
    };
    for (const Tile& tile : tiles) {
        auto* item = new BusinessCooperationItemView;
        item->iconImg()->setImage(ui::Image::named(QString::fromLatin1(tile.icon)));
        item->tipLab()->setStringValue(QString::fromUtf8(tile.label));
        root->addSubview(item);
        onClick(this, item, [this, action = tile.action] { (this->*action)(); });
        *tile.field = item;
    }
    ui::View* header = headerView_;
    ui::View* weixin = weixinView_;
    auto place = [](ui::View* tile, double centreX, ui::View* below, double gap) {
        ui::snp(tile).makeConstraints([=](ui::ConstraintMaker& make) {
            make.width().equalTo(140);
            make.height().equalTo(180);
            make.centerX().equalToSuperview().offset(centreX);
            make.top().equalTo(ui::snp(below).bottom()).offset(gap);
        });
    };
    place(weixinView_, -90, header, 25);
    place(phoneView_, 90, header, 30);
    place(qqView_, -90, weixin, 30);
    place(urlView_, 90, weixin, 30);
}

void BusinessCooperationVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    requestSysConfig(tool(), QStringLiteral("CONTACT"), this,
                     [this](FResponseStatus status, const std::optional<nlohmann::json>& json) {
                         if (status != FResponseStatus::success || !json) return;
                         setTitlArr(BusinessCooperationItemModel::listFromReply(*json));
                     });
}

void BusinessCooperationVC::setTitlArr(std::vector<BusinessCooperationItemModel> list) {
    titlArr_ = std::move(list);
    if (!weixinView_) return;
    BusinessCooperationItemView* const ordered[] = {weixinView_, qqView_, phoneView_, urlView_};
    for (size_t i = 0; i < 4; ++i)
        ordered[i]->tip1Lab()->setStringValue(i < titlArr_.size() ? titlArr_[i].value : QString());
}

void BusinessCooperationVC::didTap() { copyText(weixinView_->tip1Lab()->stringValue()); }
void BusinessCooperationVC::didTap1() { copyText(phoneView_->tip1Lab()->stringValue()); }
void BusinessCooperationVC::didTap2() { copyText(qqView_->tip1Lab()->stringValue()); }
void BusinessCooperationVC::didTap3() { copyText(urlView_->tip1Lab()->stringValue()); }
void BusinessCooperationVC::copyText(const QString& text) { copyTextForUser(view(), text); }

// ---------------------------------------------------------------- customer contact

ContactCustomerVC::ContactCustomerVC() = default;

void ContactCustomerVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(pageGrey());
    headerView_ = makeAccountPageHeader(QStringLiteral("联系客服"));
    pinHeader(root, headerView_);

    codeImg_ = new ui::ImageView;
    codeImg_->setImage(ui::Image::named(QStringLiteral("kefu")));
    tipLab_ = makeAccountLabel(QStringLiteral("我的客服"), 15, TipPopupView::textColor333());
    tip1Lab_ = makeAccountLabel(BusinessCooperationAlertView::placeholderHandle, 15,
                                colorFromHexString(QStringLiteral("#183BAF")).value_or(ui::Color::blue()));
    root->addSubview(codeImg_);
    root->addSubview(tipLab_);
    root->addSubview(tip1Lab_);
    ui::View* header = headerView_;
    ui::View* code = codeImg_;
    ui::View* tip = tipLab_;
    ui::snp(codeImg_).makeConstraints([header](ui::ConstraintMaker& make) {
        make.width().height().equalTo(60);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(header).bottom()).offset(100);
    });
    ui::snp(tipLab_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(code).bottom()).offset(20);
    });
    ui::snp(tip1Lab_).makeConstraints([tip](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(tip).bottom()).offset(5);
    });
    onClick(this, tip1Lab_, [this] { didTap(); });
}

void ContactCustomerVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    requestSysConfig(tool(), QStringLiteral("CONTACT"), this,
                     [this](FResponseStatus status, const std::optional<nlohmann::json>& json) {
                         if (status != FResponseStatus::success || !json) return;
                         showContacts(BusinessCooperationItemModel::listFromReply(*json));
                     });
}

void ContactCustomerVC::showContacts(const std::vector<BusinessCooperationItemModel>& list) {
    if (list.empty() || !tipLab_) return;
    tipLab_->setStringValue(list.back().title);
    tip1Lab_->setStringValue(list.back().value);
}

void ContactCustomerVC::didTap() { copyText(tip1Lab_->stringValue()); }
void ContactCustomerVC::copyText(const QString& text) { copyTextForUser(view(), text); }
