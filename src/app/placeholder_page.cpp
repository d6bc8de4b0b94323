#include "app/placeholder_page.h"

#include "platform/appkit/graphics_context.h"
#include "platform/appkit/view.h"

namespace {

class PlaceholderView : public ui::View {
public:
    void draw(ui::GraphicsContext& context, const ui::Rect&) override {
        ui::TextStyle style;
        style.font = ui::Font::systemFont(28, ui::FontWeight::semibold);
        style.color = ui::Color::grey(0.2);
        style.alignment = ui::TextAlignment::center;
        const ui::Size text = style.font.sizeOfText("Tolkaro");
        const ui::Rect b = bounds();
        context.drawText("Tolkaro", ui::Rect(0, (b.size.height - text.height) / 2, b.size.width, text.height), style);
    }
};

}  // namespace

void PlaceholderPage::loadView() { setView(new PlaceholderView()); }
