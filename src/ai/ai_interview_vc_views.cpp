// The interview window's views: building and laying out the page, the two
// tables and their rows, scrolling and the pin tip. The session lives in
// ai_interview_vc.cpp.
#include "ai/ai_interview_vc.h"

#include "ai/ai_interview_cell_mac.h"
#include "ai/show_alert.h"
#include "ai/streaming_client.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/vt_global_option_manager.h"
#include "common/print_log.h"
#include "history/current_date_time_string.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/animation_context.h"
#include "platform/appkit/button.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "shell/key_labels.h"
#include "shell/mac_progress_hud.h"
#include "shell/mcgcd_timer.h"
#include "shell/mouse_tracker.h"
#include "shell/progress_hud.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

ui::Color darkGrey() { return ui::Color::darkGray(); }

// The height of a styled text wrapped at `width`, rounded up.
double measuredHeight(const ui::AttributedString& text, double width) {
    return std::ceil(text.boundingSize(ui::Font::systemFont(14), width).height);
}

bool isValidHeight(double height) { return std::isfinite(height) && height > 0; }

}  // namespace

ui::TextField* AiInterviewVC::makeHeaderLabel(double fontSize, const ui::Color& color) {
    auto* label = ui::TextField::labelWithString(QString());
    label->setFont(ui::Font::systemFont(fontSize));
    label->setTextColor(color);
    label->setAlignment(ui::TextAlignment::left);
    label->setLineBreakMode(ui::LineBreakMode::byTruncatingTail);
    label->setUsesSingleLineMode(true);
    label->setEditable(false);
    label->setBezeled(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    return label;
}

// ---------------------------------------------------------------- views

void AiInterviewVC::setupTable(ui::TableView*& table, ui::ScrollView*& scroll) {
    scroll = new ui::ScrollView(ui::Rect());
    table = new ui::TableView;
    table->addTableColumn(new ui::TableColumn(QStringLiteral("Column")));
    table->setIntercellSpacing(ui::Size(0, 8));
    table->setBackgroundColor(ui::Color::clear());
    table->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    table->setUsesAutomaticRowHeights(false);
    table->setDataSource(this);
    table->setDelegate(this);
    scroll->setDocumentView(table);
    scroll->setHasVerticalScroller(false);
    scroll->setHasHorizontalScroller(false);
    scroll->setDrawsBackground(false);
    scroll->setBackgroundColor(ui::Color::clear());
}

void AiInterviewVC::setupUI() {
    viewBuilt_ = true;
    ui::View* root = view();
    timeLabel_->setTextColor(ui::Color::white());
    root->addSubview(timeLabel_);

    topImg_ = new ui::ImageView;
    topImg_->setImage(ui::Image::named(QStringLiteral("translate_up")));
    topImg_->setTag(9);
    topImg_->addGestureRecognizer(new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { pinDidTap(); }));
    root->addSubview(topImg_);

    tipLab_ = ui::TextField::labelWithString(QString());
    tipLab_->setEditable(false);
    tipLab_->setBordered(false);
    tipLab_->setFont(ui::Font::systemFont(14));
    tipLab_->setAlignment(ui::TextAlignment::center);
    tipLab_->setDrawsBackground(false);
    tipLab_->setBackgroundColor(ui::Color::clear());
    tipLab_->setTextColor(ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0));
    tipLab_->setWantsLayer(true);
    tipLab_->setHidden(true);
    root->addSubview(tipLab_);

    QPointer<AiInterviewVC> weak(this);
    onHover(*topImg_, MouseTrackOption(), [weak](MouseMoveEvent event) {
        if (weak) weak->showPinTip(event == MouseMoveEvent::entered);
    });

    for (ui::View* pane : {topView_, bottomView_}) {
        pane->setWantsLayer(true);
        pane->layer()->setBorderWidth(1);
        pane->layer()->setBorderColor(darkGrey());
        pane->layer()->setCornerRadius(10);
    }
    if (isManualMode()) {
        root->addSubview(topView_);
        root->addSubview(bottomView_);
    } else {
        splitView_ = new ui::SplitView;
        splitView_->setVertical(false);
        splitView_->setDividerStyle(ui::SplitViewDividerStyle::thick);
        splitView_->setDelegate(this);
        root->addSubview(splitView_);
        splitView_->addArrangedSubview(topView_);
        splitView_->addArrangedSubview(bottomView_);
    }

    setupTable(topTableView_, topTableViewScrollView_);
    setupTable(bottomTableView_, bottomTableViewScrollView_);
    topView_->addSubview(topTableViewScrollView_);
    bottomView_->addSubview(bottomTableViewScrollView_);

    if (isManualMode()) {
        textView_ = new ui::TextView;
        textView_->setFont(ui::Font::systemFont(fontSize_));
        textView_->setTextColor(ui::Color::white());
        textView_->setBackgroundColor(ui::Color::clear());
        textView_->setDrawsBackground(false);
        textView_->setEditable(false);
        textView_->setSelectable(true);
        textView_->setTextContainerInset(ui::Size(2, 2));
        textView_->setWantsLayer(true);
        textView_->layer()->setBorderWidth(1);
        textView_->layer()->setBorderColor(darkGrey());
        textView_->layer()->setCornerRadius(10);
        textScrollView_->setHasVerticalScroller(false);
        textScrollView_->setDrawsBackground(false);
        textScrollView_->setDocumentView(textView_);
        // The box fills its scroll view and follows its size.
        textView_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
        root->addSubview(textScrollView_);

        aiResponseButton_->setWantsLayer(true);
        aiResponseButton_->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.35));
        aiResponseButton_->layer()->setCornerRadius(5);
        aiResponseButton_->layer()->setBorderWidth(0);
        aiResponseButton_->setFont(ui::Font::systemFont(14));
        aiResponseButton_->setContentTintColor(ui::Color::white());
        aiResponseButton_->setBezelStyle(ui::BezelStyle::texturedRounded);
        aiResponseButton_->setBordered(false);
        aiResponseButton_->action = [weak](ui::Button*) {
            if (weak) weak->aiResponseTapped();
        };
        root->addSubview(aiResponseButton_);

        commonkLab_ = makeHeaderLabel(11, aiInterviewAccentColor());
        commonkLab_->setStringValue(windowShortcutLabel(kAnswerKey, kAnswerModifiers));
        root->addSubview(commonkLab_);
    } else {
        // Automatic answers have no text box and no answer button.
        delete textScrollView_;
        textScrollView_ = nullptr;
        delete aiResponseButton_;
        aiResponseButton_ = nullptr;
    }

    audioModeLab_ = makeHeaderLabel(14, aiInterviewAccentColor());
    audioModeLab_->setStringValue(VtGlobalOptionManager::shared().isMicRelay() ? QStringLiteral("音频：麦克风声音")
                                                                              : QStringLiteral("音频：系统声音"));
    answerModeLab_ = makeHeaderLabel(14, aiInterviewAccentColor());
    answerModeLab_->setStringValue(isManualMode() ? QStringLiteral("回答模式：手动模式")
                                                  : QStringLiteral("回答模式：自动模式"));
    root->addSubview(audioModeLab_);
    root->addSubview(answerModeLab_);

    const auto makeDownButton = [this, weak](void (AiInterviewVC::*action)()) {
        auto* button = ui::Button::buttonWithImage(ui::Image::named(QStringLiteral("interview_down")).value_or(ui::Image()),
                                                   [weak, action](ui::Button*) {
                                                       if (weak) ((*weak).*action)();
                                                   });
        button->setButtonType(ui::ButtonType::momentaryPushIn);
        button->setBordered(false);
        button->setWantsLayer(true);
        button->layer()->setBackgroundColor(ui::Color::clear());
        button->setHidden(true);
        return button;
    };
    topScrollToBottomButton_ = makeDownButton(&AiInterviewVC::scrollTopTableToBottom);
    bottomScrollToBottomButton_ = makeDownButton(&AiInterviewVC::scrollBottomTableToBottom);
    topView_->addSubview(topScrollToBottomButton_);
    bottomView_->addSubview(bottomScrollToBottomButton_);

    auto& center = ui::NotificationCenter::defaultCenter();
    const QString boundsChanged = QString::fromLatin1(ui::ClipView::boundsDidChangeNotification);
    topTableViewScrollView_->contentView()->setPostsBoundsChangedNotifications(true);
    bottomTableViewScrollView_->contentView()->setPostsBoundsChangedNotifications(true);
    center.addObserver(this, boundsChanged, topTableViewScrollView_->contentView(), [this](const ui::Notification&) {
        updateScrollButton(topTableView_, topScrollToBottomButton_);
    });
    center.addObserver(this, boundsChanged, bottomTableViewScrollView_->contentView(),
                       [this](const ui::Notification&) { updateScrollButton(bottomTableView_, bottomScrollToBottomButton_); });
}

