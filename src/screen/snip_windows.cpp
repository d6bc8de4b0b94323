/*
 * Draws and drives the overlay that one display shows while a screen region is picked or
 * translated. Each controller builds a panel whose content view paints the frozen picture, with a
 * selection view on top that paints the undarkened part. Mouse events reach the content view, are
 * turned into global points and go to the controller, which moves the capture state held by the
 * host and shared by its displays. Rectangle changes are recorded at once, but the views follow
 * later on the main queue. setUp() has to run before any input, and after shutDown() late replies
 * and timers are ignored.
 */
#include "screen/snip_windows.h"

#include "store/defaults.h"
#include "common/print_log.h"
#include "platform/appkit/bezier_path.h"
#include "platform/appkit/color.h"
#include "platform/appkit/event.h"
#include "platform/appkit/font.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/tracking_area.h"
#include "screen/screen_tool.h"
#include "platform/hotkey/hot_key_backend.h"
#include "shell/hot_keys_controller.h"
#include "shell/progress_hud.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace snip {

namespace {

// Window level of the overlays: the highest there is.
constexpr int kOverlayLevel = 2147483631;
// Compared with the result of ui::keyCodeFromQtKey(), not with a Qt key value.
constexpr int kEscapeKeyCode = 53;
// Room around a status text: inside its box, and between it and the display's edges.
constexpr double kTipPadding = 10;
constexpr double kTipMargin = 20;

// Hot-key modifier bits of the keys held with a key press, as the key grabs
// name them (command is Super on X11).
std::uint32_t hotKeyModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t bits = 0;
    if (modifiers & Qt::MetaModifier) bits |= platform::HotKeyModifier::command;
    if (modifiers & Qt::ShiftModifier) bits |= platform::HotKeyModifier::shift;
    if (modifiers & Qt::AltModifier) bits |= platform::HotKeyModifier::option;
    if (modifiers & Qt::ControlModifier) bits |= platform::HotKeyModifier::control;
    return bits;
}

// The common part of two rectangles, or an empty one when they only touch: (0, 0, 100, 100) and
// (100, 0, 50, 50) give x0 = x1 = 100, so nothing is shared. applyCaptureRect() relies on that
// empty value to tell that a display does not hold the region.
ui::Rect intersect(const ui::Rect& a, const ui::Rect& b) {
    const double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The left and lower edges belong to the rectangle, the right and upper ones do not, so a pointer
// on the border of two adjoining displays counts for one of them.
bool containsPoint(const ui::Rect& r, ui::Point p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

QImage darkened(const QImage& picture, double alpha) {
    QImage dark = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&dark);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(dark.rect(), QColor::fromRgbF(0, 0, 0, alpha));
    painter.end();
    return dark;
}

ui::Color grey(int value) { return ui::Color::rgb(value / 255.0, value / 255.0, value / 255.0); }

}  // namespace

// ------------------------------------------------------------ DrawPathView

DrawPathView::DrawPathView(SnipHost* host, const ui::Rect& frame) : ui::View(frame), host_(host) {}

void DrawPathView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (!host_ || host_->captureState() != CaptureState::edit) return;
    context.clip(bounds());
    context.setStrokeColor(ui::Color::red());
    auto stroke = [&](const DrawPathInfo& info) {
        const double dx = info.endPoint.x - info.startPoint.x, dy = info.endPoint.y - info.startPoint.y;
        if (dx * dx < 0.01) return;
        // The corners are sorted so that a rectangle drawn in any direction has a positive size:
        // from (30, 40) to (10, 10) gives origin (10, 10) and size 20 by 30.
        context.strokeRect(ui::Rect(std::min(info.startPoint.x, info.endPoint.x),
                                    std::min(info.startPoint.y, info.endPoint.y), std::abs(dx), std::abs(dy)),
                           3);
    };
    for (const auto& info : rectArray) stroke(info);
    if (currentInfo) stroke(*currentInfo);
}

