#include "meeting/meeting_option_view.h"

#include "common/color_from_hex.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/custom_button.h"

namespace {

// An arrow drawn over a pop-up: clicks go through it to the pop-up beneath.
class PassthroughImageView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    ui::View* hitTest(ui::Point) override { return nullptr; }
};

ui::Color runningColor() { return ui::Color::rgb(236 / 255.0, 122 / 255.0, 39 / 255.0, 1); }

void makeLayer(ui::View* view, const ui::Color& color, double radius) {
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(color);
    view->layer()->setCornerRadius(radius);
}

} // namespace

QString MeetingOptionView::clockText(qint64 seconds) {
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60) +
           QStringLiteral("s");
}

ui::PopUpButton* MeetingOptionView::makePopUp() {
    auto* popUp = new ui::PopUpButton;
    popUp->setWantsLayer(true);
    popUp->layer()->setCornerRadius(15);
    popUp->setContentTintColor(ui::Color::black());
    popUp->setFont(ui::Font::systemFont(13));
    popUp->setAlignment(ui::TextAlignment::center);
    popUp->setBezelStyle(ui::BezelStyle::regularSquare);
    popUp->setButtonType(ui::ButtonType::momentaryPushIn);
    return popUp;
}

ui::View* MeetingOptionView::makePopUpBackground() {
    auto* view = new ui::View;
    makeLayer(view, ui::Color::white(), 15);
    return view;
}

ui::ImageView* MeetingOptionView::makeArrow() {
    auto* arrow = new PassthroughImageView;
    arrow->setImage(ui::Image::named(QStringLiteral("down")));
    arrow->setWantsLayer(true);
    arrow->layer()->setBackgroundColor(ui::Color::white());
    return arrow;
}

ui::ImageView* MeetingOptionView::makeIcon(const QString& image, int tag) {
    auto* icon = new ui::ImageView;
    icon->setImage(ui::Image::named(image));
    icon->setTag(tag);
    icon->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer* recognizer) { didTap(recognizer); }));
    return icon;
}

ui::TextField* MeetingOptionView::makeRowLabel(const QString& text) {
    auto* label = ui::TextField::labelWithString(text);
    label->setFont(ui::Font::systemFont(12));
    label->setTextColor(colorFromHexString(QStringLiteral("#666666")));
    label->setBackgroundColor(ui::Color::clear());
    label->setDrawsBackground(false);
    label->setBordered(false);
    label->setEditable(false);
    label->setAlignment(ui::TextAlignment::center);
    return label;
}

