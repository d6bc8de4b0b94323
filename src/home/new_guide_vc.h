#pragma once

#include <QPointer>

#include "platform/appkit/button.h"
#include "platform/appkit/color.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "shell/pagination_view.h"

// The two-slide first-run guide shown at start-up to users of the guide
// variant, in place of the consent page. It records no consent day; skipping
// it, or "next" on the last slide, hands over to the login or home page once.
class NewGuideVC : public ui::ViewController, public PaginationViewDelegate {
    Q_OBJECT
public:
    NewGuideVC();

    const ui::Color primaryGreen;
    const ui::Color primaryDark;
    const ui::Color textMain;
    const ui::Color textLight;
    const ui::Color bgGray;
    const ui::Color white;
    int currentSlideIndex = 0;
    static constexpr int totalSlides = 2;
    bool isNavigating = false;

    ui::View* containerView() const { return containerView_; }
    ui::View* headerView() const { return headerView_; }
    ui::Button* skipButton() const { return skipButton_; }
    ui::View* sliderContainer() const { return sliderContainer_; }
    ui::View* sliderView() const { return sliderView_; }
    ui::View* slide1View() const { return slide1View_; }
    ui::View* slide2View() const { return slide2View_; }
    ui::View* footerView() const { return footerView_; }
    PaginationView* paginationView() const { return paginationView_; }
    ui::Button* nextButton() const { return nextButton_; }
    // The picture name the next button shows.
    QString nextButtonImageName() const { return nextImageName_; }

    void skipButtonAction();
    void nextButtonAction();
    void paginationView(PaginationView* view, int didSelectPage) override;
    void updateSlides();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

private:
    void buildSlide1();
    void buildSlide2();
    void handOver();
    void setMovable(bool movable);

    ui::View* containerView_ = nullptr;
    ui::View* headerView_ = nullptr;
    ui::Button* skipButton_ = nullptr;
    ui::View* sliderContainer_ = nullptr;
    ui::View* sliderView_ = nullptr;
    ui::View* slide1View_ = nullptr;
    ui::View* slide2View_ = nullptr;
    ui::View* footerView_ = nullptr;
    PaginationView* paginationView_ = nullptr;
    ui::Button* nextButton_ = nullptr;
    QString nextImageName_;
    QPointer<ui::Window> window_;
};