// ------------------------------------------------------------ ToolContainer

ToolContainer::ToolContainer(const ui::Rect& frame) : ui::View(frame) {
    // Each tag equals the number its button reports to toolClick: 2 translates, 1 saves, 0
    // cancels. SnipWindowController::toolClicked() tells the buttons apart by these numbers, so
    // the two must change together.
    translateButton_ = ui::Button::buttonWithTitle(QStringLiteral("翻译"), [this](ui::Button*) { click2(); });
    translateButton_->setTag(2);
    sureButton_ = ui::Button::buttonWithTitle(QStringLiteral("保存区域"), [this](ui::Button*) { click(); });
    sureButton_->setTag(1);
    cancelButton_ = ui::Button::buttonWithTitle(QStringLiteral("取消"), [this](ui::Button*) { click1(); });
    cancelButton_->setTag(0);
    buttons_ = {translateButton_, sureButton_, cancelButton_};
    for (ui::Button* button : buttons_) addSubview(button);
    layout();
}

// The buttons start at x = 10, 115 and 220, and the last ends at 310, inside kWidth. The places
// don't depend on the bar's own size, so they hold even while its frame is still empty.
void ToolContainer::layout() {
    ui::View::layout();
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(ui::Rect(10 + 105.0 * i, 0, 90, 26));
}

void ToolContainer::draw(ui::GraphicsContext& context, const ui::Rect&) {
    // The clip has to come before the fill, or the corners would be painted square.
    context.clip(ui::BezierPath::roundedRect(bounds(), 3, 3));
    context.fillRect(bounds(), ui::Color::white().withAlphaComponent(0.3));
}

// Presses on the bar outside its buttons start nothing.
void ToolContainer::mouseDown(ui::Event&) {}
void ToolContainer::mouseUp(ui::Event&) {}

// ------------------------------------------------------------ SnipView

SnipView::SnipView(Kind kind, const ui::Rect& frame) : ui::View(frame), kind_(kind) {}

// The scale is worked out from the picture itself: a bitmap 3840 pixels wide shown over 1920
// points gives 2 pixels per point. The width check keeps that division from being by zero.
std::optional<ui::Image> SnipView::imagePart(const ui::Rect& rect) const {
    if (!image || !image->isValid() || image->size().width <= 0) return std::nullopt;
    const double scale = image->bitmap().width() / image->size().width;
    // QImage::copy() fills whatever lies outside the bitmap with blank pixels, so the crop is
    // first cut to the bitmap; when nothing is left there is no part to draw.
    const QRect pixels = cropPixels(rect, bounds().size.height, scale).intersected(image->bitmap().rect());
    if (pixels.isEmpty()) return std::nullopt;
    return ui::Image(image->bitmap().copy(pixels), scale);
}

// Makes the bar once and keeps it on later calls, so both updateHighlight() and release() may ask
// for it. Its frame stays empty until placeToolBar() sets one.
void SnipView::addToolContainer() {
    if (toolContainer) return;
    toolContainer = new ToolContainer(ui::Rect());
    addSubview(toolContainer);
}

void SnipView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (background) context.drawImage(*background, bounds());
}

void SnipView::mouseDown(ui::Event& event) {
    if (!controller) return;
    // The panel has the display's frame, so adding the display's origin turns a window point into
    // a global one: (100, 50) on a display at (1920, 0) becomes (2020, 50).
    const ui::Point global(controller->displayFrame().origin.x + event.locationInWindow().x,
                           controller->displayFrame().origin.y + event.locationInWindow().y);
    // In the real-time tool any press that reaches this view ends the run; the selector starts or
    // restarts a selection instead.
    if (kind_ == Kind::realtime) {
        controller->click();
        return;
    }
    controller->press(global, event.clickCount());
}

void SnipView::mouseUp(ui::Event&) {
    if (controller && kind_ == Kind::selector) controller->release();
}