MeetingOptionView::MeetingOptionView(const ui::Rect& frame) : ui::View(frame) {
    timeLab_ = ui::TextField::labelWithString(clockText(0));
    timeLab_->setFont(ui::Font::systemFont(14));
    timeLab_->setTextColor(ui::Color::white());
    timeLab_->setBackgroundColor(ui::Color::clear());
    timeLab_->setDrawsBackground(false);
    timeLab_->setBordered(false);
    timeLab_->setEditable(false);
    timeLab_->setAlignment(ui::TextAlignment::center);
    timeLab_->setWantsLayer(true);

    bgView_ = new ui::View;
    makeLayer(bgView_, ui::Color::white(), 20);
    mineLanguageLab_ = makeRowLabel(QStringLiteral("我方语言"));
    otherLanguageLab_ = makeRowLabel(QStringLiteral("对方语言"));
    sourceBgView_ = makePopUpBackground();
    targetBgView_ = makePopUpBackground();
    otherSourceBgView_ = makePopUpBackground();
    otherTargetBgView_ = makePopUpBackground();
    changeImg_ = makeIcon(QStringLiteral("translate_change"), mineSwapIndex);
    otherChangeImg_ = makeIcon(QStringLiteral("translate_change"), otherSwapIndex);
    sourceBtn_ = makePopUp();
    targetBtn_ = makePopUp();
    otherSourceBtn_ = makePopUp();
    otherTargetBtn_ = makePopUp();
    down1Img_ = makeArrow();
    down2Img_ = makeArrow();
    otherDown1Img_ = makeArrow();
    otherDown2Img_ = makeArrow();

    startBtn_ = new CustomButton;
    makeLayer(startBtn_, ui::Color::white(), 20);
    startBtn_->titleLab()->setStringValue(QStringLiteral("开始"));
    startBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    startBtn_->titleLab()->setTextColor(ui::Color::black());
    startBtn_->iconImg()->setHidden(true);
    startBtn_->tagIndex = startIndex;
    startBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(
        this, [this](ui::GestureRecognizer* recognizer) { didTapButton(recognizer); }));

    shareImg_ = makeIcon(QStringLiteral("translate_fx"), shareIndex);
    settingImg_ = makeIcon(QStringLiteral("translate_setting"), settingIndex);
    topImg_ = makeIcon(QStringLiteral("translate_up1"), topIndex);

    addSubview(timeLab_);
    addSubview(bgView_);
    for (ui::View* view : {static_cast<ui::View*>(mineLanguageLab_), static_cast<ui::View*>(otherLanguageLab_),
                           sourceBgView_, static_cast<ui::View*>(changeImg_), targetBgView_, otherSourceBgView_,
                           static_cast<ui::View*>(otherChangeImg_), otherTargetBgView_})
        bgView_->addSubview(view);
    const std::pair<ui::View*, std::pair<ui::PopUpButton*, ui::ImageView*>> popUps[] = {
        {sourceBgView_, {sourceBtn_, down1Img_}},
        {targetBgView_, {targetBtn_, down2Img_}},
        {otherSourceBgView_, {otherSourceBtn_, otherDown1Img_}},
        {otherTargetBgView_, {otherTargetBtn_, otherDown2Img_}},
    };
    for (const auto& [background, parts] : popUps) {
        background->addSubview(parts.first);
        background->addSubview(parts.second);
        ui::snp(parts.first).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        ui::snp(parts.second).makeConstraints([](ui::ConstraintMaker& make) {
            make.width().height().equalTo(13);
            make.right().equalToSuperview().offset(-5);
            make.centerY().equalToSuperview();
        });
    }
    addSubview(startBtn_);
    addSubview(shareImg_);
    addSubview(settingImg_);
    addSubview(topImg_);

    ui::snp(timeLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(120);
        make.left().equalTo(this).offset(10);
        make.centerY().equalTo(this);
    });
    ui::snp(bgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(480);
        make.height().equalTo(76);
        make.left().equalTo(ui::snp(timeLab_).right()).offset(10);
        make.centerY().equalTo(this);
    });
    ui::snp(mineLanguageLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(58);
        make.left().equalTo(bgView_).offset(10);
        make.centerY().equalTo(sourceBgView_);
    });
    ui::snp(otherLanguageLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(58);
        make.left().equalTo(bgView_).offset(10);
        make.centerY().equalTo(otherSourceBgView_);
    });
    ui::snp(sourceBgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(169);
        make.height().equalTo(30);
        make.left().equalTo(ui::snp(mineLanguageLab_).right()).offset(6);
        make.top().equalTo(bgView_).offset(5);
    });
    ui::snp(changeImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(26);
        make.height().equalTo(18);
        make.left().equalTo(ui::snp(sourceBgView_).right()).offset(10);
        make.centerY().equalTo(sourceBgView_);
    });
    // The fixed widths and gaps of a row end 22 points before the panel's
    // right edge: the row keeps them, so both rows stay aligned.
    ui::snp(targetBgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(169);
        make.height().equalTo(30);
        make.left().equalTo(ui::snp(changeImg_).right()).offset(10);
        make.centerY().equalTo(sourceBgView_);
    });
    ui::snp(otherSourceBgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.size().equalTo(sourceBgView_);
        make.left().equalTo(sourceBgView_);
        make.top().equalTo(ui::snp(sourceBgView_).bottom()).offset(6);
    });
    ui::snp(otherChangeImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(26);
        make.height().equalTo(18);
        make.centerX().equalTo(changeImg_);
        make.centerY().equalTo(otherSourceBgView_);
    });
    ui::snp(otherTargetBgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.size().equalTo(targetBgView_);
        make.left().equalTo(targetBgView_);
        make.centerY().equalTo(otherSourceBgView_);
    });
    ui::snp(startBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(64);
        make.height().equalTo(40);
        make.left().equalTo(ui::snp(bgView_).right()).offset(10);
        make.centerY().equalTo(this);
    });
    ui::View* previous = startBtn_;
    for (ui::ImageView* icon : {shareImg_, settingImg_, topImg_}) {
        ui::snp(icon).makeConstraints([this, previous](ui::ConstraintMaker& make) {
            make.width().height().equalTo(26);
            make.left().equalTo(ui::snp(previous).right()).offset(10);
            make.centerY().equalTo(this);
        });
        previous = icon;
    }
    ui::snp(topImg_).makeConstraints(
        [this](ui::ConstraintMaker& make) { make.right().lessThanOrEqualTo(this).offset(-10); });
}

void MeetingOptionView::setRunningLook(bool running) {
    startBtn_->layer()->setBackgroundColor(running ? runningColor() : ui::Color::white());
    startBtn_->titleLab()->setStringValue(running ? QStringLiteral("结束") : QStringLiteral("开始"));
    startBtn_->titleLab()->setTextColor(running ? ui::Color::white() : ui::Color::black());
    for (ui::PopUpButton* popUp : {sourceBtn_, targetBtn_, otherSourceBtn_, otherTargetBtn_})
        popUp->setEnabled(!running);
    changeImg_->setHidden(running);
    otherChangeImg_->setHidden(running);
}

void MeetingOptionView::didTap(ui::GestureRecognizer* recognizer) {
    ui::View* view = recognizer ? recognizer->view() : nullptr;
    if (!view)
        return;
    const int tag = view->tag();
    if (tag == topIndex) {
        isTop_ = !isTop_;
        topImg_->setImage(ui::Image::named(isTop_ ? QStringLiteral("translate_up") : QStringLiteral("translate_up1")));
        if (didChangeTop)
            didChangeTop(isTop_);
    }
    if (didSelectItem)
        didSelectItem(tag);
}

void MeetingOptionView::didTapButton(ui::GestureRecognizer* recognizer) {
    auto* button = customButtonOf(recognizer);
    if (button && didSelectItem)
        didSelectItem(button->tagIndex);
}
