#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

#include "history/current_date_time_string.h"

// A recorded session as the live pages hold it and the history views show it,
// kept in a per-user list in the preferences. The JSON keys equal the field
// names. Decoding is strict: every key must be present with a value of its
// field's type, except `segId`, which may be missing or null.

// A comment attached to a line.
struct TranslationHistoryDetailsCommnetModel {
    QString commentText;
    QString timeText;
    int index = 0;

    bool operator==(const TranslationHistoryDetailsCommnetModel&) const = default;
};

// One subtitle line. A default-made line carries the values the writers
// start from; decoding never applies them.
struct VtTranslationHistoryDetailsModel {
    QString time = currentDateTimeString();
    double timeStr = 0;
    QString sourceText;
    QString resultText;
    QString sourceColor = QStringLiteral("#f9f9f9");
    QString resultColor = QStringLiteral("#f9f9f9");
    QString imgage;
    QString imgage1;
    int font = 14;
    bool isPIP = false;
    bool isComment = false;
    std::vector<TranslationHistoryDetailsCommnetModel> commentList;
    std::optional<int> segId;
    int index = 0;
    int surperIndex = 0;
    bool isCollect = false;
    bool isMine = true;
    bool isOne = true;

    bool operator==(const VtTranslationHistoryDetailsModel&) const = default;
};

// One recorded session with its lines in display order.
struct VtHistoryListModel {
    double timeStr = 0;
    QString title;
    QString time;
    QString fileName;
    int index = 0;
    int type = 0;
    std::vector<VtTranslationHistoryDetailsModel> models;

    bool operator==(const VtHistoryListModel&) const = default;
};

// Coding; a decoding failure throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const TranslationHistoryDetailsCommnetModel& model);
void from_json(const nlohmann::json& json, TranslationHistoryDetailsCommnetModel& model);
void to_json(nlohmann::json& json, const VtTranslationHistoryDetailsModel& model);
void from_json(const nlohmann::json& json, VtTranslationHistoryDetailsModel& model);
void to_json(nlohmann::json& json, const VtHistoryListModel& model);
void from_json(const nlohmann::json& json, VtHistoryListModel& model);
