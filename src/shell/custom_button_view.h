#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// A selectable option card: a title, a raised note beside it and a picture
// in the bottom-right corner that shows only while the card is selected. The
// subviews take the fields' values once, at creation; owners that change a
// field later also set the matching subview.
class CustomButtonView : public ui::View {
    Q_OBJECT
public:
    explicit CustomButtonView(const ui::Rect& frame = {});

    bool isSelected = false;
    QString title = QStringLiteral("Button");
    QString subTitle;
    ui::Color subTitleColor = ui::Color::black();
    std::optional<ui::Image> image;
    std::function<void()> onTapAction;

    ui::TextField* titleLabel() const { return titleLabel_; }
    ui::TextField* subLabel() const { return subLabel_; }
    ui::ImageView* imageView() const { return imageView_; }

    // Redraws and shows the selected or unselected look.
    void applySelectionLook();
    void viewTapped();

    static ui::Color selectedFill() { return ui::Color::rgb(214 / 255.0, 242 / 255.0, 236 / 255.0); }

    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;

private:
    void setUp();

    ui::TextField* titleLabel_ = nullptr;
    ui::TextField* subLabel_ = nullptr;
    ui::ImageView* imageView_ = nullptr;
};
