#include "screen/snip_manager.h"

#include "api/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "common/print_log.h"

SnipManager& SnipManager::shared() {
    static SnipManager instance;
    return instance;
}

void SnipManager::start() {
    if (selecting_ || !Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>())) return;
    // The selection windows come with screen translation.
    printLog({"region selection is not available yet"});
}
