#include "account/voice_setting_vc.h"

#include "account/settings_look.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/notification_center.h"

namespace {

SettingSelectBtnView* voiceTile(const QString& title, QObject* target, std::function<void()> action) {
    auto* tile = new SettingSelectBtnView;
    tile->titleLab()->setStringValue(title);
    tile->titleLab()->setTextColor(ui::Color::black());
    tile->iconImg()->setImage(ui::Image::named(QStringLiteral("settinggou")));
    tile->setWantsLayer(true);
    tile->layer()->setCornerRadius(10);
    tile->layer()->setBorderColor(kColorEEEEEE());
    tile->addGestureRecognizer(
        new ui::ClickGestureRecognizer(target, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
    return tile;
}

} // namespace

void VoiceSettingVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 600, 500))); }

void VoiceSettingVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());

    tip1Lab_ = settingsLook::label(QStringLiteral("输入设备"), ui::Font::systemFont(14), kColor333333());
    root->addSubview(tip1Lab_);
    ui::snp(tip1Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().equalToSuperview().offset(40);
    });

    systemBtn_ = voiceTile(QStringLiteral("系统声音"), this, [this] { didTap(); });
    systemBtn_->layer()->setBackgroundColor(settingsLook::hex(QStringLiteral("#F3FCF2")));
    systemBtn_->layer()->setBorderWidth(0);
    root->addSubview(systemBtn_);
    ui::snp(systemBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalTo(ui::snp(tip1Lab_).bottom()).offset(10);
        make.width().equalTo(130);
        make.height().equalTo(40);
    });

    micBtn_ = voiceTile(QStringLiteral("麦克风声音"), this, [this] { didTap1(); });
    micBtn_->iconImg()->setHidden(true);
    micBtn_->layer()->setBackgroundColor(ui::Color::clear());
    micBtn_->layer()->setBorderWidth(1);
    root->addSubview(micBtn_);
    ui::snp(micBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(systemBtn_).right()).offset(10);
        make.centerY().equalTo(systemBtn_);
        make.width().equalTo(130);
        make.height().equalTo(40);
    });

    setSelectIndex(VtGlobalOptionManager::shared().isMicRelay() ? 1 : 0);
    ui::NotificationCenter::defaultCenter().addObserver(this, VtGlobalOptionManager::changTranslateSettingMic, nullptr,
                                                        [this](const ui::Notification&) { toChangeMic(); });
}

void VoiceSettingVC::setSelectIndex(int index) {
    selectIndex_ = index;
    if (!systemBtn_)
        return; // styled when the view loads
    const auto style = [](SettingSelectBtnView* tile, bool chosen) {
        tile->layer()->setBackgroundColor(chosen ? settingsLook::hex(QStringLiteral("#F3FCF2")) : ui::Color::clear());
        tile->titleLab()->setTextColor(chosen ? settingsLook::hex(QStringLiteral("#77B971")) : ui::Color::black());
        tile->iconImg()->setHidden(!chosen);
        tile->layer()->setBorderWidth(chosen ? 0 : 1);
    };
    style(systemBtn_, index == 0);
    style(micBtn_, index == 1);
}

void VoiceSettingVC::choose(int index) {
    auto& options = VtGlobalOptionManager::shared();
    if (options.isTranslate)
        return;
    setSelectIndex(index);
    options.setIsMicRelay(index == 1);
}

void VoiceSettingVC::didTap() { choose(0); }

void VoiceSettingVC::didTap1() { choose(1); }

void VoiceSettingVC::toChangeMic() { setSelectIndex(VtGlobalOptionManager::shared().isMicRelay() ? 1 : 0); }
