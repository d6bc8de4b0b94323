#include "account/me_mian_vc.h"

#include <QTimer>

#include "account/business_cooperation_alert_view.h"
#include "account/contact_customer_alert_view.h"
#include "account/feek_back_view.h"
#include "account/me_main_view.h"
#include "account/share_app_alert_view.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "api/vt_global_option_manager.h"
#include "history/views/history_view.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/window.h"
#include "platform/qr/qr_code_generator.h"
#include "shell/app_delegate.h"
#include "shell/home_main_item_view.h"
#include "shell/home_tip_views.h"
#include "shell/sign_out_hooks.h"

namespace {

// After the page's own paint: no user clicks a tile sooner.
constexpr int kHistoryMadeAheadMs = 100;

}  // namespace

MeMianVC::MeMianVC() = default;

// ---------------------------------------------------------------- popups

HomeTipView* MeMianVC::tipView() {
    if (!tipView_) {
        keep(tipView_);
        tipView_->sureBtn()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap2(); }));
        tipView_->noBtn()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { noTip(); }));
    }
    return tipView_;
}

MeMainView* MeMianVC::meView() {
    if (!meView_) {
        meView_ = new MeMainView;
        QPointer<MeMianVC> self(this);
        meView_->moreView()->didSelectItem = [self](int index) {
            if (self) self->moreItemSelected(index);
        };
    }
    return meView_;
}

// A closed popup is only removed from its superview and shown again later:
// the page owns it while it is off screen and deletes it with itself; one on
// screen goes with the view that holds it.
template <class Popup, class... Args>
Popup* MeMianVC::keep(QPointer<Popup>& field, Args&&... args) {
    if (!field) {
        field = new Popup(std::forward<Args>(args)...);
        connect(this, &QObject::destroyed, field.data(), [popup = QPointer<Popup>(field)] {
            if (popup && !popup->superview()) delete popup.data();
        });
    }
    return field;
}

FeekBackView* MeMianVC::feekBackView() { return keep(feekBackView_); }
ShareAppAlertView* MeMianVC::shareView() { return keep(shareView_); }
BusinessCooperationAlertView* MeMianVC::businessView() { return keep(businessView_); }
ContactCustomerAlertView* MeMianVC::contactView() { return keep(contactView_); }
HistoryView* MeMianVC::historyView() { return keep(historyView_); }
HistoryView* MeMianVC::historyViewIfMade() const { return historyView_; }

// ---------------------------------------------------------------- page

