#pragma once

#include <functional>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

namespace ui {
class Button;
class ImageView;
}

// Small pieces shared by the sign-in forms.

// A view that keeps the clicks on its own area: mouse-down and mouse-up are
// printed and not passed on, so nothing behind a form reacts to them.
class LoginSwallowingView : public ui::View {
    Q_OBJECT
public:
    using ui::View::View;
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    // Connected to nothing; prints "111".
    void bgTap();
};

namespace loginkit {

// The orange of the hints and the green of the login buttons.
ui::Color hintOrange();
ui::Color loginGreen();
ui::Color accentTeal();

// A label: not editable, not bordered, clear background.
ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color);
// A plain layer-backed view with a background colour and corner radius.
ui::View* plate(const ui::Color& color, double cornerRadius = 0);
// A 1-point F0F0F0 separator.
ui::View* separator();
// An image view of a named picture (empty when the picture is missing).
ui::ImageView* icon(const QString& name);
void setImageNamed(ui::ImageView* view, const QString& name);
// A click recogniser on the view that runs `action`.
void onClick(ui::View* view, std::function<void(ui::View*)> action);
// A borderless button with a coloured pill background and a white title.
ui::Button* pillButton(const QString& title, const ui::Color& background, const ui::Font& font, int tag);

}  // namespace loginkit
