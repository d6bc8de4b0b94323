#include "screen/screen_tanslate_tool.h"

#include "api/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/print_log.h"

ScreenTanslateTool& ScreenTanslateTool::shared() {
    static ScreenTanslateTool instance;
    return instance;
}

void ScreenTanslateTool::start() {
    if (!Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>())) return;
    // Capture and translation of the region come with screen translation.
    printLog({"screen translation is not available yet"});
}
