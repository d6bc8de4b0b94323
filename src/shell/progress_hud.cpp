/*
 * Shows one shared toast over a host view: a rounded box with a status text and, by mode, a
 * spinner, a caller's view or a drawn icon. The static calls lead to show(), which attaches the
 * HUD, sets indicator and text and fades it in; text and error toasts also queue a hideDelayed().
 * hide() fades it out and ends in finish(), which detaches the view and clears its contents.
 * Geometry is worked out while drawing: layoutHUD() places the subviews and leaves the box's size
 * in size_, from which boxRect() and the icon follow.
 */
#include "shell/progress_hud.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/bezier_path.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/perform_requests.h"
#include "platform/appkit/view_animator.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"
#include "shell/progress_indicator_layer.h"

namespace {

const QString kHideDelayed = QStringLiteral("hideDelayed:");

// Halves away from zero, as the layout rounds.
double roundHalfAway(double value) { return std::round(value); }

}  // namespace

// Each is posted with the HUD as sender. The "will" ones go out before the fade starts, the "did"
// ones after it has ended, or at once when there is no animation.
const QString ProgressHUD::willAppearNotification = QStringLiteral("ProgressHUD.willAppear");
const QString ProgressHUD::didAppearNotification = QStringLiteral("ProgressHUD.didAppear");
const QString ProgressHUD::willDisappearNotification = QStringLiteral("ProgressHUD.willDisappear");
const QString ProgressHUD::didDisappearNotification = QStringLiteral("ProgressHUD.didDisappear");
const QString ProgressHUD::didReceiveMouseDownEventNotification =
    QStringLiteral("ProgressHUD.didReceiveMouseDownEvent");

// The status text: drawn centred on one line in the label's frame.
class ProgressHUD::StatusLabel : public ui::View {
public:
    QString text;
    ui::Font font;
    ui::Color textColor = ui::Color::white();

    // Empty text gets a zero size without asking the font.
    void sizeToFit() { setFrameSize(text.isEmpty() ? ui::Size() : font.sizeOfText(text)); }

    void draw(ui::GraphicsContext& context, const ui::Rect&) override {
        if (text.isEmpty()) return;
        ui::TextStyle textStyle;
        textStyle.font = font;
        textStyle.color = textColor;
        textStyle.alignment = ui::TextAlignment::center;
        // Stays on one line even when layoutHUD() has capped the label's width to fit the host.
        textStyle.wraps = false;
        context.drawText(text, bounds(), textStyle);
    }
};

ProgressHUD::ProgressHUD() : ui::View(ui::Rect()) {
    statusLabel_ = new StatusLabel;
    statusLabel_->font = font;
    addSubview(statusLabel_);
    setAutoresizingMask(ui::AutoresizingMask::minXMargin | ui::AutoresizingMask::maxXMargin |
                        ui::AutoresizingMask::minYMargin | ui::AutoresizingMask::maxYMargin);
    // Starting hidden makes the first show() take the branch that attaches the HUD to a host.
    setAlphaValue(0);
    setHidden(true);
}

ProgressHUD::~ProgressHUD() = default;

ProgressHUD& ProgressHUD::shared() {
    // Kept for the life of the process; Qt never owns it while it is detached.
    static QPointer<ProgressHUD> instance;
    // While shown, the HUD is a child of its host and can be destroyed with it. The QPointer is
    // then null and the next call makes a fresh HUD, so don't keep the returned reference beyond
    // the current call.
    if (!instance) instance = new ProgressHUD;
    return *instance;
}

