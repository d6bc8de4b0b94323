#pragma once

#include "platform/appkit/image_view.h"
#include "shell/custom_tip_view.h"
#include "shell/tip_popup_view.h"

#include <QPointer>

// Shows one picture large over a dimmed backdrop; a click on the picture
// saves it to a file. Its host puts the picture into `iconImg`.
class LookPictrueAlertView : public TipPopupView {
    Q_OBJECT
public:
    explicit LookPictrueAlertView(const ui::Rect& frame = {});

    ui::ImageView* closeImg() const { return closeImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    // Stays empty: the export's message comes from the shared alert.
    CustomSuccessTipView* suceessView() const { return suceessView_; }

    void didTap1() override;
    void didTap2() { exportPicture(); }
    void exportPicture();

private:
    ui::ImageView* closeImg_;
    ui::ImageView* iconImg_;
    QPointer<CustomSuccessTipView> suceessView_;
};
