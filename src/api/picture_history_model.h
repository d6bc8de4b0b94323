#pragma once

#include "common/stored_model_json.h"

#include <QString>

// One picture translation in the per-user picture history.
struct PictureHistoryModel {
    double timeStr = 0;  // seconds since 1970 at saving
    QString title;       // timeStr as decimal text
    QString time;        // "yyyy-MM-dd HH:mm:ss"
    QString oldImgage;   // original picture, Base64
    QString newImgage;   // translated picture, Base64
    QString sourceText;
    QString resultText;
    QString form;        // source language name
    QString to;          // target language name

    bool operator==(const PictureHistoryModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(PictureHistoryModel, timeStr, title, time, oldImgage, newImgage, sourceText,
                                   resultText, form, to)

namespace prefs {
struct ListOwner;
}
// The picture histories' owner ("imageHistorys" followed by a user's id), for
// a store made again from a damaged file: a text is one of their elements
// where it decodes as a picture translation.
prefs::ListOwner pictureHistoryListOwner();
