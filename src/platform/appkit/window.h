#pragma once
#include <utility>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/geometry.h"

class QWidget;

namespace ui {

class View;
class ViewController;
class Window;
class Screen;

// Style mask bits.
namespace StyleMask {
constexpr unsigned borderless = 0;
constexpr unsigned titled = 1;
constexpr unsigned closable = 2;
constexpr unsigned miniaturizable = 4;
constexpr unsigned resizable = 8;
constexpr unsigned utilityWindow = 16;
constexpr unsigned nonactivatingPanel = 1 << 7;
constexpr unsigned hudWindow = 1 << 13;
constexpr unsigned fullSizeContentView = 1 << 15;
}  // namespace StyleMask

// Window levels: any level above normal keeps the window above normal windows.
namespace WindowLevel {
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int modalPanel = 8;
constexpr int mainMenu = 24;
constexpr int statusBar = 25;
constexpr int popUpMenu = 101;
constexpr int screenSaver = 1000;
constexpr int overlay = 102;
// The level the window system gives for a level key (0 base ... 20), as the
// platform numbers them; keys that name no level give the normal level.
int forKey(int key);
}  // namespace WindowLevel

enum class WindowButton { close, miniaturize, zoom };

// Told of a window's life. A delegate that is a QObject is forgotten when it dies.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window* window);
    virtual void windowWillClose(Window* window);
    virtual void windowDidResize(Window* window);
    virtual void windowDidMove(Window* window);
    virtual void windowDidBecomeKey(Window* window);
    virtual void windowDidResignKey(Window* window);
    virtual void windowDidMiniaturize(Window* window);
    virtual void windowDidDeminiaturize(Window* window);
};

// A top-level window holding a content view that fills it. A titled window
// keeps the window manager's decorations; a borderless one is frameless. The
// window belongs to the application: released-when-closed windows delete
// themselves (later) after closing, so hold them with QPointer.
class Window : public QObject {
    Q_OBJECT
public:
    // contentRect: size of the content, and its origin in global coordinates
    // (origin at the lower left of the primary screen, y up).
    Window(const Rect& contentRect, unsigned styleMask);
    ~Window() override;

    // The window of a widget (any widget inside it), or none.
    static Window* forWidget(const QWidget* widget);
    // Every window that exists, oldest first.
    static std::vector<Window*> allWindows();
    // Name of the notification posted (object: the window) before a window closes.
    static const char* willCloseNotification;
    static const char* didResizeNotification;

    // Content.
    View* contentView() const;
    void setContentView(View* view);
    ViewController* contentViewController() const;
    // Makes the controller's view the content view; the window owns the controller
    // and lets the one it replaces go.
    void setContentViewController(ViewController* controller);

    // Geometry, in global coordinates (y up).
    Rect frame() const;
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point origin);
    Rect contentRect() const { return frame(); }
    void setContentSize(Size size);
    void setMinSize(Size size);
    void setMaxSize(Size size);
    // Centres the window on its screen's visible area.
    void center();
    std::optional<Screen> screen() const;
    Point mouseLocationOutsideOfEventStream() const;  // in window coordinates
    Point convertPointFromScreen(Point p) const;
    Point convertPointToScreen(Point p) const;

    // Style.
    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask);
    int level() const { return level_; }
    void setLevel(int level);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& color);
    QString title() const;
    void setTitle(const QString& title);
    bool titlebarAppearsTransparent() const { return transparentTitlebar_; }
    void setTitlebarAppearsTransparent(bool transparent) { transparentTitlebar_ = transparent; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool hasShadow() const { return shadow_; }
    void setHasShadow(bool shadow) { shadow_ = shadow; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores);
    bool hasStandardButton(WindowButton button) const;
    void setStandardButtonHidden(WindowButton button, bool hidden);
    bool isStandardButtonHidden(WindowButton button) const;
    // Light or dark look; the layer draws light.
    QString appearanceName() const { return appearance_; }
    void setAppearanceName(const QString& name) { appearance_ = name; }
    bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMoved_ = accepts; }

    // Keyboard focus: the widget (a view or a control inside this window) that
    // gets key events; none gives it back to the window.
    bool makeFirstResponder(QWidget* responder);
    QWidget* firstResponder() const;

    // Keeps `child` above this window while both are shown, whatever this
    // window's level: the window manager stacks it over this one (a
    // transient window on X11). A child has one parent; adding it to
    // another moves it.
    void addChildWindow(Window* child);
    Window* parentWindow() const { return parentWindow_; }

    // Ordering and closing. A window shown for the first time while the key
    // window is kept above others (a pinned meeting opening its settings)
    // becomes the key window's child, unless it is kept above itself:
    // otherwise it would open under the window it was opened from.
    void makeKeyAndOrderFront();
    void orderFront();
    void orderFrontRegardless();
    void orderOut();
    void makeKey();
    bool isVisible() const;
    bool isKeyWindow() const;
    virtual bool canBecomeKeyWindow() const;
    // Asks the delegate, then closes when it agrees.
    void performClose();
    // Escape pressed in the window (a key press that no focused control
    // took): the topmost shown view that answers View::cancelOperation()
    // takes it, subviews before their superview and later subviews before
    // earlier ones, so only the popup or alert on top closes. False when no
    // view took it.
    bool cancelOperation();
    // Closes without asking: will-close, then hidden; deleted later when released-when-closed.
    void close();
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
    void miniaturize();
    void deminiaturize();
    bool isMiniaturized() const;

    WindowDelegate* delegate() const;
    void setDelegate(WindowDelegate* delegate);

    // True once the window has painted its first frame on screen.
    bool hasDrawnFirstFrame() const { return drawnFirstFrame_; }
    // Runs `work` once the first frame is on screen (soon after, from the
    // event loop; at once in the same way when it already is). Dropped when
    // `context` goes first. Slow work kept out of the window's first frame.
    void afterFirstFrame(QObject* context, std::function<void()> work);

    // The Qt top-level widget (for tests and embedding).
    QWidget* widget() const { return widget_; }

    // Internal: from the top-level widget.
    void widgetResized();
    void widgetMoved();
    void widgetActivationChanged(bool active);
    void widgetMinimizedChanged(bool minimized);
    void widgetCloseRequested();
    void widgetBackgroundPressed();
    void widgetPainted();
    bool allowsBackgroundMove() const;

protected:
    virtual unsigned extraWindowFlags() const;
    void applyWindowFlags();

private:
    void appearance(bool appearing, bool begin);
    void updateSizeLimits();
    // Hands the parent to the platform window, which is made anew when the
    // window flags change.
    void applyParentWindow();
    void joinKeptAboveOpener();

    QWidget* widget_ = nullptr;
    QPointer<View> contentView_;
    QPointer<ViewController> contentViewController_;
    unsigned styleMask_;
    int level_ = WindowLevel::normal;
    bool opaque_ = true;
    Color background_;
    bool transparentTitlebar_ = false;
    bool movableByBackground_ = false;
    bool movable_ = true;
    bool shadow_ = true;
    bool ignoresMouse_ = false;
    bool releasedWhenClosed_ = true;
    bool acceptsMouseMoved_ = false;
    bool hiddenButtons_[3] = {false, false, false};
    QString appearance_;
    Size minSize_;
    Size maxSize_;
    QPointer<Window> parentWindow_;
    WindowDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    bool closing_ = false;
    bool drawnFirstFrame_ = false;
    bool shownBefore_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> afterFirstFrame_;
};

}  // namespace ui
