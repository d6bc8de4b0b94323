#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "platform/appkit/view_controller.h"
#include "shell/contact_service_model.h"

class ContactTipView;
class FNetworkTool;

// The superclass of the pages shown in the main window: a 900 x 600 root
// view, paging state for pages with lists, the refresh of the signed-in
// user's profile, the customer-service contact list and its contact popup.
class BaseViewController : public ui::ViewController {
    Q_OBJECT
public:
    BaseViewController();

    int page = 1;
    int pageAll = 1;
    int pageSize = 100;
    bool isMore = false;

    // The page's contact popup, made on first use.
    ContactTipView* wexinView();
    // Lays the contact popup over the page's view; the popup closes itself.
    void didTapContact();

    // GET "/api/Member/getuserinfo": on success stores the profile under
    // "userInfo" and reports true; otherwise false. Nothing when the page is
    // gone before the reply.
    void getUserInfo(std::function<void(bool)> completion);
    // GET "/api/LinkUs": on success the entries of type 2, in order. Nothing on
    // failure or when the page is gone.
    void getContactList(std::function<void(bool, std::vector<ContactServiceModel>)> completion);

    // The REST client the calls go through (the shared one unless a test sets one).
    void setNetworkTool(FNetworkTool* tool) { tool_ = tool; }

protected:
    void loadView() override;
    // The REST client the page's calls go through.
    FNetworkTool& tool();

private:

    QPointer<ContactTipView> wexinView_;
    FNetworkTool* tool_ = nullptr;
};
