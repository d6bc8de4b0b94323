#include "ai/report_view.h"

#include "ai/chat_text.h"
#include "api/f_network_tool.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/beep.h"
#include "platform/appkit/button.h"
#include "platform/appkit/color.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"
#include "shell/tip_alert_view.h"

namespace {

ui::Color systemGreen(double alpha = 1) { return ui::Color::rgb(52 / 255.0, 199 / 255.0, 89 / 255.0, alpha); }

const QString kFailureMessage = QStringLiteral("举报失败，请稍后重试");

// The view of the main window's page: where the result alert goes.
ui::View* alertHost() {
    AppDelegate* delegate = AppDelegate::current();
    ui::Window* window = delegate ? delegate->window() : nullptr;
    ui::ViewController* page = window ? window->contentViewController() : nullptr;
    return page ? page->view() : nullptr;
}

}  // namespace

const QStringList ReportView::tags = {
    QStringLiteral("有害/不安全"), QStringLiteral("色情低俗"), QStringLiteral("谩骂攻击"), QStringLiteral("违法犯罪"),
    QStringLiteral("隐私相关"),   QStringLiteral("侵犯我的著作权、名誉权等"), QStringLiteral("其他"),
};

ReportView::ReportView(SQLiteDataManager* store, FNetworkTool* networkTool)
    : ui::View(ui::Rect()), store_(store), networkTool_(networkTool) {
    maskView = new ui::View;
    containerView = new ui::View;
    titleLabel = ui::TextField::labelWithString(QStringLiteral("举报"));
    closeButton = ui::Button::buttonWithTitle(QStringLiteral("✕"));
    tagContainerView = new TagContainerView;
    textViewContainer = new ui::View;
    scrollView = new ui::ScrollView;
    textView = new ui::TextView;
    placeholderLabel = ui::TextField::wrappingLabelWithString(QStringLiteral("请输入你举报的原因，你可以描述你遇到的问题"));
    submitButton = ui::Button::buttonWithTitle(QStringLiteral("提交"));
    setupUI();
    setupTags();
}

ReportView::~ReportView() {
    if (textView) textView->setDelegate(nullptr);
    // The mask lives on the host beside the sheet; it goes with it.
    if (maskView && maskView->parent() != this) maskView->deleteLater();
}

void ReportView::setupUI() {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::clear());

    containerView->setWantsLayer(true);
    containerView->layer()->setBackgroundColor(ui::Color::white());
    containerView->layer()->setCornerRadius(12);
    addSubview(containerView);

    titleLabel->setFont(ui::Font::boldSystemFont(16));
    titleLabel->setAlignment(ui::TextAlignment::center);

    QPointer<ReportView> self = this;
    closeButton->setBordered(false);
    closeButton->action = [self](ui::Button*) {
        if (self) self->closeAction();
    };

    tagContainerView->setWantsLayer(true);
    tagContainerView->setTranslatesAutoresizingMaskIntoConstraints(false);

    textViewContainer->setWantsLayer(true);
    textViewContainer->layer()->setBorderWidth(1);
    textViewContainer->layer()->setBorderColor(ui::Color::systemGray());
    textViewContainer->layer()->setCornerRadius(8);

    textView->setFont(ui::Font::systemFont(14));
    textView->setDrawsBackground(false);
    textView->setBackgroundColor(ui::Color::clear());
    textView->setTextContainerInset(ui::Size(8, 8));
    textView->setDelegate(this);
    scrollView->setDocumentView(textView);
    textView->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scrollView->setHasVerticalScroller(true);
    scrollView->setDrawsBackground(false);

    placeholderLabel->setTextColor(ui::Color::secondaryLabelColor());
    placeholderLabel->setFont(ui::Font::systemFont(12));

    ui::TextAttributes white;
    white.foregroundColor = ui::Color::white();
    white.font = ui::Font::systemFont(14);
    submitButton->setAttributedTitle(ui::AttributedString(QStringLiteral("提交"), white));
    submitButton->setBezelStyle(ui::BezelStyle::regularSquare);
    submitButton->setBordered(false);
    submitButton->setContentTintColor(ui::Color::white());
    submitButton->setWantsLayer(true);
    submitButton->layer()->setBackgroundColor(systemGreen());
    submitButton->layer()->setCornerRadius(6);
    submitButton->action = [self](ui::Button*) {
        if (self) self->submitAction();
    };

    containerView->addSubview(titleLabel);
    containerView->addSubview(closeButton);
    containerView->addSubview(tagContainerView);
    containerView->addSubview(textViewContainer);
    containerView->addSubview(submitButton);
    textViewContainer->addSubview(scrollView);
    textViewContainer->addSubview(placeholderLabel);

    ui::snp(containerView).makeConstraints([this](ui::ConstraintMaker& make) {
        make.center().equalTo(this);
        make.left().equalTo(this).offset(8);
        make.right().equalTo(this).offset(-8);
    });
    ui::snp(titleLabel).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(containerView).offset(16);
        make.centerX().equalTo(containerView);
    });
    ui::snp(closeButton).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(titleLabel);
        make.right().equalTo(containerView).offset(-12);
    });
    ui::snp(textViewContainer).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(tagContainerView).bottom()).offset(12);
        make.left().equalTo(containerView).offset(16);
        make.right().equalTo(containerView).offset(-16);
        make.height().equalTo(100);
    });
    ui::snp(scrollView).makeConstraints([this](ui::ConstraintMaker& make) { make.edges().equalTo(textViewContainer); });
    ui::snp(placeholderLabel).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(textViewContainer).offset(8);
        make.left().equalTo(textViewContainer).offset(11);
        make.right().lessThanOrEqualTo(textViewContainer).offset(-11);
    });
    ui::snp(submitButton).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(textViewContainer).bottom()).offset(16);
        make.left().equalTo(containerView).offset(40);
        make.right().equalTo(containerView).offset(-40);
        make.height().equalTo(36);
        make.bottom().equalTo(containerView).offset(-16);
    });
}

