#include "screen/screen_translate_setting_view.h"

#include "store/defaults.h"
#include "common/print_log.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/color.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "shell/app_delegate.h"
#include "shell/key_labels.h"

namespace {

const QString kKeyOne = QStringLiteral("screen_key_one");
const QString kKeyTwo = QStringLiteral("screen_key_two");
const QString kDefaultModifier = QStringLiteral("command");
const QString kDefaultLetter = QStringLiteral("T");

ui::Color grey(int value) { return ui::Color::rgb(value / 255.0, value / 255.0, value / 255.0); }

ui::TextField* label(const QString& text, double size) {
    auto* field = ui::TextField::labelWithString(text);
    field->setEditable(false);
    field->setBordered(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setDrawsBackground(false);
    field->setFont(ui::Font::systemFont(size));
    field->setTextColor(grey(0x33));
    return field;
}

ui::PopUpButton* popUp() {
    auto* button = new ui::PopUpButton;
    button->setFont(ui::Font::systemFont(15));
    button->setAlignment(ui::TextAlignment::center);
    button->setContentTintColor(ui::Color::black());
    button->setBezelStyle(ui::BezelStyle::regularSquare);
    button->setButtonType(ui::ButtonType::momentaryPushIn);
    return button;
}

ui::ImageView* arrow() {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(QStringLiteral("down")));
    image->setWantsLayer(true);
    image->layer()->setBackgroundColor(ui::Color::white());
    return image;
}

void selectStored(ui::PopUpButton* button, const QStringList& items, const QString& stored, const QString& fallback) {
    button->removeAllItems();
    button->addItemsWithTitles(items);
    if (button->selectItemWithTitle(stored)) return;
    if (button->selectItemWithTitle(fallback)) return;
    if (button->numberOfItems() > 0) button->selectItemAtIndex(0);
}

}  // namespace

const QString ScreenTranslateSettingView::changedNotification = QStringLiteral("changScreenTranslateSetting");
const QString ScreenTranslateSettingView::failedText = QStringLiteral("设置失败，该快捷键已被其他程序占用");

ScreenTranslateSettingView::ScreenTranslateSettingView(const ui::Rect& frame)
    : TipPopupView(Card{450, 200, ui::Color::white(), true, false}) {
    setFrame(frame);
    sharedView()->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.7));
    sharedView()->layer()->setCornerRadius(10);
    bgView()->layer()->setCornerRadius(15);

    // The chooser shows the key labels; the stored names stay as they were.
    for (const QString& name : hotKeyModifierNames()) arr_.append(hotKeyModifierLabel(name));
    for (char c = 'A'; c <= 'Z'; ++c) arr1_.append(QString(QLatin1Char(c)));

    closeImg_ = new ui::ImageView;
    closeImg_->setImage(ui::Image::named(QStringLiteral("close")));
    tip1Lab_ = label(QStringLiteral("快捷键设置"), 15);
    tip1Lab_->setAlignment(ui::TextAlignment::center);
    tip1Lab_->setMaximumNumberOfLines(0);
    tipLab_ = label(QStringLiteral("选中区域快捷键"), 15);
    leftBtn_ = popUp();
    down1Img_ = arrow();
    tip2Lab_ = label(QStringLiteral("+"), 30);
    rightBtn_ = popUp();
    down2Img_ = arrow();

    savetBtn_ = new CustomButton;
    savetBtn_->setWantsLayer(true);
    savetBtn_->layer()->setBackgroundColor(ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0));
    savetBtn_->layer()->setCornerRadius(15);
    savetBtn_->titleLab()->setStringValue(QStringLiteral("保存修改"));
    savetBtn_->titleLab()->setFont(ui::Font::systemFont(12));
    savetBtn_->titleLab()->setTextColor(ui::Color::white());
    savetBtn_->iconImg()->setHidden(true);

    morenwBtn_ = new CustomButton;
    morenwBtn_->setWantsLayer(true);
    morenwBtn_->layer()->setCornerRadius(15);
    morenwBtn_->layer()->setBorderWidth(1);
    morenwBtn_->layer()->setBorderColor(ui::Color::black().withAlphaComponent(0.1));
    morenwBtn_->titleLab()->setStringValue(QStringLiteral("恢复默认"));
    morenwBtn_->titleLab()->setFont(ui::Font::systemFont(12));
    morenwBtn_->titleLab()->setTextColor(grey(0x66));
    morenwBtn_->iconImg()->setHidden(true);

    ui::View* panel = bgView();
    for (ui::View* view : std::initializer_list<ui::View*>{closeImg_, tip1Lab_, tipLab_, leftBtn_, down1Img_, tip2Lab_,
                                                           rightBtn_, down2Img_, savetBtn_, morenwBtn_})
        panel->addSubview(view);

    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.top().equalToSuperview().offset(10);
        make.right().equalToSuperview().offset(-10);
    });
    ui::snp(tip1Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.centerY().equalToSuperview().offset(-10);
    });
    ui::snp(leftBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(100);
        make.height().equalTo(35);
        make.left().equalTo(ui::snp(tipLab_).right()).offset(30);
        make.centerY().equalTo(tipLab_);
    });
    ui::snp(down1Img_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalTo(ui::snp(leftBtn_).right());
        make.centerY().equalTo(leftBtn_);
    });
    ui::snp(tip2Lab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(leftBtn_).right()).offset(20);
        make.centerY().equalTo(tipLab_);
    });
    ui::snp(rightBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(90);
        make.height().equalTo(35);
        make.left().equalTo(ui::snp(tip2Lab_).right()).offset(20);
        make.centerY().equalTo(tipLab_);
    });
    ui::snp(down2Img_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalTo(ui::snp(rightBtn_).right());
        make.centerY().equalTo(rightBtn_);
    });
    ui::snp(savetBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(120);
        make.height().equalTo(30);
        make.right().equalToSuperview().offset(-20);
        make.bottom().equalToSuperview().offset(-20);
    });
    ui::snp(morenwBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(100);
        make.height().equalTo(30);
        make.right().equalTo(ui::snp(savetBtn_).left()).offset(-20);
        make.centerY().equalTo(savetBtn_);
    });

    attachTap(closeImg_, &TipPopupView::didTap1);
    savetBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { saveTap(); }));
    morenwBtn_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { look1Tap(); }));
}