void SnipView::mouseDragged(ui::Event& event) {
    if (!controller || kind_ != Kind::selector) return;
    controller->drag(ui::Point(controller->displayFrame().origin.x + event.locationInWindow().x,
                               controller->displayFrame().origin.y + event.locationInWindow().y));
}

void SnipView::mouseMoved(ui::Event& event) {
    if (!controller || kind_ != Kind::selector) return;
    controller->move(ui::Point(controller->displayFrame().origin.x + event.locationInWindow().x,
                               controller->displayFrame().origin.y + event.locationInWindow().y));
}

void SnipView::keyPressEvent(QKeyEvent* event) {
    // Accepted in every case, so that Qt does not pass the key on to a parent widget.
    event->accept();
    if (controller) controller->keyPressed(event->key(), event->modifiers(), true);
}

void SnipView::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (controller) controller->keyPressed(event->key(), event->modifiers(), false);
}

// ------------------------------------------------------------ SnipDrawView

SnipDrawView::SnipDrawView(Kind kind, const ui::Rect& frame) : ui::View(frame), kind_(kind) {
    // The selection and what it carries only show: the pointer's moves,
    // presses and drags over them belong to the panel's view beneath, which
    // tracks the pointer across the whole display.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setBackgroundColor(ui::Color::clear());
    lineView_ = new ui::View;
    lineView_->setWantsLayer(true);
    lineView_->layer()->setBackgroundColor(ui::Color::clear());
    lineView_->layer()->setBorderColor(ui::Color::black());
    lineView_->layer()->setBorderWidth(1);
    // The selector shows a translucent frame 4 points wide, while the real-time tool's is clear
    // and only its inner line and handles are seen.
    if (kind_ == Kind::selector) {
        bgView_->layer()->setBorderColor(ui::Color::black().withAlphaComponent(0.4));
        bgView_->layer()->setBorderWidth(4);
    } else {
        bgView_->layer()->setBorderColor(ui::Color::clear());
        bgView_->layer()->setBorderWidth(3);
    }
    addSubview(bgView_);
    addSubview(lineView_);
    for (auto& quan : quans_) {
        quan = new ui::ImageView;
        quan->setWantsLayer(true);
        quan->layer()->setBackgroundColor(ui::Color::white());
        quan->layer()->setBorderColor(ui::Color::black());
        quan->layer()->setBorderWidth(1);
        quan->layer()->setCornerRadius(4);
        addSubview(quan);
    }
    // The real-time tool frames its region with the handles from the start.
    setHiddenQuan(kind_ == Kind::selector);
}

// The line's rectangle depends on whether the handles show, so the layout has to follow each
// change.
void SnipDrawView::setHiddenQuan(bool hidden) {
    isHiddenQuan_ = hidden;
    bgView_->setHidden(hidden);
    for (auto* quan : quans_) quan->setHidden(hidden);
    layout();
}

// For a selection of 200 by 100 the line is inset by 4 points in the real-time tool (192 by 92),
// by 2 in the selector with handles (196 by 96), and not at all without them. Sizes are held at
// zero for very small selections.
void SnipDrawView::layout() {
    ui::View::layout();
    const double w = frame().size.width, h = frame().size.height;
    bgView_->setFrame(ui::Rect(0, 0, w, h));
    if (kind_ == Kind::realtime)
        lineView_->setFrame(ui::Rect(4, 4, std::max(0.0, w - 8), std::max(0.0, h - 8)));
    else if (isHiddenQuan_)
        lineView_->setFrame(ui::Rect(0, 0, w, h));
    else
        lineView_->setFrame(ui::Rect(2, 2, std::max(0.0, w - 4), std::max(0.0, h - 4)));
    // Handles are 8 points square and lie inside the edges: for 200 by 100, x is 0, 96 or 192 and
    // y is 92, 46 or 0. The table pairs a column with a row and leaves out the centre.
    const double xs[3] = {0, (w - 8) / 2, w - 8};
    const double ys[3] = {h - 8, (h - 8) / 2, 0};  // top, middle, bottom
    const int places[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (int i = 0; i < 8; ++i) quans_[i]->setFrame(ui::Rect(xs[places[i][0]], ys[places[i][1]], 8, 8));
}

// Paints the lit picture from the panel view's `image` and `drawingRect`. Without an image it
// paints nothing and the background beneath shows through. The part is stretched over this view's
// bounds, so the frame and `drawingRect` must be set together, as applyCaptureRect() does.
void SnipDrawView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    ++drawCount_;
    if (!snipView) return;
    const ui::Rect rect = intersect(snipView->drawingRect, snipView->bounds());
    if (auto part = snipView->imagePart(rect)) context.drawImage(*part, bounds());
}

