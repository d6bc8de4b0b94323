#pragma once

#include "platform/appkit/view_controller.h"

// The first-run guide for users of the guide variant. It records no consent
// day; skipping it (or going past its last slide) goes on to the login or
// home page, once.
class NewGuideVC : public ui::ViewController {
    Q_OBJECT
public:
    NewGuideVC();

    void skip();
    void next();
    int currentSlide() const { return slide_; }
    static constexpr int slideCount = 2;

protected:
    void loadView() override;

private:
    void leave();

    int slide_ = 0;
    bool left_ = false;
};