CustomTipView* ScreenTranslateSettingView::errorView() {
    if (!errorView_) {
        errorView_ = new CustomTipView;
    }
    return errorView_;
}

ScreenTranslateSettingView::~ScreenTranslateSettingView() {
    // Kept while off screen; on screen it goes with its superview, this sheet.
    if (errorView_ && !errorView_->parentWidget()) delete errorView_.data();
}

void ScreenTranslateSettingView::didTap1() { removeFromSuperview(); }

void ScreenTranslateSettingView::reloadHotKey() {
    ui::MainQueue::asyncAfter(this, 0.25, [this] { fillPopUps(); });
}

void ScreenTranslateSettingView::fillPopUps() {
    Defaults& defaults = Defaults::shared();
    selectStored(leftBtn_, arr_, hotKeyModifierLabel(defaults.string(kKeyOne).value_or(kDefaultModifier)),
                 hotKeyModifierLabel(kDefaultModifier));
    selectStored(rightBtn_, arr1_, defaults.string(kKeyTwo).value_or(kDefaultLetter), kDefaultLetter);
}

void ScreenTranslateSettingView::saveTap() {
    const auto modifier = leftBtn_->titleOfSelectedItem();
    const auto letter = rightBtn_->titleOfSelectedItem();
    // Until the pop-ups are filled there is nothing to save.
    if (!modifier || !letter || modifier->isEmpty() || letter->isEmpty()) return;
    printLog({*modifier, *letter});
    Defaults::shared().setValue(kKeyOne, hotKeyModifierName(*modifier));
    Defaults::shared().setValue(kKeyTwo, *letter);
    applyHotKey();
}

void ScreenTranslateSettingView::look1Tap() {
    if (leftBtn_->numberOfItems() == 0) return;  // before the pop-ups are filled
    Defaults::shared().setValue(kKeyOne, kDefaultModifier);
    Defaults::shared().setValue(kKeyTwo, kDefaultLetter);
    AppDelegate* delegate = AppDelegate::current();
    if (!delegate) return;
    const bool grabbed = delegate->registerScreenTranslateHotKey();
    ui::NotificationCenter::defaultCenter().post(changedNotification);
    reloadHotKey();
    showToast(grabbed);
}

void ScreenTranslateSettingView::applyHotKey() {
    AppDelegate* delegate = AppDelegate::current();
    if (!delegate) return;
    const bool grabbed = delegate->registerScreenTranslateHotKey();
    ui::NotificationCenter::defaultCenter().post(changedNotification);
    showToast(grabbed);
}

void ScreenTranslateSettingView::showToast(bool grabbed) {
    CustomTipView* toast = errorView();
    // The key is stored either way; the user hears whether it works now.
    toast->tipLab()->setStringValue(grabbed ? QStringLiteral("设置成功") : failedText);
    toast->removeFromSuperview();
    toast->showIn(this);
    toast->show();
    const int showing = ++toastShowing_;
    // A later confirmation starts its own 1.5 s; this one removes only itself.
    ui::MainQueue::asyncAfter(this, 1.5, [this, showing] {
        if (showing == toastShowing_) errorView()->removeFromSuperview();
    });
}