void MeMianVC::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->addSubview(meView());
    ui::snp(meView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

void MeMianVC::viewWillAppear() {
    BaseViewController::viewWillAppear();
    // A failed refresh still redraws from the profile stored last.
    QPointer<MeMianVC> self(this);
    getUserInfo([self](bool) {
        if (self) self->meView()->updateUserInfo();
    });
    // The history popup lists when it shows; a closed one holds no rows.
    if (historyView_ && historyView_->superview()) historyView_->loadData();
    // Made ahead, in a turn of its own once the page is painted, so that the
    // click on 历史记录 only lists and shows it: its making would otherwise
    // share that turn with its first layout.
    QTimer::singleShot(kHistoryMadeAheadMs, this, [this] {
        if (view()->window()) keep(historyView_, ui::Rect(), nullptr, nullptr, HistoryView::Listing::whenShown);
    });
}

bool MeMianVC::placeOverContent(ui::View* popup) {
    ui::View* content = view()->superview();
    if (!content) return false;
    if (popup->superview() != content) popup->removeFromSuperview();
    content->addSubview(popup);
    view()->setHidden(false);  // the page stays visible under the popup
    ui::snp(popup).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    // Laid out in the click's turn, as TipPopupView::showIn does: the turn
    // that paints it stays short.
    popup->layoutSubtreeIfNeeded();
    return true;
}

void MeMianVC::moreItemSelected(int index) {
    const std::vector<HomeItemStyle>& tiles = meView()->dataArr();
    if (index < 0 || index >= int(tiles.size())) return;
    switch (tiles[size_t(index)]) {
    case HomeItemStyle::lsjl:
        // Sessions saved while this page was open are listed too (a popup
        // made now lists as it is made).
        if (historyView_) historyView_->loadData();
        placeOverContent(historyView());
        break;
    case HomeItemStyle::fxrj:
        requestSysConfig(QStringLiteral("WEBSITE"), &MeMianVC::handleWebsiteReply);
        break;
    case HomeItemStyle::swhz:
        requestSysConfig(QStringLiteral("CONTACT"), &MeMianVC::handleContactReply);
        break;
    case HomeItemStyle::lxkf:
        placeOverContent(contactView());
        break;
    case HomeItemStyle::yjfk:
        placeOverContent(feekBackView());
        break;
    case HomeItemStyle::zxzh: {
        HomeTipView* tip = tipView();
        view()->addSubview(tip);
        ui::snp(tip).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        break;
    }
    default:
        break;
    }
}

void MeMianVC::requestSysConfig(const QString& code,
                                void (MeMianVC::*handler)(FResponseStatus, const std::optional<nlohmann::json>&)) {
    QPointer<MeMianVC> self(this);
    tool().request(QStringLiteral("/api/sysconfig/getbycode"), HTTPMethod::get,
                   nlohmann::json{{"code", code.toStdString()}},
                   [self, handler](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (self) (self.data()->*handler)(status, json);
                   });
}

void MeMianVC::handleWebsiteReply(FResponseStatus status, const std::optional<nlohmann::json>& json) {
    if (status != FResponseStatus::success || !json || !json->is_object()) return;
    const auto result = json->find("result");
    if (result == json->end() || !result->is_array() || result->empty()) return;
    showShareCard(jsonStringValue(result->front(), "value"));
}

void MeMianVC::handleContactReply(FResponseStatus status, const std::optional<nlohmann::json>& json) {
    if (status != FResponseStatus::success || !json) return;
    std::vector<BusinessCooperationItemModel> list = BusinessCooperationItemModel::listFromReply(*json);
    // The list is handed over only once the popup is on screen.
    if (!placeOverContent(businessView())) return;
    businessView_->setTitlArr(std::move(list));
}

void MeMianVC::showShareCard(const QString& url) {
    // An empty address still makes a card (its code holds no data): the
    // user sees the share card, and copying gives the empty text.
    const std::optional<platform::QRSymbol> symbol =
        platform::QRCodeGenerator::shared().encode(url.toUtf8(), platform::QRCorrectionLevel::L);
    if (!symbol) return;
    const QImage output = platform::QRCodeGenerator::outputImage(*symbol);
    if (output.isNull()) return;
    const std::optional<UserBaseModel> profile = Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>());
    if (!profile) return;
    ShareAppAlertView* card = shareView();
    if (!placeOverContent(card)) return;
    card->titleLab()->setStringValue(QStringLiteral("@") + profile->account);
    showAvatar(card->headerImg(), profile->avatarAddress);
    card->codeImg()->setImage(makeQRCodeImage(output, 120));
    card->urlString = url;
}

// ---------------------------------------------------------------- deletion

void MeMianVC::noTip() {
    if (tipView_) tipView_->removeFromSuperview();
}

void MeMianVC::didTap2() { deleteAccount(); }

void MeMianVC::deleteAccount() {
    // A deletion is never sent twice: clicks while one runs send nothing.
    if (deleting_) return;
    deleting_ = true;
    QPointer<MeMianVC> self(this);
    tool().request(QStringLiteral("/api/member/offuser"), HTTPMethod::get, nlohmann::json::object(),
                   [self](FResponseStatus status, std::optional<nlohmann::json>, std::optional<QString>) {
                       if (self) self->handleDeleteAccountReply(status);
                   });
}

void MeMianVC::handleDeleteAccountReply(FResponseStatus status) {
    deleting_ = false;
    if (status != FResponseStatus::success) {
        // The service's answer comes as a toast over the window's middle,
        // where the confirmation's buttons are: the confirmation goes, so
        // the answer is read over the page and covers no live button.
        noTip();
        return;
    }
    loginSession::clearSignedInUser();
    VtGlobalOptionManager::shared().closeTranslateWindow();
    // Every sign-out road closes the feature windows and the sharing socket.
    SignOutHooks::shared().run();
    AppDelegate* delegate = AppDelegate::current();
    if (!delegate || !delegate->window()) return;
    ui::Window* window = delegate->window();
    window->setBackgroundColor(ui::Color::white());
    // The home window, this page among it, leaves the main window here.
    window->setContentViewController(delegate->makeLoginPage());
}