// ------------------------------------------------------------ SnipWindow

SnipWindow::SnipWindow(const ui::Rect& displayFrame) : ui::Panel(displayFrame, ui::StyleMask::nonactivatingPanel) {
    setCoversScreen(true);
    setLevel(kOverlayLevel);
    setFrame(displayFrame, true);
}

// ------------------------------------------------------------ SnipWindowController

const QString SnipWindowController::NOTIFICATION_NAME = QStringLiteral("kNotifyMouseLocationChange");

// The run number is read from the host here, so the host must already be on the new run when its
// controllers are made. showFailure() later uses it to stop that run and no newer one. The host is
// kept as a plain pointer and must outlive the controller.
SnipWindowController::SnipWindowController(Kind kind, SnipHost* host, const ui::Rect& displayFrame,
                                           double flipHeight, const QImage& picture, double scale)
    : kind_(kind), host_(host), run_(host->generation()), displayFrame_(displayFrame), flipHeight_(flipHeight) {
    // A scale of zero or less falls back to one pixel per point.
    screenScale = scale > 0 ? scale : 1;
    ui::Image origin(picture, screenScale);
    origin.setSize(displayFrame.size);
    originImage = origin;
    // Only the selector shows its display darkened.
    if (kind == Kind::selector) {
        ui::Image dark(darkened(picture, 0.41), screenScale);
        dark.setSize(displayFrame.size);
        darkImage = dark;
    }
}

SnipWindowController::~SnipWindowController() = default;

// Makes the status label on first use and returns the same one afterwards. It has no place in a
// view until setUp() adds it to the panel's view.
ui::TextField* SnipWindowController::tipLab() {
    if (!tipLab_) {
        tipLab_ = ui::TextField::wrappingLabelWithString(QStringLiteral("翻译中。。。"));
        tipLab_->setEditable(false);
        tipLab_->setMaximumNumberOfLines(0);
        tipLab_->setFont(ui::Font::systemFont(14));
        tipLab_->setAlignment(ui::TextAlignment::center);
        tipLab_->setTextColor(grey(0x33));
        tipLab_->setBackgroundColor(ui::Color::white());
        tipLab_->setDrawsBackground(true);
        tipLab_->setBordered(false);
    }
    return tipLab_;
}

// Global points to the panel's own: x = 2020 on a display that starts at 1920 becomes 100. Only
// the origin moves.
ui::Rect SnipWindowController::toPanel(const ui::Rect& global) const {
    return {global.origin.x - displayFrame_.origin.x, global.origin.y - displayFrame_.origin.y, global.size.width,
            global.size.height};
}

