/*
 * Builds made-up history in memory from a running number; nothing is stored until the caller saves
 * it, as storeSignedInHistory does.
 */
#pragma once

// Saved sessions of ordinary sentences, for the benchmarks that measure what
// a long history costs.

#include "history/vt_history_list_model.h"

#include <QString>

inline VtTranslationHistoryDetailsModel savedSentence(int i) {
    VtTranslationHistoryDetailsModel model;
    model.index = i;
    // One second apart: sentence 5 gets 1765533605, so order by time matches order by index.
    model.timeStr = 1765533600.0 + i;
    model.sourceText = QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i);
    model.resultText = QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i);
    return model;
}

inline VtHistoryListModel savedSession(const QString& fileName, int lines) {
    VtHistoryListModel model;
    model.timeStr = 1765533600.0;
    model.title = QStringLiteral("同声传译");
    model.time = QStringLiteral("2026-12-12 10:00:00");
    // Title and times repeat in every session, so callers making several must pass distinct names.
    model.fileName = fileName;
    for (int i = 0; i < lines; ++i)
        model.models.push_back(savedSentence(i));
    return model;
}
