#include "screen/custom_segmented_view.h"

#include "platform/appkit/animation_context.h"
#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/view_animator.h"

namespace {
ui::Color green() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }
}  // namespace

CustomSegmentedView::CustomSegmentedView(const QStringList& titles) : ui::View(ui::Rect()), titles_(titles) {
    setupUI();
}

double CustomSegmentedView::segmentWidth() const {
    // No titles: no segments, rather than segments of infinite width.
    return titles_.isEmpty() ? 0 : kTotalWidth / titles_.size();
}

void CustomSegmentedView::setupUI() {
    setWantsLayer(true);
    layer()->setCornerRadius(20);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(green());
    layer()->setBackgroundColor(ui::Color::white());

    selectionBackgroundView_ = new ui::View;
    selectionBackgroundView_->setWantsLayer(true);
    selectionBackgroundView_->layer()->setBackgroundColor(green());
    selectionBackgroundView_->layer()->setCornerRadius(15);
    selectionBackgroundView_->setFrame(ui::Rect(0, 5, segmentWidth(), 30));
    addSubview(selectionBackgroundView_);

    for (int i = 0; i < titles_.size(); ++i) {
        ui::Button* button = makeButton(titles_[i], i);
        buttons_.push_back(button);
        addSubview(button);
    }
    setupConstraints();
    updateSelection();
}

ui::Button* CustomSegmentedView::makeButton(const QString& title, int index) {
    auto* button = new ui::Button;
    button->setTitle(title);
    button->setFont(ui::Font::systemFont(14));
    button->setBezelStyle(ui::BezelStyle::rounded);
    button->setBordered(false);
    button->setAlignment(ui::TextAlignment::center);
    button->setWantsLayer(true);
    button->layer()->setBackgroundColor(ui::Color::clear());
    button->setFocusPolicy(Qt::NoFocus);
    button->setTag(index);
    button->action = [this](ui::Button* sender) { buttonClicked(sender); };
    return button;
}

void CustomSegmentedView::setupConstraints() {
    // Segments sit side by side from the leading edge, full height; the
    // highlight keeps 5 points from the top and bottom. Laid out in layout().
    setNeedsLayout();
}

void CustomSegmentedView::layout() {
    ui::View::layout();
    const double width = segmentWidth();
    const double height = frame().size.height;
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(ui::Rect(width * i, 0, width, height));
    const ui::Rect current = selectionBackgroundView_->frame();
    selectionBackgroundView_->setFrame(ui::Rect(current.origin.x, 5, width, std::max(0.0, height - 10)));
}

void CustomSegmentedView::setSelectedIndex(int index) {
    selectedIndex_ = index;
    updateSelection();
}

void CustomSegmentedView::buttonClicked(ui::Button* sender) { setSelectedIndex(sender->tag()); }

void CustomSegmentedView::updateSelection() {
    const double x = segmentWidth() * selectedIndex_;
    ui::AnimationContext::runAnimationGroup([&](ui::AnimationContext& context) {
        context.setDuration(0.2);
        context.setAllowsImplicitAnimation(true);
        selectionBackgroundView_->animator().setFrameOrigin(ui::Point(x, 5));
    });
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setContentTintColor(int(i) == selectedIndex_ ? ui::Color::white() : ui::Color::black());
    if (onValueChanged) onValueChanged(selectedIndex_);
}
