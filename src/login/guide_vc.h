#pragma once

#include <QPointer>

#include "platform/appkit/view_controller.h"

#include "shell/custom_button.h"

// The consent page shown at the first launch of each day. It records the day
// under "toDayTime" as soon as its view loads; agreeing or declining goes on
// to the login or home page.
class GuideVC : public ui::ViewController {
    Q_OBJECT
public:
    GuideVC();

    void agree();
    void cancel();

    CustomButton* agreeButton() const { return agreeBtn_; }
    CustomButton* cancelButton() const { return cancelBtn_; }

    // Today as the consent day is stored: "yyyy-MM-dd".
    static QString todayString();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void leave();

    QPointer<CustomButton> agreeBtn_;
    QPointer<CustomButton> cancelBtn_;
};
