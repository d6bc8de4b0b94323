#pragma once

#include "platform/appkit/alert.h"

#include <QString>

#include <optional>

// A modal alert with the one button "确定": the message, an informative text,
// the style (warning unless given) and an icon (the style's caution image when
// none is given). Main thread only; returns when the button is pressed.
void showAlert(const QString& message, const QString& informativeText,
               const std::optional<ui::Image>& icon = std::nullopt,
               ui::AlertStyle style = ui::AlertStyle::warning);