void AiInterviewVC::setupLayout() {
    ui::View* root = view();
    ui::snp(timeLabel_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(16);
        make.top().equalToSuperview().offset(16);
    });
    ui::snp(audioModeLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(timeLabel_).right()).offset(60);
        make.centerY().equalTo(ui::snp(timeLabel_).centerY());
    });
    ui::snp(answerModeLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(audioModeLab_).right()).offset(60);
        make.centerY().equalTo(ui::snp(timeLabel_).centerY());
    });
    ui::snp(topImg_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-50);
        make.centerY().equalTo(ui::snp(timeLabel_).centerY());
        make.width().height().equalTo(26);
    });
    ui::snp(tipLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.centerY().equalTo(ui::snp(topImg_).centerY());
        make.right().equalTo(ui::snp(topImg_).left()).offset(-2);
    });

    const double tableInset = isManualMode() ? -2 : 4;
    for (ui::ScrollView* scroll : {topTableViewScrollView_, bottomTableViewScrollView_}) {
        ui::snp(scroll).makeConstraints([tableInset](ui::ConstraintMaker& make) { make.edges().equalToSuperview().inset(tableInset); });
    }
    for (ui::Button* button : {topScrollToBottomButton_, bottomScrollToBottomButton_}) {
        ui::snp(button).makeConstraints([](ui::ConstraintMaker& make) {
            make.right().equalToSuperview().offset(-10);
            make.bottom().equalToSuperview().offset(-10);
            make.width().height().equalTo(30);
        });
    }

    if (!isManualMode()) {
        ui::snp(splitView_).makeConstraints([this](ui::ConstraintMaker& make) {
            make.top().equalTo(ui::snp(timeLabel_).bottom()).offset(11);
            make.left().equalToSuperview().offset(16);
            make.right().equalToSuperview().offset(-16);
            make.bottom().equalToSuperview().offset(-16);
        });
        root->layoutSubtreeIfNeeded();
        splitView_->setPositionOfDivider(200, 0);
        return;
    }
    ui::snp(topView_).makeConstraints([this, root](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(timeLabel_).bottom()).offset(11);
        make.left().equalToSuperview().offset(16);
        make.right().equalToSuperview().offset(-16);
        make.height().equalTo(root).multipliedBy(0.25);
    });
    ui::snp(textScrollView_).makeConstraints([this, root](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(topView_).bottom()).offset(23);
        make.left().equalTo(ui::snp(topView_).left());
        make.right().equalTo(ui::snp(topView_).right());
        make.height().equalTo(root).multipliedBy(0.25);
    });
    ui::snp(bottomView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(textScrollView_).bottom()).offset(23);
        make.left().equalToSuperview().offset(16);
        make.right().equalToSuperview().offset(-16);
        make.bottom().equalToSuperview().offset(-16);
    });
    ui::snp(commonkLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.bottom().equalTo(ui::snp(textScrollView_).bottom()).offset(-11);
        make.right().equalToSuperview().offset(-23);
    });
    ui::snp(aiResponseButton_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.bottom().equalTo(ui::snp(commonkLab_).top()).offset(-7);
        make.centerX().equalTo(ui::snp(commonkLab_).centerX());
        make.width().equalTo(75);
        make.height().equalTo(35);
    });
}

