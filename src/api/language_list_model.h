#pragma once

#include "common/stored_model_json.h"

#include <QString>

// One selectable language of a feature's language list.
struct LanguageListModel {
    QString firstLetters;
    QString name;           // shown in the language pop-ups
    QString originalKey;    // speech recognition / synthesis locale
    QString translationKey; // translation source or target code

    // Reads one element of a language-list reply; missing members give "".
    static LanguageListModel fromJson(const nlohmann::json& element);

    bool operator==(const LanguageListModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(LanguageListModel, firstLetters, name, originalKey, translationKey)
