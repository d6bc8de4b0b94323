#include "platform/appkit/window.h"
#include "platform/appkit/window_background_move.h"

#include <QApplication>
#include <QPointer>

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/appkit/application.h"
#include "platform/appkit/flush_pacing.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/modal_placement.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"

namespace ui {

const char* Window::willCloseNotification = "NSWindowWillCloseNotification";
const char* Window::didResizeNotification = "NSWindowDidResizeNotification";

int WindowLevel::forKey(int key) {
    switch (key) {
    case 5: return floating;
    case 6: return floating;  // torn-off menus
    case 7: return 20;        // dock
    case 8: return mainMenu;
    case 9: return statusBar;
    case 10: return modalPanel;
    case 11: return popUpMenu;
    case 12: return 500;  // dragging
    case 13: return screenSaver;
    case 15: return overlay;
    case 16: return 200;  // help
    case 17: return 19;   // utility
    default: return normal;
    }
}

bool WindowDelegate::windowShouldClose(Window*) { return true; }
void WindowDelegate::windowWillClose(Window*) {}
void WindowDelegate::windowDidResize(Window*) {}
void WindowDelegate::windowDidMove(Window*) {}
void WindowDelegate::windowDidBecomeKey(Window*) {}
void WindowDelegate::windowDidResignKey(Window*) {}
void WindowDelegate::windowDidMiniaturize(Window*) {}
void WindowDelegate::windowDidDeminiaturize(Window*) {}

namespace {

std::vector<Window*>& registry() {
    static std::vector<Window*> windows;
    return windows;
}

// The top-level widget under a window: paints the background, forwards the
// window manager's requests and presses that no view took.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window* owner) : owner_(owner) {
        flushLater_.setSingleShot(true);
        flushLater_.setTimerType(Qt::PreciseTimer);
        connect(&flushLater_, &QTimer::timeout, this, [this] {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(this, &request);
        });
        sinceStart_.start();
    }

