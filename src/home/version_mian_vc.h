#pragma once

#include <QPointer>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "shell/base_view_controller.h"
#include "shell/custom_button.h"
#include "shell/version_alert_views.h"

class FNetworkTool;

// The update-check page of the home window: the installed version and a
// button that asks the service for the latest release. A newer release is
// announced by the update alert over the whole home window (whatever its
// `enable`); otherwise the toast "当前已经最新版本".
class VersionMianVC : public BaseViewController {
    Q_OBJECT
public:
    VersionMianVC();
    ~VersionMianVC() override;

    ui::TextField* tipLab() const { return tipLab_; }
    ui::ImageView* versionImg() const { return versionImg_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    VersionForceAlertView* tipView();

    void didTap();
    void setNetworkTool(FNetworkTool* tool);

    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    FNetworkTool& network();

    ui::TextField* tipLab_ = nullptr;
    ui::ImageView* versionImg_ = nullptr;
    CustomButton* sureBtn_ = nullptr;
    QPointer<VersionForceAlertView> tipView_;
    FNetworkTool* tool_ = nullptr;
};