// ---------------------------------------------------------------- tables

int AiInterviewVC::numberOfRowsInTableView(ui::TableView* table) {
    if (table == topTableView_) return int(topArr_.size()) + (centerModel_ ? 1 : 0);
    if (table == bottomTableView_) return int(streamModels_.size());
    return 0;
}

ui::View* AiInterviewVC::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    if (table == topTableView_) {
        const bool isFinal = row < int(topArr_.size());
        if (!isFinal && !centerModel_) return nullptr;
        auto* cell = qobject_cast<AiInterviewCellMac*>(table->makeViewWithIdentifier(AiInterviewCellMac::identifier, this));
        if (!cell) {
            cell = new AiInterviewCellMac;
            cell->setIdentifier(AiInterviewCellMac::identifier);
        }
        VtTranslationHistoryDetailsModel model = isFinal ? topArr_[size_t(row)] : *centerModel_;
        model.index = row + 1;
        model.font = fontSize_;
        cell->setModel(model);
        return cell;
    }
    if (table != bottomTableView_ || row < 0 || row >= int(streamModels_.size())) return nullptr;
    auto* cell = qobject_cast<AiInterviewAiCellMac*>(table->makeViewWithIdentifier(AiInterviewAiCellMac::identifier, this));
    if (!cell) {
        cell = new AiInterviewAiCellMac;
        cell->setIdentifier(AiInterviewAiCellMac::identifier);
    }
    const std::shared_ptr<StreamModel>& answer = streamModels_[size_t(row)];
    const QString label = QString::number(row + 1) + QLatin1Char(':');
    cell->setNumberedText(label, answer->responseText(), fontSize_);
    QPointer<AiInterviewVC> weak(this);
    std::weak_ptr<StreamModel> weakAnswer = answer;
    answer->setOnUpdate([weak, row, weakAnswer](const QString&) {
        // From the stream queue: the row is redrawn on the main thread.
        ui::MainQueue::async([weak, row, weakAnswer] {
            auto model = weakAnswer.lock();
            if (weak && model) weak->updateAnswerRow(row, model);
        });
    });
    return cell;
}

