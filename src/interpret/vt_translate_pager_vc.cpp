#include "interpret/vt_translate_pager_vc.h"

#include "platform/appkit/notification_center.h"

VtTranslatePagerVC::VtTranslatePagerVC() {
    auto& center = ui::NotificationCenter::defaultCenter();
    center.addObserver(this, VtGlobalOptionManager::changTranslateSetting, nullptr,
                       [this](const ui::Notification&) { ++m_settingChanges; });
    center.addObserver(this, VtGlobalOptionManager::changTranslateSettingMic, nullptr,
                       [this](const ui::Notification&) { ++m_micChanges; });
}

VtTranslatePagerVC::~VtTranslatePagerVC() = default;

void VtTranslatePagerVC::teardown() { ui::NotificationCenter::defaultCenter().removeObserver(this); }

void VtTranslatePagerVC::install() {
    VtGlobalOptionManager::shared().setTranslatePageFactory([] { return new VtTranslatePagerVC; });
}
