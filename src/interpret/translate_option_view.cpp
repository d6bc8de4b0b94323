#include "interpret/translate_option_view.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

#include <QComboBox>

namespace {
constexpr double kCapsuleRadius = 20;
constexpr double kIconSize = 26;

// The pop-ups draw as plain text on their white capsule: no frame and no
// arrow of their own (the "down" images stand in for the arrows), text dark
// enough to read on white; `leftPadding` keeps the text clear of an icon.
void flatten(ui::PopUpButton* popUp, int leftPadding) {
    popUp->comboBox()->setStyleSheet(
        QStringLiteral("QComboBox { border: none; background: transparent; color: #333333; padding-left: %1px; }"
                       "QComboBox:disabled { color: #999999; }"
                       "QComboBox::drop-down { border: none; width: 0px; }"
                       "QComboBox::down-arrow { image: none; width: 0px; }")
            .arg(leftPadding));
}
} // namespace

TranslateOptionView::TranslateOptionView(const ui::Rect& frame) : ui::View(frame) {
    headerImg_ = makeIcon(QStringLiteral("translate_user"), kAccountTag);
    headerImg_->setWantsLayer(true);
    headerImg_->layer()->setCornerRadius(10);
    timeLab_ = makeLabel(QStringLiteral("0s"));
    equipmentLab_ = makeLabel(QStringLiteral("系统声音"));
    sourceBtn_ = makeLanguagePopUp(ui::Color::white());
    changeImg_ = makeIcon(QStringLiteral("translate_change"), kSwapTag);
    targetBtn_ = makeLanguagePopUp(ui::Color::black());
    bgView_ = makeCapsule();
    bgV1iew_ = makeCapsule();
    bgV2iew_ = makeCapsule();
    bgV3iew_ = makeCapsule();

    typeBtn_ = new ui::PopUpButton;
    typeBtn_->setWantsLayer(true);
    typeBtn_->layer()->setCornerRadius(kCapsuleRadius);
    typeBtn_->setFont(ui::Font::systemFont(14));
    typeBtn_->setAlignment(ui::TextAlignment::center);
    typeBtn_->setBezelStyle(ui::BezelStyle::regularSquare);
    typeBtn_->setButtonType(ui::ButtonType::momentaryPushIn);
    typeBtn_->addItemsWithTitles({QStringLiteral("AI同传PRO"), QStringLiteral("超精同传"), QStringLiteral("高精同传")});
    typeBtn_->selectItemAtIndex(0);
    flatten(typeBtn_, 32);

    startBtn_ = new CustomButton;
    startBtn_->setWantsLayer(true);
    startBtn_->layer()->setBackgroundColor(ui::Color::white());
    startBtn_->layer()->setCornerRadius(kCapsuleRadius);
    startBtn_->titleLab()->setStringValue(QStringLiteral("开始"));
    startBtn_->titleLab()->setTextColor(ui::Color::black());
    startBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    startBtn_->iconImg()->setHidden(true);
    startBtn_->tagIndex = kStartTag;
    startBtn_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer* sender) { didTap1(sender); }));

    historyImg_ = makeIcon(QStringLiteral("translate_lsjl"), kHistoryTag);
    settingImg_ = makeIcon(QStringLiteral("translate_setting"), kSettingsTag);
    topImg_ = makeIcon(QStringLiteral("translate_up"), kPinTag);
    shareImg_ = makeIcon(QStringLiteral("translate_fx"), kShareTag);
    typeImg_ = makeDecoration(QStringLiteral("gaoijing"));
    downImg_ = makeDecoration(QStringLiteral("down"));
    down1Img_ = makeDecoration(QStringLiteral("down"));
    down2Img_ = makeDecoration(QStringLiteral("down"));

    layoutControls();
}

ui::ImageView* TranslateOptionView::makeIcon(const QString& image, int tag) {
    auto* icon = new ui::ImageView;
    icon->setImage(ui::Image::named(image));
    icon->setTag(tag);
    icon->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer* sender) { didTap(sender); }));
    return icon;
}

ui::ImageView* TranslateOptionView::makeDecoration(const QString& image) {
    auto* view = new ui::ImageView;
    view->setImage(ui::Image::named(image));
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::white());
    return view;
}

ui::View* TranslateOptionView::makeCapsule() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::white());
    view->layer()->setCornerRadius(kCapsuleRadius);
    return view;
}

ui::TextField* TranslateOptionView::makeLabel(const QString& text) {
    ui::TextField* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::white());
    label->setFont(ui::Font::systemFont(14));
    label->setAlignment(ui::TextAlignment::center);
    label->setWantsLayer(true);
    return label;
}

ui::PopUpButton* TranslateOptionView::makeLanguagePopUp(const ui::Color& tint) {
    auto* popUp = new ui::PopUpButton;
    popUp->setWantsLayer(true);
    popUp->layer()->setCornerRadius(kCapsuleRadius);
    popUp->setFont(ui::Font::systemFont(14));
    popUp->setAlignment(ui::TextAlignment::center);
    popUp->setBezelStyle(ui::BezelStyle::regularSquare);
    popUp->setButtonType(ui::ButtonType::momentaryPushIn);
    popUp->setContentTintColor(tint);
    flatten(popUp, 14);
    return popUp;
}

