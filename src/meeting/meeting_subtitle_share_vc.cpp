#include "meeting/meeting_subtitle_share_vc.h"

#include "common/color_from_hex.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/window.h"
#include "platform/qr/qr_code_generator.h"
#include "shell/custom_button.h"
#include "shell/tip_alert_view.h"

#include <QPainter>
#include <QStringDecoder>

#include <cmath>

MeetingSubtitleShareVC::MeetingSubtitleShareVC(const QString& shareURL) : shareURL(shareURL) {}

std::optional<ui::Image> MeetingSubtitleShareVC::generateQRCode(const QString& text, double size) {
    // Lone surrogates cannot be written as UTF-8 without loss.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()))
            return std::nullopt;
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return std::nullopt;
    }
    const auto symbol = platform::QRCodeGenerator::shared().encode(text.toUtf8(), platform::QRCorrectionLevel::L);
    if (!symbol)
        return std::nullopt;
    const QImage output = platform::QRCodeGenerator::outputImage(*symbol);
    if (output.isNull())
        return std::nullopt;
    const double extentWidth = output.width();
    const double extentHeight = output.height();
    const double scale = std::min(size / extentWidth, size / extentHeight);
    const int pixelWidth = static_cast<int>(extentWidth * scale);
    const int pixelHeight = static_cast<int>(extentHeight * scale);
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return std::nullopt;
    QImage bitmap(pixelWidth, pixelHeight, QImage::Format_Grayscale8);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(255);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false); // each module a solid square
        painter.scale(scale, scale);
        painter.drawImage(QPointF(0, 0), output);
    }
    ui::Image image(bitmap);
    image.setSize(ui::Size(pixelWidth, pixelHeight));
    return image;
}

void MeetingSubtitleShareVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 300, 360))); }

void MeetingSubtitleShareVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    root->layer()->setCornerRadius(10);
    const auto textGray = colorFromHexString(QStringLiteral("#333333"));

    closeImg_ = new ui::ImageView;
    closeImg_->setImage(ui::Image::named(QStringLiteral("close")));
    closeImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { closeAction(); }));

    titleLab_ = ui::TextField::labelWithString(QStringLiteral("字幕共享"));
    titleLab_->setFont(ui::Font::systemFont(16, ui::FontWeight::black));
    titleLab_->setTextColor(textGray);
    titleLab_->setAlignment(ui::TextAlignment::center);

    codeImg_ = new ui::ImageView;
    codeImg_->setImageScaling(ui::ImageScaling::none);
    codeImg_->setImage(generateQRCode(shareURL, 170));

    tipLab_ = ui::TextField::wrappingLabelWithString(QStringLiteral("字幕共享(扫码或复制链接)"));
    tipLab_->setFont(ui::Font::systemFont(14));
    tipLab_->setTextColor(textGray);
    tipLab_->setAlignment(ui::TextAlignment::center);
    tipLab_->setSelectable(false);

    copyBtn_ = new CustomButton;
    copyBtn_->setWantsLayer(true);
    copyBtn_->layer()->setBackgroundColor(ui::Color::black());
    copyBtn_->layer()->setCornerRadius(20);
    copyBtn_->titleLab()->setStringValue(QStringLiteral("复制链接"));
    copyBtn_->titleLab()->setFont(ui::Font::systemFont(15));
    copyBtn_->titleLab()->setTextColor(ui::Color::white());
    copyBtn_->iconImg()->setHidden(true);
    copyBtn_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { copyAction(); }));

    for (ui::View* v : std::initializer_list<ui::View*>{closeImg_, titleLab_, codeImg_, tipLab_, copyBtn_})
        root->addSubview(v);
    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(25);
        make.top().equalToSuperview().offset(15);
        make.right().equalToSuperview().offset(-10);
    });
    ui::snp(titleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(220);
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(24);
    });
    ui::snp(codeImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().height().equalTo(170);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(titleLab_).bottom()).offset(28);
    });
    ui::snp(tipLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(240);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(codeImg_).bottom()).offset(16);
    });
    ui::snp(copyBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-24);
    });
}

void MeetingSubtitleShareVC::copyAction() {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    const bool written = pasteboard.setString(shareURL);
    const bool holdsLink = written && pasteboard.string() == shareURL;
    if (holdsLink)
        TipAlertView::showSuccess(view(), QStringLiteral("复制成功"), QStringLiteral("确定"));
    else
        TipAlertView::show(view(), QStringLiteral("复制失败"), QStringLiteral("确定"));
}

void MeetingSubtitleShareVC::closeAction() {
    if (ui::Window* w = view()->window())
        w->close();
}
