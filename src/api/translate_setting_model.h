#pragma once

#include "common/stored_model_json.h"

#include <QString>

// The subtitle settings of the floating subtitle window, one record per user.
struct TranslateSettingModel {
    bool isMicRelay = false;
    int fontSize = 12;
    int isShowBilingual = 2; // 0 translation only, 1 original only, 2 both
    QString backgroundColor = QStringLiteral("#1D1E1F");
    QString originalTextColor = QStringLiteral("#DEDEDE");
    QString translationTextColor = QStringLiteral("#DEDEDE");
    int subtitleLines = 1;

    bool operator==(const TranslateSettingModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(TranslateSettingModel, isMicRelay, fontSize, isShowBilingual, backgroundColor,
                                   originalTextColor, translationTextColor, subtitleLines)
