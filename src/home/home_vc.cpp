#include "home/home_vc.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"

HomeVC::HomeVC() = default;

void HomeVC::setSelectIndex(int index) { selectIndex_ = index; }

void HomeVC::loadView() {
    BaseViewController::loadView();
    auto* title = ui::TextField::labelWithString(QStringLiteral("Tolkaro"));
    title->setFont(ui::Font::systemFont(24, ui::FontWeight::bold));
    view()->addSubview(title);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) { make.center().equalToSuperview(); });
}
