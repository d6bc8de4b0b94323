#pragma once

#include <QPointer>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "shell/custom_button.h"

// The consent page shown at the first launch of each day. It records the day
// under "toDayTime" as soon as its view loads; agreeing or declining alike go
// on to the login or home page. Its two links open the privacy policy and the
// user agreement, each in one window of its own.
class GuideVC : public ui::ViewController {
    Q_OBJECT
public:
    GuideVC();
    ~GuideVC() override;

    // Agree and cancel.
    void sureBtnAction();
    void cencelBtnAction();
    // The privacy policy's and the user agreement's links.
    void action();
    void action1();

    ui::TextField* zhengce() const { return zhengce_; }
    ui::TextField* userXieyi() const { return userXieyi_; }
    ui::ScrollView* rightView() const { return rightView_; }
    CustomButton* agreeButton() const { return agreeBtn_; }
    CustomButton* cancelButton() const { return cancelBtn_; }
    // The policy windows, made on first use.
    ui::Window* xieyiWindow();
    ui::Window* xieyi1Window();

    // Today as the consent day is stored: "yyyy-MM-dd".
    static QString todayString();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void leave(double closeDelay);
    ui::Window* policyWindow(QPointer<ui::Window>& field, ui::ViewController* (*makePage)());
    static void bringBack(ui::Window* window);

    QPointer<ui::TextField> zhengce_;
    QPointer<ui::TextField> userXieyi_;
    QPointer<ui::ScrollView> rightView_;
    QPointer<CustomButton> agreeBtn_;
    QPointer<CustomButton> cancelBtn_;
    QPointer<ui::Window> xieyiWindow_;
    QPointer<ui::Window> xieyi1Window_;
};
