#include "account/setting_main_vc.h"

#include "api/vt_global_option_manager.h"

void SettingMainVC::install() {
    VtGlobalOptionManager::shared().setSettingPageFactory([] { return new SettingMainVC; });
}
