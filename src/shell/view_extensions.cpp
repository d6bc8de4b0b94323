#include "shell/view_extensions.h"

#include "platform/appkit/layer.h"
#include "platform/appkit/view.h"

double cornerRadiusEx(const ui::View& view) { return view.layer() ? view.layer()->cornerRadius() : 0; }

void setCornerRadiusEx(ui::View& view, double radius) {
    view.setWantsLayer(true);
    view.layer()->setCornerRadius(radius);
}

double borderWidth(const ui::View& view) { return view.layer() ? view.layer()->borderWidth() : 0; }

void setBorderWidth(ui::View& view, double width) {
    view.setWantsLayer(true);
    view.layer()->setBorderWidth(width);
}

std::optional<ui::Color> borderColor(const ui::View& view) {
    return view.layer() ? view.layer()->borderColor() : std::nullopt;
}

void setBorderColor(ui::View& view, std::optional<ui::Color> color) {
    view.setWantsLayer(true);
    view.layer()->setBorderColor(color);
}

ui::Rect titleRectForBounds(const ui::Rect& drawingRect, double textHeight) {
    ui::Rect rect = drawingRect;
    const double spare = rect.size.height - textHeight;
    if (spare > 0) {
        rect.origin.y += spare * 0.5;
        rect.size.height = textHeight;
    }
    return rect;
}
