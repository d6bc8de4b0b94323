#include "login/web_view_vc.h"

#include <QFile>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"

PolicyDocumentVC::PolicyDocumentVC(QString resourcePath) : resourcePath_(std::move(resourcePath)) {}

QString PolicyDocumentVC::documentText() const {
    QFile file(resourcePath_);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

void PolicyDocumentVC::loadView() {
    auto* root = new ui::View(ui::Rect(0, 0, 500, 800));
    setView(root);
    auto* text = new ui::TextView;
    text->setString(documentText());
    text->setFont(ui::Font::systemFont(14));
    text->setTextColor(ui::Color::black());
    text->setEditable(false);
    text->setTextContainerInset(ui::Size(16, 16));
    root->addSubview(text);
    ui::snp(text).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

WebViewVC::WebViewVC() : PolicyDocumentVC(QStringLiteral(":/consent/privacy.txt")) {}

Web1ViewVC::Web1ViewVC() : PolicyDocumentVC(QStringLiteral(":/consent/agreement.txt")) {}
