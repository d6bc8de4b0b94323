#pragma once

#include "platform/appkit/color.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One recognition and translation result of the speech result socket. A
// member missing from a message keeps its default.
struct VtTranslateResultItem {
    std::optional<long long> segId;
    std::optional<long long> bg;
    QString context;
    QString tranContent;
    std::optional<long long> ed;
    std::optional<bool> partial;
    ui::Color color = ui::Color::white();  // "#RRGGBB" in JSON
    double size = 16.0;
    bool isLast = false;
};

// The envelope around a result.
struct VtYDTranslateSuperSocketItem {
    std::optional<VtTranslateResultItem> result;
    QString errorCode = QStringLiteral("0");
    QString action;

    // Reads a received message. No value, and the reason in `error`, when the
    // text is not a JSON object or a member has the wrong type.
    static std::optional<VtYDTranslateSuperSocketItem> fromJsonText(const QString& text, QString* error = nullptr);
    QString toJsonText() const;
};

void to_json(nlohmann::json& json, const VtTranslateResultItem& item);
void to_json(nlohmann::json& json, const VtYDTranslateSuperSocketItem& item);