    void detach() { owner_ = nullptr; }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return QWidget::event(event);
        // Composed through OpenGL, a flush costs the whole window's image:
        // flushes keep their pace (FlushPacing) and a request that comes
        // early waits, the repaint manager keeping what it asks to paint.
        const bool paced = composesThroughOpenGL();
        const double start = nowMs();
        if (paced) {
            pacing_.setFrameMs(frameMs());
            if (const double wait = pacing_.waitMs(start); wait > 0) {
                if (!flushLater_.isActive()) flushLater_.start(int(std::ceil(wait)));
                return true;
            }
            flushLater_.stop();
        }
        // Frames settle before the window paints, whatever the order of posted work.
        if (owner_) {
            View* content = owner_->contentView();
            if (content && content->hasPendingLayoutPass()) content->layoutSubtreeIfNeeded();
        }
        const bool handled = QWidget::event(event);
        if (paced) pacing_.flushed(start, nowMs());
        return handled;
    }
    void paintEvent(QPaintEvent*) override {
        if (!owner_) return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QColor color = owner_->backgroundColor().toQt();
        if (owner_->isOpaque()) color.setAlphaF(1.0);
        painter.fillRect(rect(), color);
        painter.end();
        owner_->widgetPainted();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (owner_) owner_->widgetResized();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (owner_) owner_->widgetMoved();
    }
    void closeEvent(QCloseEvent* event) override {
        // The window decides: a refusing delegate keeps it open.
        event->ignore();
        if (owner_) owner_->widgetCloseRequested();
    }
    // A move starts only once the pointer has been dragged with the button
    // held. Asking the window manager to move at the press itself goes wrong
    // when the release comes before the request is served: the move then
    // follows the pointer until the next click.
    void mousePressEvent(QMouseEvent* event) override {
        if (owner_ && event->button() == Qt::LeftButton && owner_->allowsBackgroundMove()) {
            event->accept();
            pressedAt_ = event->globalPosition();
            moveArmed_ = true;
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (moveArmed_ && owner_) {
            if (!(event->buttons() & Qt::LeftButton)) {
                moveArmed_ = false;  // the release went elsewhere
            } else if ((event->globalPosition() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
                moveArmed_ = false;
                owner_->widgetBackgroundPressed();
            }
            event->accept();
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (moveArmed_ && event->button() == Qt::LeftButton) {
            moveArmed_ = false;
            event->accept();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    // Escape that no control took closes what is on top of the window.
    void keyPressEvent(QKeyEvent* event) override {
        if (owner_ && event->key() == Qt::Key_Escape &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && owner_->cancelOperation()) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (!owner_) return;
        if (event->type() == QEvent::ActivationChange) owner_->widgetActivationChanged(isActiveWindow());
        if (event->type() == QEvent::WindowStateChange) owner_->widgetMinimizedChanged(isMinimized());
    }

private:
    bool composesThroughOpenGL() const {
        const QWindow* window = windowHandle();
        return window && window->surfaceType() == QSurface::OpenGLSurface;
    }
    double frameMs() const {
        const QScreen* on = screen();
        const double rate = on ? on->refreshRate() : 0;
        return rate >= 24 ? 1000.0 / rate : 1000.0 / 60;
    }
    double nowMs() const { return double(sinceStart_.nsecsElapsed()) / 1e6; }

    Window* owner_;
    QPointF pressedAt_;
    bool moveArmed_ = false;
    FlushPacing pacing_{1000.0 / 60};
    QTimer flushLater_;
    QElapsedTimer sinceStart_;
};

// The topmost shown view under `view` (itself included) that takes Escape.
bool cancelTopmost(View* view) {
    if (!view || view->isHidden()) return false;
    const std::vector<View*> subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (cancelTopmost(*it)) return true;
    return view->cancelOperation();
}

void forEachController(View* root, const std::function<void(ViewController*)>& fn) {
    if (!root) return;
    if (ViewController* c = root->viewController()) fn(c);
    for (View* s : root->subviews()) forEachController(s, fn);
}

// The top-level widget of the application's last mouse press: the window a
// click opened something from. The active window cannot say it: the window
// system tells of a change of focus after the click that made it, so a click
// on the home page can still find a feature window that was just minimised
// as the active one.
class LastPressWatch : public QObject {
public:
    static QWidget* window() {
        // Goes with the application object; a later one gets a watch anew.
        static QPointer<LastPressWatch> watch;
        if (!watch && qApp) {
            watch = new LastPressWatch;
            watch->setParent(qApp);
            qApp->installEventFilter(watch);
        }
        return watch ? watch->pressed_.data() : nullptr;
    }
    // Starts watching before the first window shows.
    static void start() { (void)window(); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && target->isWidgetType())
            pressed_ = static_cast<QWidget*>(target)->window();
        return false;
    }

private:
    QPointer<QWidget> pressed_;
};

}  // namespace

Window::Window(const Rect& contentRect, unsigned styleMask)
    : styleMask_(styleMask), background_(Color::windowBackgroundColor()) {
    LastPressWatch::start();
    widget_ = new WindowWidget(this);
    widget_->setProperty("ui_window", QVariant::fromValue(static_cast<QObject*>(this)));
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    applyWindowFlags();
    const Rect r = contentRect.standardized();
    widget_->resize(int(std::lround(r.size.width)), int(std::lround(r.size.height)));
    setFrameOrigin(r.origin);
    auto* content = new View(Rect(0, 0, r.size.width, r.size.height));
    content->setAutoresizingMask(AutoresizingMask::width | AutoresizingMask::height);
    setContentView(content);
    updateSizeLimits();
    registry().push_back(this);
    Application::shared().installKeyEquivalents(widget_);
}

std::vector<Window*> Window::allWindows() { return registry(); }

Window::~Window() {
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (contentViewController_) delete contentViewController_.data();
    if (widget_) {
        static_cast<WindowWidget*>(widget_)->detach();
        delete widget_;
    }
}

Window* Window::forWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* top = widget->window();
    return qobject_cast<Window*>(top->property("ui_window").value<QObject*>());
}

// ---------------------------------------------------------------- content

View* Window::contentView() const { return contentView_; }

void Window::setContentView(View* view) {
    if (view == contentView_) return;
    View* old = contentView_;
    if (old) {
        old->removeFromSuperview();
        if (!old->viewController()) old->deleteLater();
    }
    contentView_ = view;
    if (!view) return;
    view->removeFromSuperview();
    std::function<void(View*)> will = [&](View* v) {
        v->viewWillMoveToWindow(this);
        for (View* s : v->subviews()) will(s);
    };
    will(view);
    view->setParent(widget_);
    view->setAutoresizingMask(AutoresizingMask::width | AutoresizingMask::height);
    view->setFrame(Rect(0, 0, widget_->width(), widget_->height()));
    view->setGeometry(0, 0, widget_->width(), widget_->height());
    if (!view->isHidden()) view->show();
    view->windowChanged(this);
    view->setNeedsLayout(true);
}

ViewController* Window::contentViewController() const { return contentViewController_; }

void Window::setContentViewController(ViewController* controller) {
    if (controller == contentViewController_) return;
    ViewController* old = contentViewController_;
    contentViewController_ = controller;
    if (controller) {
        controller->setParent(this);
        View* view = controller->view();
        setContentView(view);
    } else {
        setContentView(new View(Rect(0, 0, widget_->width(), widget_->height())));
    }
    if (old) old->deleteLater();
}

// ---------------------------------------------------------------- geometry

Rect Window::frame() const { return Screen::fromQtGlobal(QRectF(widget_->geometry())); }

void Window::setFrame(const Rect& frame, bool) {
    const QRectF q = Screen::toQtGlobal(frame);
    widget_->setMinimumSize(0, 0);
    widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget_->setGeometry(q.toAlignedRect());
    updateSizeLimits();
    // A hidden widget hears of its new size only when shown; the content follows now.
    if (contentView_) contentView_->setFrame(Rect(0, 0, widget_->width(), widget_->height()));
}

void Window::setFrameOrigin(Point origin) {
    const Rect f = frame();
    setFrame(Rect(origin, f.size));
}

void Window::setContentSize(Size size) {
    const Rect f = frame();
    // The top edge stays where it is, like the platform's windows.
    setFrame(Rect(f.origin.x, f.maxY() - size.height, size.width, size.height));
}

void Window::setMinSize(Size size) {
    minSize_ = size;
    updateSizeLimits();
}

void Window::setMaxSize(Size size) {
    maxSize_ = size;
    updateSizeLimits();
}

void Window::updateSizeLimits() {
    const bool resizable = (styleMask_ & StyleMask::resizable) != 0;
    if (!resizable && (styleMask_ & StyleMask::titled)) {
        widget_->setFixedSize(widget_->size());
        return;
    }
    widget_->setMinimumSize(int(minSize_.width), int(minSize_.height));
    widget_->setMaximumSize(maxSize_.width > 0 ? int(maxSize_.width) : QWIDGETSIZE_MAX,
                            maxSize_.height > 0 ? int(maxSize_.height) : QWIDGETSIZE_MAX);
}

void Window::center() {
    QScreen* screen = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The whole window, its decorations included, goes to the middle: move()
    // places the outer frame's corner.
    const QSize size = widget_->frameGeometry().size();
    widget_->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

std::optional<Screen> Window::screen() const {
    for (const Screen& s : Screen::screens())
        if (s.qt() == widget_->screen()) return s;
    return Screen::main();
}

Point Window::mouseLocationOutsideOfEventStream() const {
    const QPointF local = widget_->mapFromGlobal(QPointF(QCursor::pos()));
    return {local.x(), widget_->height() - local.y()};
}

Point Window::convertPointFromScreen(Point p) const {
    const QPointF qtGlobal(p.x, Screen::primaryHeight() - p.y);
    const QPointF local = widget_->mapFromGlobal(qtGlobal);
    return {local.x(), widget_->height() - local.y()};
}

Point Window::convertPointToScreen(Point p) const {
    const QPointF global = widget_->mapToGlobal(QPointF(p.x, widget_->height() - p.y));
    return {global.x(), Screen::primaryHeight() - global.y()};
}

// ---------------------------------------------------------------- style

unsigned Window::extraWindowFlags() const { return 0; }

void Window::applyWindowFlags() {
    const bool visible = widget_->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    if (styleMask_ & StyleMask::titled) {
        flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (styleMask_ & StyleMask::closable) flags |= Qt::WindowCloseButtonHint;
        if ((styleMask_ & StyleMask::miniaturizable) && !hiddenButtons_[int(WindowButton::miniaturize)])
            flags |= Qt::WindowMinimizeButtonHint;
        if ((styleMask_ & StyleMask::resizable) && !hiddenButtons_[int(WindowButton::zoom)])
            flags |= Qt::WindowMaximizeButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (level_ > WindowLevel::normal) flags |= Qt::WindowStaysOnTopHint;
    if (ignoresMouse_) flags |= Qt::WindowTransparentForInput;
    flags |= Qt::WindowFlags(int(extraWindowFlags()));
    // A child is the platform's transient window of its parent, which the
    // window manager keeps above the parent; a plain window is made a dialog
    // for that (tool windows are transient already).
    if (parentWindow_ && (flags & Qt::WindowType_Mask) == Qt::Window)
        flags = (flags & ~Qt::WindowFlags(Qt::WindowType_Mask)) | Qt::Dialog;
    if (widget_->windowFlags() != flags) {
        const bool wasActive = widget_->isActiveWindow();
        widget_->setWindowFlags(flags);
        applyParentWindow();
        if (visible) widget_->show();  // changing flags hides a shown window
        // and deactivates it: without this, key equivalents stay dead until
        // the user clicks the window again.
        // Hiding cleared the application's active window, but the platform
        // may keep the same focus window and so never report a change that
        // would set it again.
        if (visible && wasActive) {
            widget_->activateWindow();
            if (!QApplication::activeWindow()) QApplication::setActiveWindow(widget_);
        }
    }
}

void Window::setStyleMask(unsigned mask) {
    styleMask_ = mask;
    applyWindowFlags();
    widget_->setMinimumSize(0, 0);
    widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updateSizeLimits();
}

void Window::setLevel(int level) {
    level_ = level;
    applyWindowFlags();
}

void Window::setOpaque(bool opaque) {
    opaque_ = opaque;
    widget_->setAttribute(Qt::WA_TranslucentBackground, !opaque);
    widget_->update();
}

void Window::setBackgroundColor(const Color& color) {
    background_ = color;
    widget_->update();
}

QString Window::title() const { return widget_->windowTitle(); }
void Window::setTitle(const QString& title) { widget_->setWindowTitle(title); }

void Window::setIgnoresMouseEvents(bool ignores) {
    ignoresMouse_ = ignores;
    applyWindowFlags();
}

bool Window::hasStandardButton(WindowButton button) const {
    if (!(styleMask_ & StyleMask::titled)) return false;
    switch (button) {
    case WindowButton::close: return styleMask_ & StyleMask::closable;
    case WindowButton::miniaturize: return styleMask_ & StyleMask::miniaturizable;
    case WindowButton::zoom: return styleMask_ & StyleMask::resizable;
    }
    return false;
}

void Window::setStandardButtonHidden(WindowButton button, bool hidden) {
    hiddenButtons_[int(button)] = hidden;
    applyWindowFlags();
}

bool Window::isStandardButtonHidden(WindowButton button) const { return hiddenButtons_[int(button)]; }

// ---------------------------------------------------------------- ordering

void Window::appearance(bool appearing, bool begin) {
    forEachController(contentView_, [&](ViewController* c) {
        if (begin)
            c->beginAppearance(appearing);
        else
            c->endAppearance();
    });
}

void Window::addChildWindow(Window* child) {
    if (!child || child == this) return;
    child->parentWindow_ = this;
    child->applyWindowFlags();
    child->applyParentWindow();
    // Once the parent is gone the child is a plain window again, unless it
    // has found another parent meanwhile.
    QPointer<Window> weakChild(child);
    connect(this, &QObject::destroyed, child, [weakChild] {
        if (weakChild && !weakChild->parentWindow_) weakChild->applyWindowFlags();
    });
}

void Window::applyParentWindow() {
    if (!parentWindow_) return;
    widget_->winId();  // makes the platform windows, so that the link holds when shown
    parentWindow_->widget()->winId();
    if (QWindow* handle = widget_->windowHandle())
        handle->setTransientParent(parentWindow_->widget()->windowHandle());
}

void Window::joinKeptAboveOpener() {
    shownBefore_ = true;
    if (parentWindow_ || isKeptAbove(widget_)) return;
    // Opened by a click in a window kept above others (a pinned meeting's
    // settings): it shows above that window. What a click elsewhere opens (a
    // feature window from the home page) stays a window of its own.
    QWidget* pressed = LastPressWatch::window();
    Window* opener = forWidget(pressed);
    if (!opener || opener == this || pressed != QApplication::activeWindow() || !opener->isVisible() ||
        opener->widget()->isMinimized() || !isKeptAbove(opener->widget()))
        return;
    opener->addChildWindow(this);
}

void Window::orderFront() {
    if (contentView_) contentView_->layoutSubtreeIfNeeded();
    if (!shownBefore_) joinKeptAboveOpener();
    applyParentWindow();
    const bool wasVisible = widget_->isVisible();
    if (!wasVisible) appearance(true, true);
    widget_->show();
    widget_->raise();
    if (!wasVisible) appearance(true, false);
}

bool Window::makeFirstResponder(QWidget* responder) {
    if (!responder) {
        if (QWidget* focused = widget_->focusWidget()) focused->clearFocus();
        widget_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (responder->window() != widget_) return false;
    if (responder->focusPolicy() == Qt::NoFocus) responder->setFocusPolicy(Qt::ClickFocus);
    responder->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* Window::firstResponder() const { return widget_->focusWidget(); }

void Window::orderFrontRegardless() { orderFront(); }

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKey();
}

void Window::makeKey() {
    if (!canBecomeKeyWindow()) return;
    widget_->activateWindow();
}

void Window::orderOut() {
    if (!widget_->isVisible()) return;
    appearance(false, true);
    widget_->hide();
    appearance(false, false);
}

bool Window::isVisible() const { return widget_->isVisible(); }
bool Window::isKeyWindow() const { return widget_->isActiveWindow(); }

bool Window::canBecomeKeyWindow() const {
    // Borderless windows do not take the keyboard unless a subclass says so.
    return (styleMask_ & StyleMask::titled) != 0;
}

bool Window::cancelOperation() { return cancelTopmost(contentView_); }

void Window::performClose() {
    if (WindowDelegate* d = delegate(); d && !d->windowShouldClose(this)) return;
    close();
}

void Window::close() {
    if (closing_) return;
    closing_ = true;
    if (WindowDelegate* d = delegate()) d->windowWillClose(this);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(willCloseNotification), this);
    orderOut();
    closing_ = false;
    if (releasedWhenClosed_) deleteLater();
}

void Window::miniaturize() { widget_->showMinimized(); }

void Window::deminiaturize() {
    if (widget_->isMinimized()) widget_->showNormal();
}

bool Window::isMiniaturized() const { return widget_->isMinimized(); }

WindowDelegate* Window::delegate() const {
    if (delegateIsObject_ && !delegateObject_) return nullptr;
    return delegate_;
}

void Window::setDelegate(WindowDelegate* delegate) {
    delegate_ = delegate;
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateObject_ = object;
    delegateIsObject_ = object != nullptr;
}

// ---------------------------------------------------------------- from the widget

void Window::widgetResized() {
    if (contentView_) contentView_->setFrame(Rect(0, 0, widget_->width(), widget_->height()));
    if (WindowDelegate* d = delegate()) d->windowDidResize(this);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(didResizeNotification), this);
}

void Window::widgetMoved() {
    if (WindowDelegate* d = delegate()) d->windowDidMove(this);
}

void Window::widgetActivationChanged(bool active) {
    WindowDelegate* d = delegate();
    if (!d) return;
    if (active)
        d->windowDidBecomeKey(this);
    else
        d->windowDidResignKey(this);
}

void Window::widgetMinimizedChanged(bool minimized) {
    WindowDelegate* d = delegate();
    if (!d) return;
    if (minimized)
        d->windowDidMiniaturize(this);
    else
        d->windowDidDeminiaturize(this);
}

void Window::widgetCloseRequested() {
    if (styleMask_ & StyleMask::closable || !(styleMask_ & StyleMask::titled)) performClose();
}

namespace {

// Holds a window's replacement for the window manager's move.
class BackgroundMoveHandler : public QObject {
public:
    BackgroundMoveHandler(QObject* parent, std::function<void()> handler) : QObject(parent), handler(std::move(handler)) {
        setObjectName(QStringLiteral("ui_background_move_handler"));
    }
    std::function<void()> handler;
};

BackgroundMoveHandler* backgroundMoveHandlerOf(QWidget* widget) {
    return static_cast<BackgroundMoveHandler*>(
        widget->findChild<QObject*>(QStringLiteral("ui_background_move_handler"), Qt::FindDirectChildrenOnly));
}

}  // namespace

void setBackgroundMoveHandler(Window& window, std::function<void()> handler) {
    delete backgroundMoveHandlerOf(window.widget());
    if (handler) new BackgroundMoveHandler(window.widget(), std::move(handler));
}

void Window::afterFirstFrame(QObject* context, std::function<void()> work) {
    if (!work) return;
    if (drawnFirstFrame_) {
        QTimer::singleShot(0, context ? context : widget_, std::move(work));
        return;
    }
    afterFirstFrame_.emplace_back(context ? context : widget_, std::move(work));
}

void Window::widgetPainted() {
    if (drawnFirstFrame_) return;
    drawnFirstFrame_ = true;
    // From the event loop: the frame being painted reaches the screen first.
    auto waiting = std::move(afterFirstFrame_);
    afterFirstFrame_.clear();
    for (auto& [context, work] : waiting) {
        if (context) QTimer::singleShot(0, context.data(), std::move(work));
    }
}

// Called once the pointer has been dragged over the background with the
// button held (never at the press itself).
void Window::widgetBackgroundPressed() {
    if (BackgroundMoveHandler* replacement = backgroundMoveHandlerOf(widget_)) {
        replacement->handler();
        return;
    }
    if (QWindow* handle = widget_->windowHandle()) handle->startSystemMove();
}

bool Window::allowsBackgroundMove() const { return movable_ && movableByBackground_; }

}  // namespace ui
