#include "api/meeting_settings_model.h"

namespace {

int rawValue(const nlohmann::json& j, int last, const char* type) {
    const int value = j.get<int>();
    if (!j.is_number_integer() || value < 0 || value > last)
        throw nlohmann::json::type_error::create(302, std::string("not a ") + type + ": " + j.dump(), &j);
    return value;
}

} // namespace

void to_json(nlohmann::json& j, MeetingSubtitleDisplayMode mode) { j = static_cast<int>(mode); }

void from_json(const nlohmann::json& j, MeetingSubtitleDisplayMode& mode) {
    mode = static_cast<MeetingSubtitleDisplayMode>(rawValue(j, 2, "MeetingSubtitleDisplayMode"));
}

void to_json(nlohmann::json& j, MeetingSubtitleLayout layout) { j = static_cast<int>(layout); }

void from_json(const nlohmann::json& j, MeetingSubtitleLayout& layout) {
    layout = static_cast<MeetingSubtitleLayout>(rawValue(j, 1, "MeetingSubtitleLayout"));
}

MeetingSettingsModel MeetingSettingsModel::normalized() const {
    MeetingSettingsModel copy = *this;
    if (backgroundColor.compare(QLatin1String("#4A4A4A"), Qt::CaseInsensitive) == 0)
        copy.backgroundColor = QStringLiteral("#1D1E1F");
    return copy;
}