int ProgressHUD::userPerceivedLength(const QString& text) {
    if (text.isEmpty()) return 0;
    // Counts what a reader sees as characters rather than UTF-16 units: an "e" followed by a
    // combining accent is two units but counts as one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

double ProgressHUD::dismissTimeInterval(const QString& text) {
    // Half a second plus 0.06 s per character: 10 characters want 1.1 s, 50 want 3.5 s. The result
    // is then held between the two limits; should the minimum exceed the maximum, the maximum
    // wins.
    const double wanted = 0.06 * userPerceivedLength(text) + 0.5;
    return std::min(maximumDismissTimeInterval, std::max(minimumDismissTimeInterval, wanted));
}

void ProgressHUD::showText(const QString& text) {
    ProgressHUD& hud = shared();
    hud.show(text, ProgressHUDMode::text());
    // The HUD may be destroyed with its window before the delay is over, so the request holds it
    // weakly.
    QPointer<ProgressHUD> self(&hud);
    ui::PerformRequests::perform(&hud, kHideDelayed, dismissTimeInterval(text), [self] {
        if (self) self->hideDelayed(1);
    });
}

void ProgressHUD::showText(const QString& text, ui::View* host) {
    ProgressHUD& hud = shared();
    const QPointer<ui::View> previous = hud.containerView;
    // The override lasts only for this call: show() reads containerView through hostView() before
    // showText() returns. A null host leaves the usual choice in place.
    if (host) hud.containerView = host;
    showText(text);
    hud.containerView = previous;
}

void ProgressHUD::showError(const QString& text) {
    ProgressHUD& hud = shared();
    hud.show(text, ProgressHUDMode::error());
    QPointer<ProgressHUD> self(&hud);
    // The same stay as a text toast; only the mode differs, which makes drawIcon() add the cross.
    ui::PerformRequests::perform(&hud, kHideDelayed, dismissTimeInterval(text), [self] {
        if (self) self->hideDelayed(1);
    });
}

// No hide is queued here, so the spinner stays until something calls hide().
void ProgressHUD::showProgress(const QString& text) { shared().show(text, ProgressHUDMode::indeterminate()); }

ui::View* ProgressHUD::hostView() const {
    // An explicit container wins over the main window's content view. With neither, the result is
    // null and show() does nothing.
    if (containerView) return containerView;
    AppDelegate* delegate = AppDelegate::current();
    if (!delegate || !delegate->window()) return nullptr;
    return delegate->window()->contentView();
}

QString ProgressHUD::statusText() const { return statusLabel_->text; }
ui::View* ProgressHUD::statusLabel() const { return statusLabel_; }

ui::Color ProgressHUD::foregroundColor() const {
    // Light is black on white and dark is near-white on black. The spinner, the status text and
    // the drawn icons all take this colour, and backgroundColor() must keep its cases in step with
    // it.
    switch (style.kind) {
    case ProgressHUDStyle::Kind::light: return ui::Color::black();
    case ProgressHUDStyle::Kind::dark: return ui::Color::grey(0.95, 1);
    case ProgressHUDStyle::Kind::custom: return style.foreground;
    }
    return ui::Color::white();
}

ui::Color ProgressHUD::backgroundColor() const {
    switch (style.kind) {
    case ProgressHUDStyle::Kind::light: return ui::Color::white();
    case ProgressHUDStyle::Kind::dark: return ui::Color::black();
    case ProgressHUDStyle::Kind::custom: return style.backgroud;
    }
    return ui::Color::black();
}

void ProgressHUD::show(const QString& status, const ProgressHUDMode& mode) {
    ui::View* host = hostView();
    // Leaves before mode_ is touched, so a call without a host changes nothing in the HUD.
    if (!host) return;
    mode_ = mode;
    // A toast for another window moves the HUD there.
    if (isHidden() || !superview() || superview() != host) {
        setFrame(host->frame());
        ProgressHUD& sharedHUD = shared();
        // A layer without a host was not taken by a spinner's view, so it is still ours to delete.
        // One with a host is left to that view.
        if (progressIndicator_ && !progressIndicator_->host()) delete progressIndicator_;
        progressIndicator_ = new ProgressIndicatorLayer(sharedHUD.spinnerSize, sharedHUD.foregroundColor());
        // Ours until a spinner's view takes it: it goes with the HUD, and the
        // HUD with the window it is shown in.
        progressIndicator_->setParent(this);
        host->addSubview(this);
    }
    applyMaskPassThrough();
    // Indicator and text are set before fadeIn(), which requests the redraw that measures them
    // both.
    updateIndicator(mode);
    setStatus(status);
    fadeIn(true);
}

void ProgressHUD::applyMaskPassThrough() {
    // With no mask the HUD is only a picture: clicks go to the controls
    // beneath instead of stopping for the whole stay of a toast.
    setAttribute(Qt::WA_TransparentForMouseEvents, maskType.kind == ProgressHUDMaskType::Kind::none);
}

void ProgressHUD::updateIndicator(const ProgressHUDMode& mode) {
    auto removeIndicator = [this] {
        if (indicator_) {
            // The field is cleared before the view is detached, so indicator_ does not point at a
            // view that is on its way out.
            ui::View* old = indicator_;
            indicator_ = nullptr;
            old->removeFromSuperview();
            // A custom view belongs to the caller; only the spinner's view is ours to drop.
            if (indicatorIsOurs_) old->deleteLater();
            // Reset on every removal; otherwise a custom view set after a spinner would be deleted
            // as if it were ours.
            indicatorIsOurs_ = false;
        }
    };
    switch (mode.kind) {
    case ProgressHUDMode::Kind::indeterminate: {
        removeIndicator();
        // show() makes a layer only when it attaches the HUD, so a spinner may be asked for when
        // there is none.
        if (!progressIndicator_) {
            progressIndicator_ = new ProgressIndicatorLayer(spinnerSize, foregroundColor());
            progressIndicator_->setParent(this);
        }
        // The view's bounds matter: layoutHUD() takes the indicator's width and height from them.
        auto* view = new ProgressIndicatorView(ui::Rect(0, 0, spinnerSize, spinnerSize), progressIndicator_);
        progressIndicator_->startProgressAnimation();
        indicator_ = view;
        indicatorIsOurs_ = true;
        addSubview(view);
        break;
    }
    case ProgressHUDMode::Kind::custom:
        removeIndicator();
        indicator_ = mode.view;
        // A custom mode without a view simply shows no indicator.
        if (indicator_) addSubview(indicator_);
        break;
    // The other modes have no subview: drawIcon() paints their icon, if they have one, and
    // layoutHUD() reserves its height.
    default:
        removeIndicator();
        break;
    }
}

void ProgressHUD::setStatus(const QString& status) {
    // Colour and font are read again for each status, so a changed style or font shows with the
    // next toast.
    statusLabel_->textColor = foregroundColor();
    statusLabel_->font = font;
    statusLabel_->text = status;
    statusLabel_->sizeToFit();
    statusLabel_->setNeedsDisplay();
}

void ProgressHUD::fadeIn(bool animated) {
    ui::NotificationCenter::defaultCenter().post(willAppearNotification, this);
    // Remembered for mouseDown(), which hides the HUD the same way it was last shown or hidden.
    useAnimation_ = animated;
    // Needed even when the HUD is already visible: draw() is what runs the layout, so without it a
    // new text would keep the old box.
    setNeedsDisplay();
    setHidden(false);
    if (!animated) {
        setAlphaValue(1);
        ui::NotificationCenter::defaultCenter().post(didAppearNotification, this);
        return;
    }
    QPointer<ProgressHUD> self(this);
    ui::AnimationContext::runAnimationGroup(
        [self](ui::AnimationContext& context) {
            context.setDuration(0.2);
            // Weak in both callbacks, because the HUD can be destroyed with its host while the
            // fade is running.
            if (self) self->animator().setAlphaValue(1);
        },
        [self] {
            if (self) ui::NotificationCenter::defaultCenter().post(didAppearNotification, self.data());
        });
}

void ProgressHUD::hide(bool animated) {
    ui::NotificationCenter::defaultCenter().post(willDisappearNotification, this);
    useAnimation_ = animated;
    // Drops any queued hideDelayed(), so a timer left from this toast cannot close a later one.
    ui::PerformRequests::cancelPreviousPerformRequests(this);
    if (!animated) {
        setAlphaValue(0);
        // Without animation the whole teardown, completionHandler included, happens before hide()
        // returns.
        finish();
        return;
    }
    QPointer<ProgressHUD> self(this);
    ui::AnimationContext::runAnimationGroup(
        [self](ui::AnimationContext& context) {
            context.setDuration(0.2);
            if (self) self->animator().setAlphaValue(0);
        },
        [self] {
            if (self) self->finish();
        });
}

void ProgressHUD::hideDelayed(std::optional<int> animated) {
    ui::PerformRequests::cancelPreviousPerformRequests(this);
    // No value means animated, as does anything but 0: nullopt and 1 fade, 0 hides at once.
    hide(!animated || *animated != 0);
}

void ProgressHUD::finish() {
    if (progressIndicator_) progressIndicator_->stopProgressAnimation();
    // Repeated here so that the HUD ends transparent and hidden whichever way it came, ready for
    // the next show() to attach it and fade from 0.
    setAlphaValue(0);
    setHidden(true);
    removeFromSuperview();
    // Runs when the HUD is off the screen but before the text is cleared, so the handler can still
    // read statusText(). Observers of didDisappear find it empty.
    if (completionHandler) completionHandler();
    // Text mode is passed only for its effect of removing the indicator; mode_ keeps its last
    // value.
    updateIndicator(ProgressHUDMode::text());
    indicator_ = nullptr;
    statusLabel_->text.clear();
    statusLabel_->sizeToFit();
    ui::NotificationCenter::defaultCenter().post(didDisappearNotification, this);
}

double ProgressHUD::shift(double height) const {
    switch (position) {
    // The y axis points up, so a positive shift raises the box: in a host 500 points high, top
    // gives +100 and bottom -100.
    case ProgressHUDPosition::top: return height / 5;
    case ProgressHUDPosition::center: return 0;
    case ProgressHUDPosition::bottom: return -height / 5;
    }
    return 0;
}

void ProgressHUD::layoutHUD() {
    // The HUD covers its whole host, which lets the mask fill it; the visible box is only a part
    // drawn inside.
    setFrame(superview() ? superview()->bounds() : ui::Rect());
    const ui::Rect b = bounds();
    // Contents may fill the width less four margins. The box adds two of them back, which leaves
    // at least one margin free on either side.
    const double maxWidth = b.size.width - 4 * margin;

    double w = 0, h = 0;
    if (indicator_) {
        w = indicator_->bounds().size.width;
        h = indicator_->bounds().size.height;
    }
    // These icons are drawn and have no view to measure, so their height is set here. The width
    // stays 0 and the text alone decides how wide the box is.
    switch (mode_.kind) {
    case ProgressHUDMode::Kind::determinate:
    case ProgressHUDMode::Kind::info:
    case ProgressHUDMode::Kind::success:
    case ProgressHUDMode::Kind::error: h = spinnerSize; break;
    default: break;
    }
    const bool hasIndicator = h > 0;

    double tw = 0, th = 0;
    if (!statusLabel_->text.isEmpty()) {
        const ui::Size measured = statusLabel_->font.sizeOfText(statusLabel_->text);
        tw = measured.width;
        th = measured.height;
    }
    const bool hasText = th > 0;

    // An indicator adds one padding, and a text beside it a second one. With h 60, th 20, padding
    // 12 and margin 16 the box is 60 + 12 + 20 + 12 + 32 = 136 high.
    const double boxHeight = h + (hasIndicator ? padding : 0) + th + (hasIndicator && hasText ? padding : 0) + 2 * margin;
    const double s = shift(b.size.height);
    // Only the centring term is rounded, exactly as in boxRect(); keep the two alike or the
    // contents drift from the box. With the numbers above in a host 500 high and no shift, the box
    // starts at 182 and the indicator at 182 + 16 + 12 + 32 = 242, so its top at 302 is one margin
    // below the box's top at 318.
    const double yIndicator = roundHalfAway((b.size.height - boxHeight) / 2) + margin + s +
                              (hasIndicator ? padding : 0) + (hasIndicator && hasText ? padding + th : 0);
    const double wPrime = std::min(maxWidth, w);
    if (indicator_) indicator_->setFrame(ui::Rect(roundHalfAway((b.size.width - wPrime) / 2), yIndicator, wPrime, h));

    // Below an indicator the text starts at 242 - 24 - 32 = 186 in that example. Alone, it starts
    // one margin above the box's bottom, which centres it.
    const double yText = hasIndicator ? yIndicator - 2 * padding - (hasText ? padding + th : 0) : yIndicator;
    // Ten points of slack for a text that has any width, so a text measured at 90 gets a label of
    // 100; an empty one stays at 0.
    const double tPrime = std::min(maxWidth, tw > 0 ? tw + 10 : tw);
    statusLabel_->setFrame(ui::Rect(roundHalfAway((b.size.width - tPrime) / 2), yText, tPrime, th));

    // The 0.0 keeps the box two margins wide when a host narrower than four margins makes maxWidth
    // negative.
    size_ = ui::Size(2 * margin + std::max({tPrime, wPrime, 0.0}), boxHeight);
}

ui::Rect ProgressHUD::boxRect() const {
    const ui::Rect b = bounds();
    return ui::Rect(roundHalfAway((b.size.width - size_.width) / 2),
                    roundHalfAway((b.size.height - size_.height) / 2) + shift(b.size.height), size_.width,
                    size_.height);
}

void ProgressHUD::draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) {
    // Must come first: boxRect() and the subviews' frames depend on the size_ and bounds it sets.
    layoutHUD();
    context.saveGraphicsState();
    switch (maskType.kind) {
    case ProgressHUDMaskType::Kind::black: context.fillRect(dirtyRect, ui::Color::black().withAlphaComponent(0.6)); break;
    case ProgressHUDMaskType::Kind::custom: context.fillRect(dirtyRect, maskType.color); break;
    default: break;
    }
    const ui::Rect box = boxRect();
    const double r = cornerRadius;
    ui::BezierPath path;
    // Goes anticlockwise from the left end of the bottom edge. Each arc starts where the next
    // straight side ends, so the sides need no lineTo of their own.
    path.moveTo(ui::Point(box.minX() + r, box.minY()));
    path.addArcRadians(ui::Point(box.maxX() - r, box.minY() + r), r, 3 * M_PI / 2, 0);
    path.addArcRadians(ui::Point(box.maxX() - r, box.maxY() - r), r, 0, M_PI / 2);
    path.addArcRadians(ui::Point(box.minX() + r, box.maxY() - r), r, M_PI / 2, M_PI);
    path.addArcRadians(ui::Point(box.minX() + r, box.minY() + r), r, M_PI, 3 * M_PI / 2);
    path.close();
    path.setWindingRule(ui::WindingRule::nonZero);
    // Opacity applies to the box alone; the icon and the text keep the full foreground colour.
    context.setFillColor(backgroundColor().withAlphaComponent(opacity));
    context.fill(path);
    drawIcon(context, box);
    context.restoreGraphicsState();
}

