/*
 * Builds a bar of nested views and fixes its layout once, in the constructor. File-local helpers
 * make the white rounded backgrounds, the menus and the arrows; the constructor nests them and
 * then ties them together with constraints, so no resize code is needed here. Mouse presses and
 * releases go to a print helper and are not passed on to the base class.
 */
#include "translation_kit/doc_translate_top_view.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

namespace {

// The layer has to be asked for first, since colour and radius are set through layer() with no
// null check.
ui::View* pill(double radius) {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::white());
    view->layer()->setCornerRadius(radius);
    return view;
}

ui::PopUpButton* languageMenu() {
    auto* menu = new ui::PopUpButton({}, false);
    menu->setContentTintColor(ui::Color::black());
    menu->setFont(ui::Font::systemFont(14));
    menu->setAlignment(ui::TextAlignment::center);
    menu->setBezelStyle(ui::BezelStyle::regularSquare);
    menu->setButtonType(ui::ButtonType::momentaryPushIn);
    // Rounded only when the menu already draws a layer of its own.
    if (menu->layer()) menu->layer()->setCornerRadius(5);
    return menu;
}

// The opaque white background covers the right end of the menu the arrow is laid over.
ui::ImageView* arrow() {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(QStringLiteral("down")));
    image->setWantsLayer(true);
    image->layer()->setBackgroundColor(ui::Color::white());
    return image;
}

}  // namespace

DocTranslateTopView::DocTranslateTopView(const ui::Rect& frame) : ui::View(frame) {
    bgView_ = pill(20);
    bg1View_ = pill(20);
    bg2View_ = pill(20);
    downImg_ = arrow();
    down1Img_ = arrow();
    sourceBtn_ = languageMenu();
    targetBtn_ = languageMenu();
    changeImg_ = new ui::ImageView;
    changeImg_->setImage(ui::Image::named(QStringLiteral("translate_change")));
    changeImg_->setTag(2);

    // Subviews go in before the constraints are made, because equalToSuperview() needs a superview
    // to refer to. Each arrow is added after its menu so that it is drawn on top.
    addSubview(bgView_);
    bgView_->addSubview(bg1View_);
    bgView_->addSubview(bg2View_);
    bgView_->addSubview(changeImg_);
    bg1View_->addSubview(sourceBtn_);
    bg1View_->addSubview(downImg_);
    bg2View_->addSubview(targetBtn_);
    bg2View_->addSubview(down1Img_);

    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::View* bg = bgView_;
    // Each half stops 20 short of the centre line. In a bar 300 wide they span 0 to 130 and 170 to
    // 300, and the 25 wide icon sits between them from 137.5 to 162.5.
    ui::snp(bg1View_).makeConstraints([bg](ui::ConstraintMaker& make) {
        make.left().top().bottom().equalTo(bg);
        make.right().equalTo(ui::snp(bg).centerX()).offset(-20);
    });
    ui::snp(bg2View_).makeConstraints([bg](ui::ConstraintMaker& make) {
        make.right().top().bottom().equalTo(bg);
        make.left().equalTo(ui::snp(bg).centerX()).offset(20);
    });
    ui::snp(sourceBtn_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::snp(targetBtn_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::View* source = sourceBtn_;
    ui::snp(downImg_).makeConstraints([source](ui::ConstraintMaker& make) {
        make.centerY().equalTo(source);
        make.right().equalTo(source);
        make.width().height().equalTo(20);
    });
    ui::View* right = bg2View_;
    // Tied to the half and not to its menu, with the same result, since the menu fills that half.
    ui::snp(down1Img_).makeConstraints([right](ui::ConstraintMaker& make) {
        make.centerY().equalTo(right);
        make.right().equalTo(right);
        make.width().height().equalTo(20);
    });
    ui::snp(changeImg_).makeConstraints([bg](ui::ConstraintMaker& make) {
        make.center().equalTo(bg);
        make.width().height().equalTo(25);
    });
}

void DocTranslateTopView::bgTap() { plainPrint({"111"}); }
void DocTranslateTopView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void DocTranslateTopView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