void TranslateOptionView::layoutControls() {
    for (ui::View* view : std::initializer_list<ui::View*>{bgView_, bgV1iew_, headerImg_, timeLab_, startBtn_, historyImg_,
                                                           settingImg_, topImg_, equipmentLab_, shareImg_})
        addSubview(view);
    bgView_->addSubview(bgV2iew_);
    bgView_->addSubview(changeImg_);
    bgView_->addSubview(bgV3iew_);
    bgV2iew_->addSubview(sourceBtn_);
    bgV2iew_->addSubview(down1Img_);
    bgV3iew_->addSubview(targetBtn_);
    bgV3iew_->addSubview(down2Img_);
    bgV1iew_->addSubview(typeBtn_);
    bgV1iew_->addSubview(typeImg_);
    bgV1iew_->addSubview(downImg_);

    ui::snp(equipmentLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(10);
        make.centerY().equalToSuperview();
    });
    ui::snp(timeLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(equipmentLab_).right());
        make.centerY().equalToSuperview();
    });
    ui::snp(bgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(timeLab_).right()).offset(10);
        make.centerY().equalToSuperview();
        make.size().equalTo(ui::Size{291, 40});
    });
    ui::snp(bgV2iew_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().centerY().equalToSuperview();
        make.size().equalTo(ui::Size{120, 40});
    });
    ui::snp(sourceBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.size().equalTo(ui::Size{120, 40});
    });
    ui::snp(down1Img_).makeConstraints([](ui::ConstraintMaker& make) {
        make.size().equalTo(ui::Size{15, 15});
        make.centerY().equalToSuperview();
        make.right().equalToSuperview().offset(-5);
    });
    ui::snp(changeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.size().equalTo(ui::Size{26, 18});
    });
    ui::snp(bgV3iew_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().centerY().equalToSuperview();
        make.size().equalTo(ui::Size{120, 40});
    });
    ui::snp(targetBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.size().equalTo(ui::Size{120, 40});
    });
    ui::snp(down2Img_).makeConstraints([](ui::ConstraintMaker& make) {
        make.size().equalTo(ui::Size{15, 15});
        make.centerY().equalToSuperview();
        make.right().equalToSuperview().offset(-5);
    });
    ui::snp(bgV1iew_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(bgView_).right()).offset(10);
        make.centerY().equalToSuperview();
        make.size().equalTo(ui::Size{132, 40});
    });
    ui::snp(typeBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().right().equalToSuperview();
        make.size().equalTo(ui::Size{132, 40});
    });
    ui::snp(typeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.size().equalTo(ui::Size{15, 15});
        make.centerY().equalToSuperview();
        make.left().equalToSuperview().offset(12);
    });
    ui::snp(downImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.size().equalTo(ui::Size{20, 15});
        make.centerY().equalToSuperview();
        make.right().equalToSuperview().offset(-5);
    });
    ui::snp(startBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(typeBtn_).right()).offset(10);
        make.centerY().equalToSuperview();
        make.size().equalTo(ui::Size{64, 40});
    });
    // Share, account, settings and pin follow the start button, 10 apart.
    ui::View* previous = startBtn_;
    for (ui::ImageView* icon : {shareImg_, headerImg_, settingImg_, topImg_}) {
        ui::snp(icon).makeConstraints([previous](ui::ConstraintMaker& make) {
            make.left().equalTo(ui::snp(previous).right()).offset(10);
            make.centerY().equalToSuperview();
            make.size().equalTo(ui::Size{kIconSize, kIconSize});
        });
        previous = icon;
    }
    // historyImg stays without size or place: it is never seen or clicked.
}

void TranslateOptionView::didTap(ui::GestureRecognizer* recognizer) {
    if (!recognizer || !recognizer->view()) return;
    tapIcon(recognizer->view()->tag());
}

void TranslateOptionView::tapIcon(int tag) {
    if (tag == kPinTag) {
        isTop_ = !isTop_;
        if (didSelectItem1) didSelectItem1(isTop_);
        topImg_->setImage(ui::Image::named(isTop_ ? QStringLiteral("translate_up") : QStringLiteral("translate_up1")));
    }
    if (didSelectItem) didSelectItem(tag);
}

void TranslateOptionView::didTap1(ui::GestureRecognizer* recognizer) {
    CustomButton* button = customButtonOf(recognizer);
    if (!button) return;
    if (didSelectItem) didSelectItem(button->tagIndex);
}

void TranslateOptionView::tapStart() {
    if (didSelectItem) didSelectItem(startBtn_->tagIndex);
}

void TranslateOptionView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void TranslateOptionView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void TranslateOptionView::bgTap() { plainPrint({"111"}); }
