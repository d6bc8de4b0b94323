#include "login/login_left_view.h"

#include "api/service_endpoints.h"
#include "common/global_helpers.h"
#include "platform/appkit/attributed_string.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "shell/open_in_browser.h"

namespace {

// The support address shown until the service's contact list arrives.
const QString kSupportEmail = QStringLiteral("support@tolkaro.com");

ui::TextField* panelLabel(const QString& text, double size, const ui::Color& textColor) {
    auto* field = loginkit::label(text, ui::Font::systemFont(size), textColor);
    field->setAlignment(ui::TextAlignment::center);
    return field;
}

ui::AttributedString underlined(const QString& text) {
    ui::TextAttributes attributes;
    attributes.underline = true;
    return ui::AttributedString(text, attributes);
}

}  // namespace

LoginLeftView::LoginLeftView(const ui::Rect& frame) : LoginSwallowingView(frame) {
    logoImg_ = loginkit::icon(QStringLiteral("logo"));
    addSubview(logoImg_);
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());
    ui::snp(logoImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(120);
        make.top().equalToSuperview().offset(20);
        make.width().height().equalTo(80);
    });

    const ui::Color grey = kColor999999();
    tipLab_ = panelLabel(QStringLiteral("同声传译功能"), 17, ui::Color::black());
    tips_[0] = panelLabel(QStringLiteral("实时网课翻译，会议翻译，\n实时电影直播翻译，实时出字幕"), 13, grey);
    tips_[1] = panelLabel(QStringLiteral(" 实时屏幕翻译功能"), 17, ui::Color::black());
    tips_[2] = panelLabel(QStringLiteral("实时翻译漫画，游戏实时屏幕，对话框"), 13, grey);
    tips_[3] = panelLabel(QStringLiteral("全球跨语种实时音视频通话翻译功能"), 17, ui::Color::black());
    tips_[4] = panelLabel(QStringLiteral("三方语音视频通话翻译"), 13, grey);
    tips_[5] = panelLabel(QStringLiteral("无法登录、软件问题请联系客服"), 13, grey);
    tips_[6] = panelLabel(QString(), 13, color(15, 227, 189, 1));
    tips_[6]->setAttributedStringValue(underlined(QStringLiteral("官网下载地址，点击打开")));
    tips_[7] = panelLabel(QStringLiteral("邮箱： ") + kSupportEmail, 13, grey);
    tips_[8] = panelLabel(QStringLiteral("微信：xxxxxxxx"), 13, grey);
    tips_[9] = panelLabel(QStringLiteral("企业微信："), 13, grey);
    tips_[10] = panelLabel(QString(), 13, ui::Color::black().withAlphaComponent(0.9));
    tips_[10]->setAttributedStringValue(underlined(QStringLiteral("点击查看")));
    for (int i : {6, 8, 9, 10}) tips_[static_cast<size_t>(i - 1)]->setMaximumNumberOfLines(0);
    tips_[0]->setMaximumNumberOfLines(0);
    tips_[0]->setLineBreakMode(ui::LineBreakMode::byWordWrapping);
    loginkit::onClick(tips_[6], [this](ui::View*) { didTap2(); });

    addSubview(tipLab_);
    for (ui::TextField* tip : tips_) addSubview(tip);

    ui::View* logo = logoImg_;
    auto below = [logo](ui::TextField* field, ui::View* above, double gap, bool fixedWidth) {
        ui::snp(field).makeConstraints([=](ui::ConstraintMaker& make) {
            make.centerX().equalTo(ui::snp(logo).centerX());
            make.top().equalTo(ui::snp(above).bottom()).offset(gap);
            if (fixedWidth) make.width().equalTo(300);
        });
    };
    below(tipLab_, logoImg_, 30, true);
    below(tip(1), tipLab_, 5, true);
    below(tip(2), tip(1), 20, true);
    below(tip(3), tip(2), 5, true);
    below(tip(4), tip(3), 20, true);
    below(tip(5), tip(4), 5, true);
    below(tip(6), tip(5), 40, false);
    below(tip(8), tip(6), 10, false);
    below(tip(9), tip(8), 10, false);
    ui::View* tip9 = tip(9);
    ui::snp(tip(10)).makeConstraints([logo, tip9](ui::ConstraintMaker& make) {
        make.centerX().equalTo(ui::snp(logo).centerX()).offset(-40);
        make.top().equalTo(ui::snp(tip9).bottom()).offset(10);
    });
    ui::View* tip10 = tip(10);
    ui::snp(tip(11)).makeConstraints([tip10](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(tip10).right());
        make.centerY().equalTo(ui::snp(tip10).centerY());
    });
    below(tip(7), tip(10), 10, false);
}

QUrl LoginLeftView::websiteURL() {
    return QUrl(QStringLiteral("https://") + ServiceEndpoints::shared().websiteHost, QUrl::StrictMode);
}

void LoginLeftView::didTap2() {
    const QUrl url = websiteURL();
    if (!url.isValid() || url.host().isEmpty()) return;
    openInBrowser(url);
}
