#pragma once

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"

#include <QString>

// The make-up shared by the translation settings window's pages.
namespace settingsLook {

// RGB 15, 227, 189: selected tabs, tiles and accent bars.
ui::Color accent();

// A fixed text: not editable, no border, clear background, tag 2.
ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color);

// A colour written in the pages' own tables ("#F3FCF2"); those never fail.
ui::Color hex(const QString& text);

} // namespace settingsLook
