#include "screen/screen_translate_vc.h"
#include "shell/key_labels.h"

#include "store/defaults.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/color.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/notification_center.h"
#include "screen/screen_tool.h"
#include "screen/snip_manager.h"
#include "shell/mouse_tracker.h"

namespace {

ui::Color green() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }

ui::View* whitePill() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(ui::Color::white());
    view->layer()->setCornerRadius(20);
    return view;
}

ui::PopUpButton* languagePopUp() {
    auto* button = new ui::PopUpButton;
    button->setFont(ui::Font::systemFont(14));
    button->setContentTintColor(ui::Color::black());
    button->setAlignment(ui::TextAlignment::center);
    button->setBezelStyle(ui::BezelStyle::regularSquare);
    button->setButtonType(ui::ButtonType::momentaryPushIn);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

ui::ImageView* imageNamed(const QString& name) {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(name));
    image->setImageScaling(ui::ImageScaling::axesIndependently);
    return image;
}

ui::TextField* plainLabel(const QString& text, double size, const ui::Color& colour) {
    auto* label = ui::TextField::wrappingLabelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(colour);
    return label;
}

}  // namespace

ScreenTranslateVC::ScreenTranslateVC() = default;

ScreenTranslateVC::~ScreenTranslateVC() {
    // Panels off screen have no superview to take them along.
    if (useView_ && !useView_->parentWidget()) delete useView_.data();
    if (settingView_ && !settingView_->parentWidget()) delete settingView_.data();
}

QString ScreenTranslateVC::hotKeyTip() {
    const std::optional<KeyCombo> live = screenTranslateHotKeyCombo();
    return QStringLiteral("翻译前请先设置好屏幕翻译区域，设置快捷键为:") + hotKeyLabel(regionHotKeyCombo()) +
           QStringLiteral("\n\n实时翻译选中区域快捷键为: ") + (live ? hotKeyLabel(*live) : QStringLiteral("无"));
}

int ScreenTranslateVC::mode() const { return segmentView_ ? segmentView_->selectedIndex() : 1; }

ScreenTranslateUsrView* ScreenTranslateVC::useView() {
    if (!useView_) useView_ = new ScreenTranslateUsrView(ui::Rect());
    return useView_;
}

ScreenTranslateSettingView* ScreenTranslateVC::settingView() {
    if (!settingView_) settingView_ = new ScreenTranslateSettingView(ui::Rect());
    return settingView_;
}

void ScreenTranslateVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 800, 350))); }

void ScreenTranslateVC::addTap(ui::View* view, void (ScreenTranslateVC::*action)()) {
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this, action](ui::GestureRecognizer*) { (this->*action)(); }));
}

void ScreenTranslateVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Reading the screen needs no permission on X11: nothing to ask here.
    ui::View* page = view();

    startBtn_ = new CustomButton;
    startBtn_->setWantsLayer(true);
    startBtn_->layer()->setBackgroundColor(ui::Color::rgb(1, 1, 1, 1));
    startBtn_->layer()->setCornerRadius(20);
    startBtn_->titleLab()->setStringValue(QStringLiteral("设置选区"));
    startBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    startBtn_->iconImg()->setHidden(true);

    segmentView_ = new CustomSegmentedView({QStringLiteral("标准模式"), QStringLiteral("VIP模式")});
    segmentView_->setSelectedIndex(1);
    QPointer<ScreenTranslateVC> self(this);
    segmentView_->onValueChanged = [self](int index) {
        if (self) self->modeChanged(index);
    };

    bgView_ = whitePill();
    bg1View_ = whitePill();
    bg2View_ = whitePill();
    sourceBtn_ = languagePopUp();
    targetBtn_ = languagePopUp();
    changeImg_ = imageNamed(QStringLiteral("translate_change"));
    downImg_ = imageNamed(QStringLiteral("down"));
    down1Img_ = imageNamed(QStringLiteral("down"));
    for (ui::ImageView* chevron : {downImg_, down1Img_}) {
        chevron->setWantsLayer(true);
        chevron->layer()->setBackgroundColor(ui::Color::white());
    }
    lookImg_ = imageNamed(QStringLiteral("translate_look"));
    settingImg_ = imageNamed(QStringLiteral("translate_setting"));

    tipLab_ = plainLabel(hotKeyTip(), 20, ui::Color::white());
    tipLab_->setMaximumNumberOfLines(0);
    tip1Lab_ = plainLabel(QStringLiteral("温馨提示:截图大小限制在5M以内，截图区域大小最大为4000*4000"), 12, ui::Color::red());
    tip1Lab_->setHidden(true);
    tipHoverLab_ = plainLabel(QString(), 14, green());
    tipHoverLab_->setAlignment(ui::TextAlignment::center);
    tipHoverLab_->setHidden(true);
    currentChannelView_ = new CurrentChannelView;

    page->addSubview(startBtn_);
    page->addSubview(segmentView_);
    page->addSubview(bgView_);
    bgView_->addSubview(bg1View_);
    bgView_->addSubview(bg2View_);
    bg1View_->addSubview(sourceBtn_);
    bgView_->addSubview(changeImg_);
    bg2View_->addSubview(targetBtn_);
    bgView_->addSubview(downImg_);
    bgView_->addSubview(down1Img_);
    page->addSubview(lookImg_);
    page->addSubview(settingImg_);
    page->addSubview(tipLab_);
    page->addSubview(tip1Lab_);
    page->addSubview(tipHoverLab_);
    page->addSubview(currentChannelView_);

    onHover(*lookImg_, {}, [self](MouseMoveEvent event) {
        if (self) self->showHoverHelp(self->lookImg_, QStringLiteral("操作说明"), event == MouseMoveEvent::entered);
    });
    onHover(*settingImg_, {}, [self](MouseMoveEvent event) {
        if (self)
            self->showHoverHelp(self->settingImg_, QStringLiteral("快捷键设置"), event == MouseMoveEvent::entered);
    });

    ui::snp(startBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(88);
        make.height().equalTo(40);
        make.left().equalToSuperview().offset(40);
        make.top().equalToSuperview().offset(15);
    });
    ui::snp(segmentView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(CustomSegmentedView::kTotalWidth);
        make.height().equalTo(40);
        make.left().equalTo(ui::snp(startBtn_).right()).offset(80);
        make.centerY().equalTo(startBtn_);
    });
    ui::snp(bgView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(291);
        make.height().equalTo(40);
        make.left().equalTo(ui::snp(segmentView_).left());
        make.top().equalTo(ui::snp(segmentView_).bottom()).offset(10);
    });
    ui::snp(bg1View_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(130);
        make.height().equalTo(40);
        make.left().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    ui::snp(bg2View_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(130);
        make.height().equalTo(40);
        make.right().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    ui::snp(sourceBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(130);
        make.height().equalTo(42);
        make.left().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    ui::snp(changeImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(26);
        make.height().equalTo(18);
        make.left().equalTo(ui::snp(sourceBtn_).right()).offset(10);
        make.centerY().equalToSuperview();
    });
    ui::snp(targetBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(130);
        make.height().equalTo(40);
        make.right().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    ui::snp(downImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(20);
        make.height().equalTo(15);
        make.right().equalTo(ui::snp(bg1View_).right());
        make.centerY().equalToSuperview();
    });
    ui::snp(down1Img_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(20);
        make.height().equalTo(15);
        make.right().equalToSuperview();
        make.centerY().equalToSuperview();
    });
    ui::snp(lookImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(30);
        make.left().equalTo(ui::snp(bgView_).right()).offset(80);
        make.centerY().equalTo(segmentView_);
    });
    ui::snp(settingImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(30);
        make.left().equalTo(ui::snp(lookImg_).right()).offset(10);
        make.centerY().equalTo(segmentView_);
    });
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(10);
    });
    ui::snp(tip1Lab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(tipLab_).left());
        make.top().equalTo(ui::snp(tipLab_).bottom()).offset(20);
    });
    ui::snp(currentChannelView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(30);
        make.right().equalToSuperview().offset(-15);
        make.bottom().equalToSuperview().offset(-10);
    });

    addTap(startBtn_, &ScreenTranslateVC::didTap);
    addTap(changeImg_, &ScreenTranslateVC::didTap1);
    addTap(lookImg_, &ScreenTranslateVC::lookTap);
    addTap(settingImg_, &ScreenTranslateVC::settingTap);
    sourceBtn_->action = [self](ui::PopUpButton*) {
        if (self) self->toSelct();
    };
    targetBtn_->action = [self](ui::PopUpButton*) {
        if (self) self->toSelct1();
    };

    setLanguagesForMode();
    reloadSourceLanguages();
    reloadTargetLanguages();

    ui::NotificationCenter::defaultCenter().addObserver(this, ScreenTranslateSettingView::changedNotification, nullptr,
                                                        [self](const ui::Notification&) {
                                                            if (self) self->toSetTip();
                                                        });
}

void ScreenTranslateVC::viewWillAppear() {
    ui::ViewController::viewWillAppear();
    toSetTip();
}

void ScreenTranslateVC::toSetTip() {
    if (!tipLab_) return;
    tipLab_->setStringValue(hotKeyTip());
}

void ScreenTranslateVC::modeChanged(int index) {
    tip1Lab_->setHidden(index != 0);
    ScreenTool::shared().modeType = index;
    setLanguagesForMode();
    reloadSourceLanguages();
    reloadTargetLanguages();
}

void ScreenTranslateVC::showHoverHelp(ui::View* icon, const QString& text, bool entered) {
    if (!entered) {
        tipHoverLab_->setHidden(true);
        return;
    }
    tipHoverLab_->setStringValue(text);
    tipHoverLab_->setHidden(false);
    ui::snp(tipHoverLab_).remakeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalTo(icon);
        make.bottom().equalTo(ui::snp(icon).top()).offset(-2);
    });
}

void ScreenTranslateVC::didTap() { SnipManager::shared().start(); }

void ScreenTranslateVC::lookTap() { useView()->showIn(view()); }

void ScreenTranslateVC::settingTap() {
    settingView()->showIn(view());
    settingView()->reloadHotKey();
}
