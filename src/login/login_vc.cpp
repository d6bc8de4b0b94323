#include "login/login_vc.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"

LoginVC::LoginVC() = default;

void LoginVC::loadView() {
    BaseViewController::loadView();
    auto* title = ui::TextField::labelWithString(QStringLiteral("登录"));
    title->setFont(ui::Font::systemFont(24, ui::FontWeight::bold));
    view()->addSubview(title);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) { make.center().equalToSuperview(); });
}
