#pragma once

#include "common/qstring_json.h"

#include <QString>
#include <nlohmann/json.hpp>

// The interview's choices besides the languages and the audio source, stored
// whole under "aiInterviewSetModel". A stored value missing a member does not
// read back (every member is required there).
struct AIInterviewModel {
    QString positioname;         // sent as the answer request's role
    int modelType = 0;           // 0: recognise and translate; 1: recognise only
    int antoAnswerType = 0;      // 0: automatic answers; 1: answers on demand
    int generateAnswerType = 0;  // sent plus one as the answer request's type

    // From a JSON object with the same member names; a missing text reads as
    // "", a missing number as 0.
    static AIInterviewModel fromJson(const nlohmann::json& object);
    // The model of a first interview, built from the literal defaults.
    static AIInterviewModel defaultModel();

    bool operator==(const AIInterviewModel&) const = default;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AIInterviewModel, positioname, modelType, antoAnswerType, generateAnswerType)