double AiInterviewVC::tableViewHeightOfRow(ui::TableView* table, int row) {
    if (table == bottomTableView_) {
        if (row >= 0 && row < int(bottomCellHeight_.size()) && isValidHeight(bottomCellHeight_[size_t(row)])) {
            return bottomCellHeight_[size_t(row)];
        }
        return 44;
    }
    if (row >= 0 && row < int(topCellHeight_.size())) {
        const double cached = topCellHeight_[size_t(row)];
        return isValidHeight(cached) ? cached : 44;
    }
    if (!centerModel_) return 44;
    VtTranslationHistoryDetailsModel live = *centerModel_;
    live.index = row + 1;
    live.font = fontSize_;
    return questionRowHeight(live, topTableView_->frame().size.width);
}

double AiInterviewVC::splitViewConstrainMinCoordinate(ui::SplitView*, double proposed, int) {
    return std::max(proposed, 100.0);
}

double AiInterviewVC::splitViewConstrainMaxCoordinate(ui::SplitView*, double proposed, int) {
    return std::min(proposed, 500.0);
}

double AiInterviewVC::questionRowHeight(const VtTranslationHistoryDetailsModel& model, double width) const {
    const double w = width - 22;
    const double source = w > 0 ? measuredHeight(questionText(model), w) : 0;
    const double s = w > 0 ? source + 4 : 4;
    if (model.resultText.isEmpty()) return std::ceil(s + 4);
    const double result = w > 0 ? measuredHeight(translationText(model), w) : 0;
    return std::ceil(s + 4 + result + 8);
}

double AiInterviewVC::answerRowHeight(int row, const QString& text, double width) const {
    const double w = width - 22 - 20;
    if (w <= 0) return 52;
    const double measured = answerText(row, text, fontSize_).boundingSize(ui::Font::systemFont(fontSize_), w).height;
    return std::ceil(measured + 16) + 8;
}

void AiInterviewVC::updateCenterRow() {
    if (!centerModel_) return;
    const int shown = topTableView_->numberOfRows();
    if (shown == int(topArr_.size())) {
        topTableView_->reloadData();
        return;
    }
    const double h = questionRowHeight(*centerModel_, topTableView_->frame().size.width);
    double old = 0;
    const int row = shown - 1;
    if (row >= 0 && row < int(topCellHeight_.size())) {
        old = topCellHeight_[size_t(row)];
        topCellHeight_[size_t(row)] = h;
    }
    if (std::abs(h - old) > 0.5) {
        ui::AnimationContext::runAnimationGroup([this, row](ui::AnimationContext& context) {
            context.setDuration(0);
            topTableView_->noteHeightOfRowsWithIndexesChanged({row});
        });
        refreshCenterCell();
    } else {
        topTableView_->reloadDataForRowIndexes({row}, {0});
    }
}

void AiInterviewVC::refreshCenterCell() {
    const int shown = topTableView_->numberOfRows();
    if (shown == 0) return;
    if (shown == int(topArr_.size())) {
        appendQuestionRowHeight();
        return;
    }
    auto* cell = qobject_cast<AiInterviewCellMac*>(topTableView_->viewAtColumn(0, shown - 1, false));
    if (!cell) return;
    cell->setModel(centerModel_);
    topTableView_->reloadDataForRowIndexes({shown - 1}, {0});
    if (topScrollToBottomButton_->isHidden()) scrollTopTableToBottom();
}

void AiInterviewVC::appendQuestionRowHeight() {
    if (topCellHeight_.empty() || topCellHeight_.size() + 1 == topArr_.size()) {
        if (topArr_.empty()) return;
        VtTranslationHistoryDetailsModel last = topArr_.back();
        last.font = fontSize_;
        last.index = int(topArr_.size());
        topCellHeight_.push_back(std::ceil(questionRowHeight(last, topTableView_->frame().size.width)));
    }
    ui::MainQueue::async(this, [this] { reloadQuestionTable(); });
}

