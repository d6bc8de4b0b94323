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
// The inline "send code" button of the code rows: centred 17-point title, tag 1.
ui::Button* codeButton(const QString& title);

// The two halves of a sign-in form: `left` (the 400-wide left panel) down
// the form's left side and, 20 from its right edge, a 380-wide white plate
// with 5-point corners, which is returned for the form's rows.
ui::View* addFormHalves(ui::View* form, ui::View* left);

// An entry row of type Row (a text or secure field row) with a placeholder
// in the forms' 16-point font.
void setEntryLook(ui::TextField* field, const QString& placeholder);
template <class Row>
Row* entry(const QString& placeholder) {
    auto* row = new Row;
    setEntryLook(row->textFiled(), placeholder);
    return row;
}

}  // namespace loginkit
