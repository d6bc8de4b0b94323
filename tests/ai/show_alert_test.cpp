#include "ai/show_alert.h"

#include <gtest/gtest.h>

TEST(ShowAlertTest, OneConfirmButtonWarningUnlessGiven) {
    struct Seen {
        QString message, informative;
        ui::AlertStyle style;
        QStringList buttons;
        bool hasIcon;
    };
    QList<Seen> seen;
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        seen.append({alert.messageText, alert.informativeText, alert.alertStyle, alert.buttonTitles(),
                     alert.icon.has_value()});
        return ui::AlertResponse::firstButtonReturn;
    });
    showAlert("错误", "token已失效，请重新开始");
    showAlert("提示", "/api/Ai/StreamChat", std::nullopt, ui::AlertStyle::critical);
    ui::Alert::setPresenter(nullptr);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].message, "错误");
    EXPECT_EQ(seen[0].informative, "token已失效，请重新开始");
    EXPECT_EQ(seen[0].style, ui::AlertStyle::warning);
    EXPECT_EQ(seen[0].buttons, QStringList{"确定"});
    EXPECT_FALSE(seen[0].hasIcon);
    EXPECT_EQ(seen[1].style, ui::AlertStyle::critical);
}
