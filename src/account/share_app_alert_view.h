#pragma once

#include <QImage>
#include <QString>

#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

class CustomButton;

// The QR image scaled without interpolation so that each module becomes a
// block of whole pixels: scale = min(size / width, size / height), the pixel
// sides truncated; the result's size in points equals its pixels. An empty
// image gives an empty picture.
ui::Image makeQRCodeImage(const QImage& image, double size);

// The share card of the application: a QR code of the site address, the
// user's avatar and account, and a button that copies the address. The
// account page fills and places it; it is made once and shown again.
class ShareAppAlertView : public ui::View {
    Q_OBJECT
public:
    explicit ShareAppAlertView(const ui::Rect& frame = {});

    QString urlString;

    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* headerImg() const { return headerImg_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    ui::ImageView* logoImg() const { return logoImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* appnameLab() const { return appnameLab_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::TextField* tip2Lab() const { return tip2Lab_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::View* sharedView() const { return sharedView_; }
    CustomButton* sureBtn() const { return sureBtn_; }

    void shareTap();
    void copyLink(const QString& text);
    void didTap1();
    void bgTap();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

    static ui::Color accentColor();

private:
    ui::ImageView* bgImg_;
    ui::ImageView* headerImg_;
    ui::ImageView* codeImg_;
    ui::ImageView* logoImg_;
    ui::ImageView* closeImg_;
    ui::TextField* appnameLab_;
    ui::TextField* tip1Lab_;
    ui::TextField* tip2Lab_;
    ui::TextField* titleLab_;
    ui::TextField* tipLab_;
    ui::View* sharedView_;
    CustomButton* sureBtn_;
};