// Builds the window and views, then shows them. The other methods use snipView and snipDrawView
// without checking them, so this must come first. `captures` suits only a display that holds the
// region: with an empty rectangle the capture fails and showFailure() ends the run.
void SnipWindowController::setUp(const std::optional<SavedRegion>& region, bool captures) {
    const ui::Rect bounds(0, 0, displayFrame_.size.width, displayFrame_.size.height);
    if (kind_ == Kind::realtime) saveRect = snip::saveRect(region.value_or(defaultRegion()), displayFrame_);

    window_ = std::make_unique<SnipWindow>(displayFrame_);
    window_->mouseDelegate = this;
    snipView = new SnipView(kind_, bounds);
    snipView->controller = this;
    // The selector darkens the display; the real-time tool's window is clear,
    // which without a compositor means painting the picture as it was.
    snipView->background = kind_ == Kind::selector ? darkImage : originImage;
    window_->setContentView(snipView);

    snipDrawView = new SnipDrawView(kind_, bounds);
    snipDrawView->snipView = snipView;
    snipView->addSubview(snipDrawView);
    translatImgV = new ui::ImageView;
    translatImgV->setImageScaling(ui::ImageScaling::axesIndependently);
    snipDrawView->addSubview(translatImgV);
    // Over the selection but not inside it: a message wider than a small
    // selection is still read whole.
    snipView->addSubview(tipLab());
    translatImgV->setHidden(true);
    tipLab()->setHidden(true);

    if (kind_ == Kind::realtime) {
        cancelButton = ui::Button::buttonWithTitle(QStringLiteral("取消"), [this](ui::Button*) { click(); });
        snipView->addSubview(cancelButton);
    }
    // Pointer moves are wanted even while the application is not the active one, since a
    // non-activating panel does not make it so.
    snipView->trackingArea = std::make_shared<ui::TrackingArea>(
        bounds, ui::TrackingArea::mouseEnteredAndExited | ui::TrackingArea::mouseMoved | ui::TrackingArea::activeAlways,
        snipView);
    snipView->addTrackingArea(snipView->trackingArea);

    window_->orderFront();

    if (kind_ == Kind::selector) {
        // The pointer may not move after opening, so the first highlight is taken from where it is
        // now.
        updateHighlight(ui::Event::mouseLocation());
        return;
    }
    captureWindowRect = saveRect;
    applyCaptureRect(true);
    applyCaptureRect(false);
    if (captures) ui::MainQueue::asyncAfter(this, 0.25, [this] { captureAndTranslate(); });
}

// Lights this display when the pointer is on it; otherwise drops its lit picture and posts the
// notification with this controller as context. The tool bar is made here too but gets no place
// until a release.
void SnipWindowController::updateHighlight(ui::Point pointer) {
    if (stopped_) return;
    captureWindowRect = highlightRect(host_->windowInfoes(), displayFrame_, pointer, flipHeight_);
    if (containsPoint(displayFrame_, pointer)) {
        applyCaptureRect(true);
    } else {
        applyCaptureRect(false);
        ui::NotificationCenter::defaultCenter().post(NOTIFICATION_NAME, nullptr,
                                                      {{QStringLiteral("context"), QVariant::fromValue<QObject*>(this)}});
    }
    snipView->addToolContainer();
    snipView->toolContainer->toolClick = [this](int tag) { toolClicked(tag); };
}

