#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "shell/custom_button.h"

// A small notice chosen by its type, hosted by a page in a small window of its
// own: 0 download the mobile app, 2 already up to date, 3 an update exists,
// 6 live subtitle sharing started (with the share link to copy).
class TipVC : public ui::ViewController {
    Q_OBJECT
public:
    TipVC();
    ~TipVC() override;

    int type() const { return type_; }
    // Configures the texts and which controls show.
    void setType(int type);

    ui::TextField* tip1Lab();
    ui::ImageView* iconImg();
    ui::ImageView* closeImg();
    ui::TextField* tipLab();
    CustomButton* sureBtn();

    // Puts the text on the pasteboard and lays "复制成功" over the view.
    void copyText(const QString& text);
    void didTap();   // the button
    void didTap1();  // the close icon

    // The hosting window the interpretation page makes for kind 6.
    static ui::Window* makeHostWindow(TipVC* controller);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void closeHostWindow();
    void removeFromHost();

    int type_ = 0;
    ui::TextField* tip1Lab_ = nullptr;
    ui::ImageView* iconImg_ = nullptr;
    ui::ImageView* closeImg_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    CustomButton* sureBtn_ = nullptr;
};
