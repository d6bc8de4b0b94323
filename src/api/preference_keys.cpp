#include "api/preference_keys.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/translate_setting_model.h"

MeetingSettingsModel loadMeetingSettings(Defaults& defaults) {
    const auto key = DefaultsKeys::meetingSettings();
    const MeetingSettingsModel stored = defaults.get(key);
    MeetingSettingsModel normalized = stored.normalized();
    if (normalized.backgroundColor != stored.backgroundColor)
        defaults.set(key, normalized);
    return normalized;
}

// The per-user keys of the api models that the store declares: defined here,
// where the models are complete, so that the store knows none of them.
Defaults::OptionalKey<TranslateSettingModel> Defaults::translateSettingKey() {
    return {shared().perUserKeyName(QStringLiteral("translateSetting"))};
}

Defaults::Key<std::vector<PictureHistoryModel>> Defaults::imageHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("imageHistorys")), {}};
}

Defaults::OptionalKey<DocumentTranslationModel> Defaults::docmentHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("docmentHistorys"))};
}