void ReportView::setupTags() {
    double x = 0;
    double y = 0;
    double lastRowY = 0;
    QPointer<ReportView> self = this;
    for (const QString& text : tags) {
        ui::Button* chip = ui::Button::buttonWithTitle(text, [self](ui::Button* button) {
            if (self) self->tagTapped(button);
        });
        chip->setFont(ui::Font::systemFont(13));
        chip->setBordered(false);
        chip->setWantsLayer(true);
        chip->layer()->setCornerRadius(12);
        chip->layer()->setBorderWidth(1);
        chip->layer()->setBorderColor(ui::Color::systemGray());
        chip->setContentTintColor(ui::Color::labelColor());
        const ui::Size intrinsic = chip->intrinsicContentSize();
        const double width = intrinsic.width + 20;
        if (x + width > maxRowWidth) {
            y = y + intrinsic.height + 12;
            x = 0;
            lastRowY = y;
        }
        chip->setFrame(ui::Rect(x, y, width, intrinsic.height + 8));
        tagContainerView->addSubview(chip);
        x = x + width + 8;
    }
    tagAreaHeight_ = lastRowY + 32;
    ui::snp(tagContainerView).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(titleLabel).bottom()).offset(16);
        make.left().equalTo(containerView).offset(16);
        make.right().equalTo(containerView).offset(-16);
        make.height().equalTo(tagAreaHeight_);
    });
}

QList<ui::Button*> ReportView::chips() const {
    QList<ui::Button*> list;
    for (ui::View* view : tagContainerView->subviews()) {
        if (auto* button = qobject_cast<ui::Button*>(view)) list.append(button);
    }
    return list;
}

void ReportView::show(ui::View* host) {
    if (!host) return;
    maskView->setWantsLayer(true);
    maskView->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.35));
    host->addSubview(maskView);
    host->addSubview(this);
    ui::snp(maskView).makeConstraints([host](ui::ConstraintMaker& make) { make.edges().equalTo(host); });
    ui::snp(this).makeConstraints([host](ui::ConstraintMaker& make) { make.edges().equalTo(host); });
}

void ReportView::tagTapped(ui::Button* chip) {
    for (ui::Button* button : chips()) {
        button->layer()->setBackgroundColor(ui::Color::clear());
        button->layer()->setBorderColor(ui::Color::systemGray());
        button->setContentTintColor(ui::Color::labelColor());
    }
    chip->layer()->setBackgroundColor(systemGreen(0.15));
    chip->layer()->setBorderColor(systemGreen());
    chip->setContentTintColor(systemGreen());
    selectedTag = chip->title();
}

void ReportView::submitAction() {
    const QString text = textView->string();
    if (!selectedTag || text.isEmpty()) {
        ui::beep();
        return;
    }
    // One report at a time: a second press while one is on its way sends
    // nothing more.
    if (sending_) return;
    if (onSubmit) onSubmit(*selectedTag, text);
    sendReport();
}

void ReportView::sendReport() {
    SQLiteDataManager& store = store_ ? *store_ : SQLiteDataManager::shared();
    std::optional<AIChatMessageRecord> row;
    try {
        const qint64 id = reportDbId;
        row = store.dbQueue().read([id](SQLite::Database& db) { return SQLiteDataManager::fetchChatMessage(db, id); });
    } catch (const std::exception&) {
        return;
    }
    if (!row) return;

    nlohmann::json params = nlohmann::json::object();
    // Escaped as the page's script strings are: the service takes the answer
    // in that form.
    params["content"] = escapeForJS(row->responseText).toStdString();
    if (selectedTag) params["label"] = selectedTag->toStdString();
    params["description"] = textView->string().toStdString();

    sending_ = true;
    QPointer<ReportView> self = this;
    FNetworkTool& tool = networkTool_ ? *networkTool_ : FNetworkTool::shared();
    tool.request(QStringLiteral("/api/Ai/Tipoff"), HTTPMethod::post, params,
                 [self](FResponseStatus status, std::optional<nlohmann::json>, std::optional<QString>) {
                     if (!self) return;
                     self->sending_ = false;
                     ui::View* host = alertHost();
                     if (!host) return;
                     if (status == FResponseStatus::success) {
                         TipAlertView::show(host, QStringLiteral("举报成功"), QStringLiteral("确定"));
                         self->removeSheet();
                     } else {
                         TipAlertView::show(host, kFailureMessage, QStringLiteral("确定"));
                     }
                 });
}

void ReportView::mouseDown(ui::Event&) {}

void ReportView::closeAction() {
    if (onClose) onClose();
    removeSheet();
}

void ReportView::removeSheet() {
    if (maskView) maskView->removeFromSuperview();
    removeFromSuperview();
    deleteLater();
}

bool ReportView::textViewShouldChangeTextInRange(ui::TextView*, ui::TextRange, const QString&) {
    if (placeholderLabel) placeholderLabel->setHidden(true);
    return true;
}

void ReportView::textDidChange(ui::TextView* view) {
    if (placeholderLabel) placeholderLabel->setHidden(!view->string().isEmpty());
}
