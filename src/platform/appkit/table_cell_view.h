#pragma once

#include <QPointer>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

namespace ui {

// The usual base of a table's cells: a plain view that may name the text
// field and image view it shows. Cells subclass it and add their own subviews.
class TableCellView : public View {
public:
    explicit TableCellView(const Rect& frame = {}) : View(frame) {}

    TextField* textField() const { return textField_; }
    void setTextField(TextField* field) { textField_ = field; }
    ImageView* imageView() const { return imageView_; }
    void setImageView(ImageView* view) { imageView_ = view; }

private:
    QPointer<TextField> textField_;
    QPointer<ImageView> imageView_;
};

}  // namespace ui
