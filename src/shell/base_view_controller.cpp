#include "shell/base_view_controller.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/view.h"
#include "shell/contact_tip_view.h"

BaseViewController::BaseViewController() = default;

void BaseViewController::loadView() { setView(new ui::View(ui::Rect(0, 0, 900, 600))); }

ContactTipView* BaseViewController::wexinView() {
    if (!wexinView_) {
        wexinView_ = new ContactTipView;
        // Owned by the page until it is shown somewhere.
        wexinView_->setParent(nullptr);
        connect(this, &QObject::destroyed, wexinView_.data(), [popup = wexinView_] {
            if (popup && !popup->superview()) delete popup.data();
        });
    }
    return wexinView_;
}

void BaseViewController::didTapContact() { wexinView()->showIn(view()); }

FNetworkTool& BaseViewController::tool() { return tool_ ? *tool_ : FNetworkTool::shared(); }

void BaseViewController::getUserInfo(std::function<void(bool)> completion) {
    QPointer<BaseViewController> self(this);
    tool().request(QStringLiteral("/api/Member/getuserinfo"), HTTPMethod::get, nlohmann::json::object(),
                   [self, completion = std::move(completion)](FResponseStatus status,
                                                             std::optional<nlohmann::json> json,
                                                             std::optional<QString>) {
                       if (!self) return;
                       if (status != FResponseStatus::success) {
                           if (completion) completion(false);
                           return;
                       }
                       nlohmann::json result;
                       if (json && json->is_object() && json->contains("result")) result = json->at("result");
                       Defaults::shared().set(DefaultsKeys::userInfo<UserBaseModel>(),
                                              UserBaseModel::fromJson(result));
                       if (completion) completion(true);
                   });
}

void BaseViewController::getContactList(std::function<void(bool, std::vector<ContactServiceModel>)> completion) {
    QPointer<BaseViewController> self(this);
    tool().request(QStringLiteral("/api/LinkUs"), HTTPMethod::get, nlohmann::json::object(),
                   [self, completion = std::move(completion)](FResponseStatus status,
                                                             std::optional<nlohmann::json> json,
                                                             std::optional<QString>) {
                       if (!self || status != FResponseStatus::success) return;
                       std::vector<ContactServiceModel> entries;
                       if (json && json->is_object() && json->contains("result") && json->at("result").is_array()) {
                           for (const auto& element : json->at("result")) {
                               ContactServiceModel entry = ContactServiceModel::fromJson(element);
                               if (entry.type == 2) entries.push_back(std::move(entry));
                           }
                       }
                       if (completion) completion(true, std::move(entries));
                   });
}