// Clips the selection to this display and queues the matching view changes. A drag from x = 100 to
// 2000 on a display that ends at 1920 keeps a width of 1820, so a selection never spans two
// displays. `withImage` says whether the part under it is lit.
void SnipWindowController::applyCaptureRect(bool withImage) {
    if (!captureWindowRect) return;
    const ui::Rect clipped = intersect(*captureWindowRect, displayFrame_);
    captureWindowRect = clipped;
    // The real-time tool's second pass only clips the rectangle.
    if (kind_ == Kind::realtime && !withImage) return;
    // Nothing changed: no redraw. A display that dropped its picture when the
    // pointer left takes it again for the same rectangle.
    if (withImage && lastRect && *lastRect == clipped && showsImage_) return;
    // Already dark, so moves over another display cost no redraw here.
    if (!withImage && !showsImage_) return;
    if (kind_ == Kind::realtime) {
        if (clipped == ui::Rect()) return;  // this display does not hold the region
    } else {
        lastRect = clipped;
    }
    // Set before the views change, so that a second call made ahead of the queued update compares
    // with what will be shown, not with what is on screen.
    showsImage_ = withImage;
    // The rectangle is captured by value: each queued update shows that of its own call, even if
    // captureWindowRect has changed since.
    ui::MainQueue::async(this, [this, withImage, clipped] {
        snipView->image = withImage ? originImage : std::nullopt;
        const ui::Rect r = toPanel(clipped);
        snipView->drawingRect = r;
        snipView->setNeedsDisplay();
        snipDrawView->setFrame(r);
        snipDrawView->layout();
        snipDrawView->setNeedsDisplay();
        if (kind_ == Kind::realtime && cancelButton)
            cancelButton->setFrame(toolBarFrame(r, snipView->bounds(), 100, 30));
        // Last, because the bar is placed from the selection view's new frame.
        placeToolBar();
    });
}

// Starts a selection, or acts on a double click: inside the rectangle it saves the region, outside
// it closes the tool. The start is rounded down and drag() rounds the end up, so a drag right and
// up from (10.7, 20.3) to (50.2, 60.1) uses (10, 20) and (51, 61) and loses no partial point.
void SnipWindowController::press(ui::Point pointer, int clickCount) {
    const ui::Point p(std::floor(pointer.x), std::floor(pointer.y));
    hideHandles();
    if (clickCount == 2) {
        if (captureWindowRect && containsPoint(*captureWindowRect, p))
            useSelection(0);
        else
            host_->stop();
        return;
    }
    startPoint = p;
    switch (host_->captureState()) {
    case CaptureState::edit:
        if (snipView->toolContainer) snipView->toolContainer->setHidden(true);
        break;
    // Leaving this state freezes the highlight, because move() passes the pointer on only while it
    // lasts. After a drag the state stays at selecting, so a later press just sets a new start.
    case CaptureState::hilight:
        host_->setCaptureState(CaptureState::mouseFirstDown);
        break;
    default:
        break;
    }
}

void SnipWindowController::drag(ui::Point pointer) {
    switch (host_->captureState()) {
    case CaptureState::mouseFirstDown:
        host_->setCaptureState(CaptureState::selecting);
        break;
    case CaptureState::selecting:
        break;
    default:
        return;  // annotation drags belong to the edit state, which is never entered
    }
    // The state is shared by the displays but the start point is not: a drag on a panel that was
    // never pressed has nothing to start from.
    if (!startPoint) return;
    endPoint = ui::Point(std::ceil(pointer.x), std::ceil(pointer.y));
    captureWindowRect = selectionFromDrag(*startPoint, *endPoint);
    applyCaptureRect(true);
}

// Ends a press with or without a drag; after a plain click the highlighted window's rectangle
// stays as the selection.
void SnipWindowController::release() {
    const CaptureState state = host_->captureState();
    if (state != CaptureState::mouseFirstDown && state != CaptureState::selecting && state != CaptureState::waiting)
        return;
    snipView->setNeedsDisplay();
    snipView->addToolContainer();
    snipView->toolContainer->toolClick = [this](int tag) { toolClicked(tag); };
    if (captureWindowRect && showsHandles(captureWindowRect->size))
        ui::MainQueue::asyncAfter(this, 0.01, [this] { showHandles(); });
    // Stays set from here on, so each later applyCaptureRect() update moves the bar along with a
    // new drag. The call below uses the frame as it is now, and an update still queued places the
    // bar again.
    toolBarPlaced_ = true;
    placeToolBar();
}

// Goes to the host rather than to this controller alone, since a move can light one display and
// darken another.
void SnipWindowController::move(ui::Point pointer) {
    if (host_->captureState() == CaptureState::hilight) host_->pointerMoved(pointer);
}

