#pragma once

#include "common/stored_model_json.h"

#include <QString>

// Which texts a meeting party's subtitle rows show.
enum class MeetingSubtitleDisplayMode : int { translationOnly = 0, sourceOnly = 1, bilingual = 2 };
// How the meeting window places the two parties' subtitle lists.
enum class MeetingSubtitleLayout : int { horizontal = 0, vertical = 1 };

// Stored as their raw numbers; decoding any other number fails.
void to_json(nlohmann::json& j, MeetingSubtitleDisplayMode mode);
void from_json(const nlohmann::json& j, MeetingSubtitleDisplayMode& mode);
void to_json(nlohmann::json& j, MeetingSubtitleLayout layout);
void from_json(const nlohmann::json& j, MeetingSubtitleLayout& layout);

// The subtitle look of one meeting party.
struct MeetingPartySettings {
    QString speakerName;
    int fontSize = 16;
    MeetingSubtitleDisplayMode displayMode = MeetingSubtitleDisplayMode::bilingual;
    QString originalTextColor = QStringLiteral("#DEDEDE");
    QString translationTextColor = QStringLiteral("#77B971");

    bool operator==(const MeetingPartySettings&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(MeetingPartySettings, speakerName, fontSize, displayMode, originalTextColor,
                                   translationTextColor)

// The meeting window's subtitle settings. A default-made value is the stored
// default of "meetingSettings".
struct MeetingSettingsModel {
    MeetingSubtitleLayout layout = MeetingSubtitleLayout::horizontal;
    QString backgroundColor = QStringLiteral("#1D1E1F");
    MeetingPartySettings mine;
    MeetingPartySettings other;

    // Earlier versions used "#4A4A4A" (any letter case) as the background; it
    // becomes "#1D1E1F". Everything else is returned unchanged.
    MeetingSettingsModel normalized() const;

    bool operator==(const MeetingSettingsModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(MeetingSettingsModel, layout, backgroundColor, mine, other)