void AiInterviewVC::reloadQuestionTable() {
    ui::ScrollView* scroll = topTableView_->enclosingScrollView();
    if (!scroll) return;
    const ui::Point origin = scroll->contentView()->bounds().origin;
    topTableView_->reloadData();
    if (topScrollToBottomButton_->isHidden()) {
        scrollTopTableToBottom();
    } else {
        scroll->contentView()->scrollToPoint(origin);
        scroll->reflectScrolledClipView(scroll->contentView());
    }
}

void AiInterviewVC::reloadAnswerTable() {
    if (bottomCellHeight_.empty() || bottomCellHeight_.size() + 1 == streamModels_.size()) {
        if (streamModels_.empty()) return;
        const int row = int(streamModels_.size()) - 1;
        bottomCellHeight_.push_back(
            answerRowHeight(row, streamModels_.back()->responseText(), bottomTableView_->frame().size.width));
    }
    ui::ScrollView* scroll = bottomTableView_->enclosingScrollView();
    if (!scroll) return;
    const ui::Point origin = scroll->contentView()->bounds().origin;
    bottomTableView_->reloadData();
    bottomTableView_->layoutSubtreeIfNeeded();
    if (bottomScrollToBottomButton_->isHidden()) {
        scrollBottomTableToBottom();
    } else {
        scroll->contentView()->scrollToPoint(origin);
        scroll->reflectScrolledClipView(scroll->contentView());
    }
}

void AiInterviewVC::updateAnswerRow(int row, const std::shared_ptr<StreamModel>& model) {
    // A piece of an answer no longer shown in this row (manual mode empties
    // the list for every new answer) leaves the row to its own answer.
    if (row < 0 || row >= int(streamModels_.size()) || streamModels_[size_t(row)] != model) return;
    auto* cell = qobject_cast<AiInterviewAiCellMac*>(bottomTableView_->viewAtColumn(0, row, false));
    if (!cell) return;
    const QString text = model->responseText();
    cell->setNumberedText(QString::number(row + 1) + QLatin1Char(':'), text, fontSize_);
    const double h = answerRowHeight(row, text, bottomTableView_->frame().size.width);
    double old = 0;
    if (row < int(bottomCellHeight_.size())) {
        old = bottomCellHeight_[size_t(row)];
        bottomCellHeight_[size_t(row)] = h;
    }
    if (std::abs(h - old) > 0.5) {
        ui::AnimationContext::runAnimationGroup([this, row](ui::AnimationContext& context) {
            context.setDuration(0);
            bottomTableView_->noteHeightOfRowsWithIndexesChanged({row});
        });
        bottomTableView_->reloadDataForRowIndexes({row}, {0});
        if (bottomScrollToBottomButton_->isHidden()) scrollBottomTableToBottom();
    } else {
        bottomTableView_->reloadDataForRowIndexes({row}, {0});
    }
}

void AiInterviewVC::scrollToBottom(ui::TableView* table, ui::Button* button) {
    ui::ScrollView* scroll = table->enclosingScrollView();
    if (!scroll) return;
    ui::View* document = scroll->documentView();
    const double height = document ? document->frame().size.height : scroll->contentSize().height;
    ui::ClipView* clip = scroll->contentView();
    clip->scrollToPoint(ui::Point(0, height - clip->bounds().size.height));
    scroll->reflectScrolledClipView(clip);
    button->setHidden(true);
}

void AiInterviewVC::scrollTopTableToBottom() { scrollToBottom(topTableView_, topScrollToBottomButton_); }

void AiInterviewVC::scrollBottomTableToBottom() { scrollToBottom(bottomTableView_, bottomScrollToBottomButton_); }

void AiInterviewVC::updateScrollButton(ui::TableView* table, ui::Button* button) {
    ui::ScrollView* scroll = table->enclosingScrollView();
    if (!scroll) return;
    ui::View* document = scroll->documentView();
    const double height = document ? document->frame().size.height : scroll->contentSize().height;
    const ui::Rect visible = table->visibleRect();
    const double v = visible.size.height;
    const double b = visible.origin.y + visible.size.height;
    if (b == height) return;
    if (v >= height || height - b <= 120) {
        button->setHidden(true);
    } else {
        button->setHidden(false);
    }
}

void AiInterviewVC::pinDidTap() {
    isTop_ = !isTop_;
    topImg_->setImage(ui::Image::named(isTop_ ? QStringLiteral("translate_up") : QStringLiteral("translate_up1")));
    if (ui::Window* w = window()) w->setLevel(isTop_ ? ui::WindowLevel::floating : ui::WindowLevel::normal);
}

void AiInterviewVC::showPinTip(bool entered) {
    tipLab_->setStringValue(isTop_ ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    tipLab_->setHidden(!entered);
}