void SnipWindowController::placeToolBar() {
    if (!toolBarPlaced_ || !snipView->toolContainer) return;
    snipView->toolContainer->setFrame(
        toolBarFrame(snipDrawView->frame(), snipView->bounds(), ToolContainer::kWidth, ToolContainer::kHeight));
    snipView->toolContainer->setHidden(false);
}

void SnipWindowController::showHandles() {
    // Runs from a timer, so the run may have ended in between.
    if (stopped_) return;
    snipDrawView->setHiddenQuan(false);
}

void SnipWindowController::hideHandles() { snipDrawView->setHiddenQuan(true); }

// Tags and actions are different numberings: tag 0 cancels, while action 0 saves. Tag 1 therefore
// becomes action 0.
void SnipWindowController::toolClicked(int tag) {
    if (tag == 0)
        host_->stop();
    else if (tag == 1)
        useSelection(0);
    else
        useSelection(2);
}

// Action 0 stores the region and closes the tool; any other value translates and leaves the
// overlay open. Nothing happens without a rectangle.
void SnipWindowController::useSelection(int action) {
    if (!captureWindowRect) return;
    if (action == 0) {
        const SavedRegion region = regionToSave(toPanel(*captureWindowRect), displayFrame_.origin.x);
        Defaults& defaults = Defaults::shared();
        defaults.setValue(QStringLiteral("screen_x"), region.x);
        defaults.setValue(QStringLiteral("screen_y"), region.y);
        defaults.setValue(QStringLiteral("screen_w"), region.w);
        defaults.setValue(QStringLiteral("screen_h"), region.h);
        defaults.setValue(QStringLiteral("screen_index"), region.index);
        // Stops the whole run, after the values are stored; no member of this object is used from
        // here on.
        host_->stop();
        ProgressHUD::showText(QStringLiteral("保存区域成功"));
        return;
    }
    captureAndTranslate();
}

// Gives nothing when there is no selection or it is under one point in either direction. The
// rectangle needs no clipping here, as applyCaptureRect() has cut it to the display.
std::optional<ui::Image> SnipWindowController::capturedImage() const {
    if (!captureWindowRect || !originImage) return std::nullopt;
    const ui::Rect r = toPanel(*captureWindowRect);
    if (r.size.width < 1 || r.size.height < 1) return std::nullopt;
    const QRect pixels = cropPixels(r, displayFrame_.size.height, screenScale);
    const QImage bitmap = originImage->bitmap().copy(pixels);
    if (bitmap.isNull()) return std::nullopt;
    return ui::Image(bitmap, screenScale);
}

void SnipWindowController::captureAndTranslate() {
    if (stopped_) return;
    // Cut from the frozen picture: never an earlier result, the tip or the
    // handles, whatever the overlay shows now.
    const auto image = capturedImage();
    if (!image) {
        showFailure(QStringLiteral("图片转换失败"));
        return;
    }
    // The result goes into a child of the selection view, so its rectangle starts at (0, 0). It is
    // fixed now and travels with the callback, so the reply keeps the size that was asked for.
    const ui::Rect bounds(0, 0, std::ceil(image->size().width), std::ceil(image->size().height));
    showTip(QStringLiteral("翻译中。。。"));

    // The engine is shared and holds one pair of callbacks, so a new request replaces those of the
    // one before. They are set before start(), and the QPointer makes a reply do nothing once this
    // controller is gone.
    ScreenTool& engine = ScreenTool::shared();
    engine.view = snipDrawView;
    QPointer<SnipWindowController> self(this);
    engine.reslutBlock = [self, bounds](const ui::Image& picture) {
        if (self) self->showResult(picture, bounds);
    };
    engine.reslutBlock1 = [self](const QString& text) {
        if (self) self->showFailure(text);
    };
    engine.start(*image, this);
}

void SnipWindowController::showResult(const ui::Image& image, const ui::Rect& rect) {
    if (stopped_) return;
    translatImgV->setFrame(rect);
    translatImgV->setImage(image);
    translatImgV->setHidden(false);
    tipLab()->setHidden(true);
}