void ProgressHUD::drawIcon(ui::GraphicsContext& context, const ui::Rect& box) {
    const double s = spinnerSize;
    // Placed from the box's top, not from layoutHUD()'s indicator position: with a size of 60 the
    // centre lies 54 points below the top and the icon spans 24 to 84 below it.
    const ui::Point centre(box.midX(), box.maxY() - s * 0.9);
    const ui::Rect square(centre.x - s / 2, centre.y - s / 2, s, s);
    const double left = square.minX();
    const double top = square.maxY();
    const ui::Color fg = foregroundColor();
    context.setStrokeColor(fg);
    context.setFillColor(fg);
    switch (mode_.kind) {
    case ProgressHUDMode::Kind::determinate: {
        ui::BezierPath arc;
        // Starts at twelve o'clock and runs clockwise: a progress of 0.25 ends at 90 - 90 = 0
        // degrees, three o'clock, and 1 ends at -270, a full turn.
        arc.appendArc(centre, s / 2, 90, 90 - 360 * progress, true);
        arc.setLineWidth(4);
        arc.setLineCap(ui::LineCap::round);
        context.stroke(arc);
        break;
    }
    case ProgressHUDMode::Kind::info: {
        // Half the space left around a 58-point ring, rounded to a whole point: a size of 60 gives
        // floor(1 + 0.5) = 1.
        const double offset = std::floor((s - 58) / 2 + 0.5);
        ui::BezierPath ring = ui::BezierPath::oval(ui::Rect(left + offset, square.minY() + offset, 58, 58));
        ring.setLineWidth(2);
        context.stroke(ring);
        // The letter "i", measured from the square's left and top edges.
        auto p = [&](double x, double below) { return ui::Point(left + x, top - below); };
        const double dot = 4.96;
        context.fill(ui::BezierPath::oval(ui::Rect(left + 30.29 - dot / 2, top - 12.76 - dot / 2, dot, dot)));
        ui::BezierPath glyph;
        glyph.moveTo(p(24.52, 24.71));
        glyph.lineTo(p(28.28, 21.98));
        glyph.lineTo(p(32.33, 21.98));
        glyph.lineTo(p(32.33, 45 - 0.88));
        glyph.lineTo(p(35.73, 45 - 0.88));
        glyph.lineTo(p(35.73, 45));
        glyph.lineTo(p(24.86, 45));
        glyph.lineTo(p(24.86, 45 - 0.88));
        glyph.lineTo(p(28.28, 45 - 0.88));
        glyph.lineTo(p(28.28, 24.71));
        glyph.close();
        context.fill(glyph);
        break;
    }
    case ProgressHUDMode::Kind::success: {
        ui::BezierPath check;
        // Fractions of the square from its bottom left corner, so the check mark scales with
        // spinnerSize. At 60 its lowest point is about (18.9, 11.5).
        auto p = [&](double fx, double fy) { return ui::Point(left + fx * s, square.minY() + fy * s); };
        check.moveTo(p(0.05833, 0.48377));
        check.lineTo(p(0.31429, 0.19167));
        check.lineTo(p(0.93333, 0.80833));
        check.setLineWidth(4);
        check.setLineCap(ui::LineCap::round);
        context.stroke(check);
        break;
    }
    case ProgressHUDMode::Kind::error: {
        ui::BezierPath cross;
        // Fixed offsets, even on both sides for a 60-point square (8 + 52 = 60), so they are tied
        // to that size. The second moveTo starts the other stroke without joining the two.
        cross.moveTo(ui::Point(left + 8, top - 52));
        cross.lineTo(ui::Point(left + 52, top - 8));
        cross.moveTo(ui::Point(left + 52, top - 52));
        cross.lineTo(ui::Point(left + 8, top - 8));
        cross.setLineWidth(4);
        cross.setLineCap(ui::LineCap::butt);
        context.stroke(cross);
        break;
    }
    // Text mode has no icon, and the spinner and custom views draw themselves as subviews.
    default: break;
    }
}

void ProgressHUD::mouseDown(ui::Event& event) {
    // Posted for every press that arrives here, whether or not the HUD can be dismissed by it.
    ui::NotificationCenter::defaultCenter().post(didReceiveMouseDownEventNotification, this);
    if (maskType.kind == ProgressHUDMaskType::Kind::none) ui::View::mouseDown(event);
    if (dismissible) {
        QPointer<ProgressHUD> self(this);
        // Hiding waits until this handler is done, because an unanimated hide() detaches the view
        // and runs completionHandler on the spot.
        ui::MainQueue::async(this, [self] {
            if (self) self->hide(self->useAnimation());
        });
    }
}
