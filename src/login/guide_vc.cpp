#include "login/guide_vc.h"

#include <QDate>

#include "api/defaults.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"
#include "shell/app_delegate.h"
#include "shell/custom_button.h"

namespace {

CustomButton* pageButton(const QString& title, bool filled) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(20);
    button->layer()->setBackgroundColor(filled ? ui::Color::black() : ui::Color::clear());
    button->layer()->setBorderWidth(filled ? 0 : 1);
    button->titleLab()->setStringValue(title);
    button->titleLab()->setFont(ui::Font::systemFont(15));
    button->titleLab()->setTextColor(filled ? ui::Color::white() : ui::Color::black());
    button->iconImg()->setHidden(true);
    return button;
}

}  // namespace

GuideVC::GuideVC() = default;

QString GuideVC::todayString() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

void GuideVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 1000, 500))); }

void GuideVC::viewDidLoad() {
    Defaults::shared().setValue(QStringLiteral("toDayTime"), todayString());

    ui::View* root = view();
    auto* title = ui::TextField::labelWithString(QStringLiteral("用户协议与隐私政策"));
    title->setFont(ui::Font::systemFont(20, ui::FontWeight::bold));
    root->addSubview(title);
    agreeBtn_ = pageButton(QStringLiteral("同意"), true);
    cancelBtn_ = pageButton(QStringLiteral("不同意"), false);
    root->addSubview(agreeBtn_);
    root->addSubview(cancelBtn_);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-60);
    });
    ui::snp(agreeBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview().offset(110);
        make.centerY().equalToSuperview().offset(40);
    });
    ui::snp(cancelBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview().offset(-110);
        make.centerY().equalToSuperview().offset(40);
    });
    agreeBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { agree(); }));
    cancelBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { cancel(); }));
}

void GuideVC::agree() { leave(); }
void GuideVC::cancel() { leave(); }

void GuideVC::leave() {
    if (AppDelegate* delegate = AppDelegate::current()) delegate->showLoginOrHome();
}
