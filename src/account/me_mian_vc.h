#pragma once

#include <QPointer>
#include <QString>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/f_response_status.h"
#include "shell/base_view_controller.h"

class BusinessCooperationAlertView;
class ContactCustomerAlertView;
class FeekBackView;
class HistoryView;
class HomeTipView;
class MeMainView;
class ShareAppAlertView;

// The account page: the profile card and six tools (history, share, business
// cooperation, customer contact, feedback, account deletion). Each popup is
// made on first use and shown again afterwards; all but the deletion
// confirmation cover the home window's content.
class MeMianVC : public BaseViewController {
    Q_OBJECT
public:
    MeMianVC();

    HomeTipView* tipView();
    MeMainView* meView();
    FeekBackView* feekBackView();
    ShareAppAlertView* shareView();
    BusinessCooperationAlertView* businessView();
    ContactCustomerAlertView* contactView();
    HistoryView* historyView();
    // The history popup if it is made yet (historyView() makes it).
    HistoryView* historyViewIfMade() const;

    void viewDidLoad() override;
    // Refreshes the profile and reloads the history list.
    void viewWillAppear() override;

    // A tool tile was clicked (its position in the page's tile list).
    void moreItemSelected(int index);
    // GET "/api/sysconfig/getbycode" with "code"; the handler runs while the
    // page lives.
    void requestSysConfig(const QString& code,
                          void (MeMianVC::*handler)(FResponseStatus, const std::optional<nlohmann::json>&));
    void handleWebsiteReply(FResponseStatus status, const std::optional<nlohmann::json>& json);
    void handleContactReply(FResponseStatus status, const std::optional<nlohmann::json>& json);
    // Fills the share card for the site address and shows it; no card for an
    // empty address, an address the QR generator refuses, or no profile.
    void showShareCard(const QString& url);

    // "我在想想": the confirmation goes.
    void noTip();
    // "确认注销": asks the service to delete the account (once at a time).
    void didTap2();
    void deleteAccount();
    void handleDeleteAccountReply(FResponseStatus status);
    bool isDeleting() const { return deleting_; }

private:
    // Lays `popup` over the home window's content; false when the page is
    // not on screen.
    bool placeOverContent(ui::View* popup);
    template <class Popup, class... Args>
    Popup* keep(QPointer<Popup>& field, Args&&... args);

    QPointer<HomeTipView> tipView_;
    QPointer<MeMainView> meView_;
    QPointer<FeekBackView> feekBackView_;
    QPointer<ShareAppAlertView> shareView_;
    QPointer<BusinessCooperationAlertView> businessView_;
    QPointer<ContactCustomerAlertView> contactView_;
    QPointer<HistoryView> historyView_;
    bool deleting_ = false;
};
