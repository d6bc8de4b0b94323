#pragma once

#include <optional>

#include "platform/appkit/color.h"
#include "platform/appkit/geometry.h"

namespace ui {
class View;
}

// Layer look of any view, read and written through its backing layer. Reading
// a view without a layer gives 0 (none for the colour); writing turns the
// layer on first.
double cornerRadiusEx(const ui::View& view);
void setCornerRadiusEx(ui::View& view, double radius);
double borderWidth(const ui::View& view);
void setBorderWidth(ui::View& view, double width);
std::optional<ui::Color> borderColor(const ui::View& view);
// None clears the border colour.
void setBorderColor(ui::View& view, std::optional<ui::Color> color);

// Where a text cell draws its title: its drawing rectangle, vertically centred
// on the text's own height when the text is shorter (x and width unchanged);
// text as tall as the rectangle or taller keeps it. Rectangles are in the
// cell's flipped coordinates (y down).
ui::Rect titleRectForBounds(const ui::Rect& drawingRect, double textHeight);
