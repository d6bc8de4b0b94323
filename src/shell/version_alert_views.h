#pragma once

#include <QPointer>
#include <functional>
#include <optional>

#include "shell/tip_popup_view.h"
#include "shell/version_model.h"

namespace ui {
class GestureRecognizer;
}

// The card both update alerts share: title, background picture "tip_bg", close
// icon, icon, message in the accent colour and one accent button, on a 397 x 255
// white card over a dimmed cover.
class UpdateAlertCard : public TipPopupView {
    Q_OBJECT
public:
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* sureBtn() const { return sureBtn_; }

protected:
    UpdateAlertCard(const QString& title, const QString& buttonTitle);

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* iconImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tipLab_;
    CustomButton* sureBtn_;
};

// The update alert: announces a newer release with its notes and one action,
// "复制下载链接", which copies the download link. A host makes one, lays it
// over its content (showIn) and assigns the release; it reuses the same alert
// for every later announcement. A forced release has no close icon, and
// copying its link quits the application.
class VersionForceAlertView : public UpdateAlertCard {
    Q_OBJECT
public:
    VersionForceAlertView();

    const std::optional<VersionModel>& model() const { return model_; }
    // Fills the card from the release; the close icon hides for a newer forced
    // release, and the cover copies too for a newer release that automatic
    // checks may not announce (`enable` false). Each assignment re-arms both
    // from this release alone.
    void setModel(const VersionModel& model);

    // Whether a click on the dimmed cover copies the link.
    bool isBackdropArmed() const { return backdropTap_ != nullptr; }

    // Copies the download link, shows "复制成功", then 0.5 s later quits (forced
    // release) or removes the alert. Nothing without a release.
    void didTap1() override;

    // How the application quits after a forced release's link was copied;
    // the application's terminate unless replaced (tests). None restores it.
    static void setTerminateHandler(std::function<void()> handler);

private:
    std::optional<VersionModel> model_;
    QPointer<ui::GestureRecognizer> backdropTap_;
};

// The "no update" notice of the same look: "当前已是最新版本，暂无更新" with
// "确定". The cover, the close icon and the button remove it.
class VersionAlertView : public UpdateAlertCard {
    Q_OBJECT
public:
    VersionAlertView();
    void didTap1() override { close(); }
};

// Lays `alert` over `host` and announces the release: the hosts' common step.
void showUpdateAlert(VersionForceAlertView* alert, ui::View* host, const VersionModel& model);

// The accent colour of buttons and links: RGB 15/227/189.
ui::Color accentColor();
