#pragma once

#include "common/stored_model_json.h"

#include <QString>

// The user's last document translation.
struct DocumentTranslationModel {
    double timeStr = 0; // seconds since 1970 at upload
    QString title;
    QString time;       // "yyyy-MM-dd HH:mm:ss"
    QString fileName;
    int index = 0;
    QString form;       // source language name
    QString to;         // target language name
    QString status = QStringLiteral("0");
    QString orginPath;  // the server's reference to the uploaded document
    QString translatePath;

    bool operator==(const DocumentTranslationModel&) const = default;
};

TOLKARO_DEFINE_STORED_MODEL(DocumentTranslationModel, timeStr, title, time, fileName, index, form, to, status,
                                   orginPath, translatePath)
