#include "meeting/meeting_setting_view_model.h"

#include "api/preference_keys.h"

#include <algorithm>

std::optional<int> meetingFontSizeFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // toLongLong accepts a sign but also blanks inside and "0x" only with base
    // 0; base 10 leaves digits and one leading sign. Overflow fails.
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!sign && !(c >= u'0' && c <= u'9'))
            return std::nullopt;
    }
    return static_cast<int>(std::clamp<qlonglong>(value, 10, 48));
}

MeetingPartySettings& partySettings(MeetingSettingsModel& model, MeetingSide side) {
    return side == MeetingSide::mine ? model.mine : model.other;
}

const MeetingPartySettings& partySettings(const MeetingSettingsModel& model, MeetingSide side) {
    return side == MeetingSide::mine ? model.mine : model.other;
}

MeetingSettingsModel MeetingSettingViewModel::loadSettings() { return loadMeetingSettings(Defaults::shared()); }

void MeetingSettingViewModel::save(const MeetingSettingsModel& model) {
    Defaults::shared().set(DefaultsKeys::meetingSettings(), model);
    if (onSettingsChanged)
        onSettingsChanged(model);
}

void MeetingSettingViewModel::updateSpeakerName(const QString& name, MeetingSide side) {
    MeetingSettingsModel model = loadSettings();
    partySettings(model, side).speakerName = name.trimmed();
    save(model);
}

void MeetingSettingViewModel::updateFontSize(const QString& text, MeetingSide side) {
    const auto size = meetingFontSizeFromText(text);
    if (!size)
        return;
    MeetingSettingsModel model = loadSettings();
    partySettings(model, side).fontSize = *size;
    save(model);
}
