#include "shell/home_custom_view.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "shell/plain_print.h"

ui::TextField* makeHomeTitleLabel() {
    auto* label = ui::TextField::labelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(14));
    return label;
}

HomeCustomView::HomeCustomView(const ui::Rect& frame) : ui::View(frame) {
    titleLab_ = makeHomeTitleLabel();
    addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) { make.center().equalToSuperview(); });
}

void HomeCustomView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void HomeCustomView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void HomeCustomView::bgTap() { plainPrint({"111"}); }
