#pragma once

#include "api/meeting_settings_model.h"
#include "voice/meeting_side.h"

#include <QString>

#include <functional>
#include <optional>

// A font size typed by the user: trimmed, a base-10 integer with an optional
// sign, clamped to 10...48; nothing for empty text, any other character or
// an overflow.
std::optional<int> meetingFontSizeFromText(const QString& text);

// The party settings of one side of a meeting.
MeetingPartySettings& partySettings(MeetingSettingsModel& model, MeetingSide side);
const MeetingPartySettings& partySettings(const MeetingSettingsModel& model, MeetingSide side);

// The store of the meeting subtitle look ("meetingSettings") as the settings
// window reads and changes it. It keeps no copy: every operation reads the
// preference afresh. Main thread only.
class MeetingSettingViewModel {
public:
    // Called by save() with the value just stored.
    std::function<void(const MeetingSettingsModel&)> onSettingsChanged;

    // The stored look (defaults when absent), with an old dark background
    // migrated and written back once.
    MeetingSettingsModel loadSettings();
    void save(const MeetingSettingsModel& model);
    // The name trimmed of blanks and line breaks; empty is allowed.
    void updateSpeakerName(const QString& name, MeetingSide side);
    // Text that is not a whole number changes nothing and calls no closure.
    void updateFontSize(const QString& text, MeetingSide side);
};
