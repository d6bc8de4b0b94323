#pragma once

#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"

#include <optional>

class CustomButton;

// The small window that hands the sharing room's link to the user: a title,
// the link as a QR code, a hint, a copy button and a close icon. The link is
// shown and copied, never opened.
class MeetingSubtitleShareVC : public ui::ViewController {
    Q_OBJECT
public:
    explicit MeetingSubtitleShareVC(const QString& shareURL);

    const QString shareURL;

    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* copyBtn() const { return copyBtn_; }

    // The text as a QR image (error correction L, a 2-module light margin)
    // scaled by whole pixels of the nearest module into at most size x size
    // points of 8-bit grey; nothing when any step fails.
    static std::optional<ui::Image> generateQRCode(const QString& text, double size);

    // Puts the link on the clipboard; "复制成功" only when the clipboard then
    // holds it, else "复制失败".
    void copyAction();
    void closeAction();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    ui::ImageView* closeImg_ = nullptr;
    ui::TextField* titleLab_ = nullptr;
    ui::ImageView* codeImg_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    CustomButton* copyBtn_ = nullptr;
};
