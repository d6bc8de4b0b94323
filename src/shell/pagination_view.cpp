/*
 * Builds a row of dot buttons once, in the constructor, and afterwards only changes their widths
 * and colours. A click goes through dotButtonTapped() to setCurrentPage(), which restyles every
 * dot, and then to the delegate. The dots are chained by constraints, so widening one pushes those
 * after it along.
 */
#include "shell/pagination_view.h"

#include <algorithm>

#include "common/color_from_hex.h"
#include "platform/appkit/animation_context.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"

namespace {

constexpr double kDotCornerRadius = 4;

}  // namespace

PaginationView::PaginationView(int totalPages) : ui::View(ui::Rect()), totalPages_(std::max(0, totalPages)) {
    setupDots();
}

ui::Color PaginationView::primaryGreen() {
    // Parsed once, on the first call; the plain green stands in if the string does not parse.
    static const ui::Color color = colorFromHexString(QStringLiteral("#10b981"), 1).value_or(ui::Color::green());
    return color;
}

ui::Color PaginationView::inactiveColor() {
    static const ui::Color color = colorFromHexString(QStringLiteral("#cbd5e1"), 1).value_or(ui::Color::lightGray());
    return color;
}

PaginationViewDelegate* PaginationView::delegate() const {
    // A QPointer is null both for a destroyed object and for a delegate that never was a QObject.
    // The flag tells them apart, so a destroyed one gives null instead of the stale delegate_
    // pointer.
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void PaginationView::setDelegate(PaginationViewDelegate* delegate) {
    delegate_ = delegate;
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateObject_ = object;
    delegateIsObject_ = object != nullptr;
}

ui::Button* PaginationView::makeDotButton(int index) {
    auto* dot = new ui::Button();
    dot->setBordered(false);
    dot->setTitle(QString());
    dot->setAlternateTitle(QString());
    dot->setAttributedTitle(ui::AttributedString());
    dot->setFocusPolicy(Qt::NoFocus);
    dot->setButtonType(ui::ButtonType::momentaryChange);
    dot->action = [this](ui::Button* sender) { dotButtonTapped(sender); };
    // The tag is the page index: setCurrentPage() finds the current dot by it and
    // dotButtonTapped() reads the page from it.
    dot->setTag(index);
    dot->setWantsLayer(true);
    dot->layer()->setBackgroundColor(inactiveColor());
    dot->layer()->setCornerRadius(kDotCornerRadius);
    dot->setIdentifier(QString::number(index));
    return dot;
}

void PaginationView::setupDots() {
    ui::View* previous = nullptr;
    for (int index = 0; index < totalPages_; ++index) {
        ui::Button* dot = makeDotButton(index);
        addSubview(dot);
        dotViews_.push_back(dot);
        ui::snp(dot).makeConstraints([&](ui::ConstraintMaker& make) {
            if (previous)
                make.left().equalTo(ui::snp(previous).right()).offset(dotSpacing);
            else
                make.left().equalTo(ui::snp(this).left());
            make.centerY().equalTo(ui::snp(this).centerY());
            make.width().equalTo(dotSize);
            make.height().equalTo(dotSize);
        });
        previous = dot;
    }
    // With no pages this is 24 - 8 - 8: a view 8 points wide.
    const double others = totalPages_ - 1;
    // One dot is wide and the others small, so the total stays the same whichever page is current:
    // three pages take 24 + 2 x 8 + 2 x 8 = 56 points.
    ui::snp(this).makeConstraints([&](ui::ConstraintMaker& make) {
        make.height().equalTo(dotSize);
        make.width().equalTo(activeDotWidth + others * dotSize + others * dotSpacing);
    });
    setCurrentPage(0, false);
}

void PaginationView::setCurrentPage(int page, bool animated) {
    if (page < 0 || page >= totalPages_)
        return;
    currentPage_ = page;
    for (ui::Button* dot : dotViews_) {
        const bool current = dot->tag() == page;
        // Only the width changes; positions follow from the chain. With three pages, going from
        // page 0 to page 1 moves the left edges from 0, 32, 48 to 0, 16, 48.
        ui::snp(dot).updateConstraints([&](ui::ConstraintMaker& make) {
            make.width().equalTo(current ? activeDotWidth : dotSize);
        });
        dot->layer()->setBackgroundColor(current ? primaryGreen() : inactiveColor());
        dot->layer()->setCornerRadius(kDotCornerRadius);
    }
    if (!superview())
        return;  // laid out once it is placed in a view tree
    if (animated) {
        ui::AnimationContext::runAnimationGroup([this](ui::AnimationContext& context) {
            context.setDuration(0.3);
            context.setTimingFunction(ui::TimingFunction::easeInEaseOut);
            context.setAllowsImplicitAnimation(true);
            layoutSubtreeIfNeeded();
        });
    } else {
        layoutSubtreeIfNeeded();
    }
}

void PaginationView::dotButtonTapped(ui::Button* sender) {
    const int page = sender->tag();
    // The highlight moves first, so the delegate already sees the new currentPage(). A call to
    // setCurrentPage() from elsewhere does not tell the delegate.
    setCurrentPage(page, true);
    if (PaginationViewDelegate* d = delegate())
        d->paginationView(this, page);
}

void PaginationView::mouseEntered(ui::Event&) { ui::Cursor::pointingHand().set(); }

void PaginationView::mouseExited(ui::Event&) { ui::Cursor::arrow().set(); }