void SnipWindowController::showTip(const QString& text) {
    ui::TextField* tip = tipLab();
    tip->setStringValue(text);
    // One line as wide as the text, wrapped only where the display is
    // narrower; centred on the selection and kept on the display.
    const ui::Rect display = snipView->bounds();
    // At least 70, because std::clamp() below needs its upper limit to be no smaller than its
    // lower one.
    const double widest = std::max(70.0, display.size.width - 2 * kTipMargin);
    const ui::Size line = tip->font().sizeOfText(text);
    // A text 500 points wide needs 520 with padding. On a display 300 wide `widest` is 260, so the
    // box is 260 wide with 520 / 260 = 2 lines; at a line height of 17 that makes 2 × 17 + 6 = 40
    // high.
    const double width = std::clamp(std::ceil(line.width) + 2 * kTipPadding, 70.0, widest);
    const double lines = std::max(1.0, std::ceil((std::ceil(line.width) + 2 * kTipPadding) / width));
    const double height = std::max(25.0, lines * std::ceil(line.height) + 6);
    const ui::Rect selection = snipDrawView->frame();
    const double x = selection.origin.x + (selection.size.width - width) / 2;
    const double y = selection.origin.y + (selection.size.height - height) / 2;
    // The low limit wins when the box is larger than the display and `high` turns negative, so the
    // text starts at the edge. std::clamp() does not allow such limits.
    auto keep = [](double value, double low, double high) { return std::max(low, std::min(value, high)); };
    tip->setFrame(ui::Rect(keep(x, 0, display.size.width - width), keep(y, 0, display.size.height - height), width,
                           height));
    tip->setHidden(false);
}

// A failure ends the tool: the message shows for a while, then the run stops.
void SnipWindowController::showFailure(const QString& text) {
    if (stopped_) return;
    if (kind_ == Kind::realtime) printLog({QStringLiteral("res="), text});
    showTip(text);
    // Copied for the timer below, so that stopRun() does nothing if another run has begun by the
    // time it fires.
    const quint64 run = run_;
    SnipHost* host = host_;
    // The selector closes once the message has been on screen long enough to
    // be read, as long as a toast of the same words stays.
    const double shownFor = kind_ == Kind::selector ? ProgressHUD::dismissTimeInterval(text) : 0.5;
    ui::MainQueue::asyncAfter(this, shownFor, [this, run, host] {
        tipLab()->setHidden(true);
        host->stopRun(run);
    });
}

void SnipWindowController::click() { host_->stop(); }

void SnipWindowController::holdKeyboard() {
    // Does nothing before setUp() has made the window. The keys then arrive in SnipView's key
    // events, which hand them to keyPressed().
    if (window_ && snipView) window_->holdKeyboard(snipView);
}

void SnipWindowController::keyPressed(int qtKey, Qt::KeyboardModifiers modifiers, bool pressed) {
    if (stopped_) return;
    // Keys without a code give a negative value and are dropped.
    const int code = ui::keyCodeFromQtKey(qtKey);
    if (code < 0) return;
    // The keyboard is this overlay's, so the system's hot keys are not told:
    // they are run from here.
    const bool handled = HotKeysController::handleKeyEvent(std::uint32_t(code), hotKeyModifiers(modifiers), pressed);
    // Closes the tool only when no hot key took Escape, and on the press, not on the release.
    if (!handled && pressed && code == kEscapeKeyCode) host_->stop();
}

// The flag is set first so that timers and replies still under way return early. The window is
// hidden but kept, because an update queued by applyCaptureRect() does not check the flag and
// still touches the views.
void SnipWindowController::shutDown() {
    stopped_ = true;
    if (window_) {
        window_->releaseKeyboard();
        window_->orderOut();
    }
}

}  // namespace snip
