#include "login/login_view_kit.h"

#include "common/global_helpers.h"
#include "platform/appkit/attributed_string.h"
#include "platform/appkit/button.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

void LoginSwallowingView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void LoginSwallowingView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void LoginSwallowingView::bgTap() { plainPrint({"111"}); }

namespace loginkit {

ui::Color hintOrange() { return color(239, 180, 75, 1); }
ui::Color loginGreen() { return color(121, 213, 140, 1); }
ui::Color accentTeal() { return color(15, 227, 189, 1); }

ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& textColor) {
    auto* field = ui::TextField::labelWithString(text);
    field->setEditable(false);
    field->setBordered(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setDrawsBackground(false);
    field->setFont(font);
    field->setTextColor(textColor);
    return field;
}

ui::View* plate(const ui::Color& background, double cornerRadius) {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(background);
    if (cornerRadius > 0) view->layer()->setCornerRadius(cornerRadius);
    return view;
}

ui::View* separator() { return plate(kColorF0F0F0()); }

ui::ImageView* icon(const QString& name) {
    auto* view = new ui::ImageView;
    setImageNamed(view, name);
    return view;
}

void setImageNamed(ui::ImageView* view, const QString& name) { view->setImage(ui::Image::named(name)); }

void onClick(ui::View* view, std::function<void(ui::View*)> action) {
    QPointer<ui::View> target(view);
    view->addGestureRecognizer(new ui::ClickGestureRecognizer(view, [target, action](ui::GestureRecognizer*) {
        if (target && action) action(target);
    }));
}

ui::Button* pillButton(const QString& title, const ui::Color& background, const ui::Font& font, int tag) {
    auto* button = new ui::Button;
    button->setBordered(false);
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(20);
    button->layer()->setBackgroundColor(background);
    button->setAlignment(ui::TextAlignment::center);
    ui::TextAttributes white;
    white.foregroundColor = ui::Color::white();
    button->setAttributedTitle(ui::AttributedString(title, white));
    button->setTag(tag);
    button->setFont(font);
    return button;
}

ui::Button* codeButton(const QString& title) {
    auto* button = new ui::Button;
    button->setTitle(title);
    // 14 pt: "获取验证码" fits the 80-point button with room on both sides.
    button->setFont(kFont14());
    button->setAlignment(ui::TextAlignment::center);
    button->setBezelStyle(ui::BezelStyle::inline_);
    button->setTag(1);
    return button;
}

ui::View* addFormHalves(ui::View* form, ui::View* left) {
    form->addSubview(left);
    ui::snp(left).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().bottom().equalToSuperview();
        make.width().equalTo(400);
    });
    ui::View* bg = plate(ui::Color::white(), 5);
    form->addSubview(bg);
    ui::snp(bg).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().bottom().equalToSuperview();
        make.right().equalToSuperview().offset(-20);
        make.width().equalTo(380);
    });
    return bg;
}

void setEntryLook(ui::TextField* field, const QString& placeholder) {
    field->setPlaceholderString(placeholder);
    field->setFont(kFont16());
}

}  // namespace loginkit
