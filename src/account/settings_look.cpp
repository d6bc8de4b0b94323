#include "account/settings_look.h"

#include "common/color_from_hex.h"

namespace settingsLook {

ui::Color accent() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0, 1); }

ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color) {
    auto* field = ui::TextField::labelWithString(text);
    field->setEditable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setTag(2);
    field->setFont(font);
    field->setTextColor(color);
    return field;
}

ui::Color hex(const QString& text) { return colorFromHexString(text, 1).value_or(ui::Color::clear()); }

} // namespace settingsLook
