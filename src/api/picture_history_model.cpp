#include "api/picture_history_model.h"

#include "common/json_helpers.h"
#include "store/defaults.h"

prefs::ListOwner pictureHistoryListOwner() {
    return {"imageHistorys", true, [](std::string_view text) {
                if (jsonNestingDepth(text) > kMaxJsonDepth)
                    return false;
                const nlohmann::json element = parseJson(text, false);
                if (!element.is_object())
                    return false;
                try {
                    (void)element.get<PictureHistoryModel>();
                    return true;
                } catch (const nlohmann::json::exception&) {
                    return false;
                }
            }};
}
