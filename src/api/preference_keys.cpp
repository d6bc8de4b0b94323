#include "api/preference_keys.h"

MeetingSettingsModel loadMeetingSettings(Defaults& defaults) {
    const auto key = DefaultsKeys::meetingSettings();
    const MeetingSettingsModel stored = defaults.get(key);
    MeetingSettingsModel normalized = stored.normalized();
    if (normalized.backgroundColor != stored.backgroundColor)
        defaults.set(key, normalized);
    return normalized;
}
