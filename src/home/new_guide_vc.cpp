#include "home/new_guide_vc.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"
#include "shell/app_delegate.h"
#include "shell/custom_button.h"

NewGuideVC::NewGuideVC() = default;

void NewGuideVC::loadView() {
    auto* root = new ui::View(ui::Rect(0, 0, 1000, 500));
    setView(root);
    auto* next = new CustomButton;
    next->setWantsLayer(true);
    next->layer()->setCornerRadius(20);
    next->layer()->setBackgroundColor(ui::Color::black());
    next->titleLab()->setStringValue(QStringLiteral("下一步"));
    next->titleLab()->setTextColor(ui::Color::white());
    next->iconImg()->setHidden(true);
    auto* skip = new CustomButton;
    skip->titleLab()->setStringValue(QStringLiteral("跳过"));
    skip->iconImg()->setHidden(true);
    root->addSubview(next);
    root->addSubview(skip);
    ui::snp(next).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-40);
    });
    ui::snp(skip).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(80);
        make.height().equalTo(30);
        make.top().equalToSuperview().offset(20);
        make.right().equalToSuperview().offset(-20);
    });
    next->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { this->next(); }));
    skip->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { this->skip(); }));
}

void NewGuideVC::skip() { leave(); }

void NewGuideVC::next() {
    if (slide_ + 1 < slideCount)
        ++slide_;
    else
        leave();
}

void NewGuideVC::leave() {
    if (left_) return;
    left_ = true;
    if (AppDelegate* delegate = AppDelegate::current()) delegate->showLoginOrHome();
}
