#include "platform/appkit/modal_placement.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/appkit/button.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace ui {

namespace {

bool shown(const QWidget* widget) { return widget && widget->isVisible() && !widget->isMinimized(); }

qint64 coveredOf(const QRect& place, const QRect& area) {
    const QRect both = place.intersected(area);
    return both.isEmpty() ? qint64(0) : qint64(both.width()) * both.height();
}

// Where a frame of `frame`'s size stands clear of `area`: the first side of
// it, below, above, right or left, that fits on the screen whole, else the
// side that covers least of it; `frame`'s own place when it covers nothing.
QPoint clearPlace(const QRect& frame, const QRect& area, const QScreen* screen) {
    qint64 least = coveredOf(frame, area);
    if (least == 0 || !screen) return frame.topLeft();
    const QRect room = screen->availableGeometry();
    constexpr int gap = 12;
    const QSize size = frame.size();
    const QPoint centred = area.center() - QPoint(size.width() / 2, size.height() / 2);
    const QPoint sides[] = {
        {centred.x(), area.bottom() + 1 + gap},
        {centred.x(), area.top() - gap - size.height()},
        {area.right() + 1 + gap, centred.y()},
        {area.left() - gap - size.width(), centred.y()},
    };
    QPoint best = frame.topLeft();
    for (QPoint side : sides) {
        side.setX(std::clamp(side.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
        side.setY(std::clamp(side.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
        const qint64 left = coveredOf(QRect(side, size), area);
        if (left < least) {
            least = left;
            best = side;
        }
        if (least == 0) break;
    }
    return best;
}

const QScreen* screenOf(const QRect& area, const QWidget* dialog) {
    if (const QScreen* screen = QGuiApplication::screenAt(area.center())) return screen;
    return dialog->screen();
}

// The shown window of ours `dialog` is transient for; none when it names none.
QWidget* ownerOf(const QWidget* dialog) {
    const QWindow* handle = dialog->windowHandle();
    const QWindow* parent = handle ? handle->transientParent() : nullptr;
    if (!parent) return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != dialog && widget->windowHandle() == parent) return shown(widget) ? widget : nullptr;
    return nullptr;
}

// The X connection, on an X display; none elsewhere.
xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* connection) {
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE && connection) {
        static const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
        if (reply) atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// The borders the window manager put around the mapped `window`, as it says
// on the X server (_NET_FRAME_EXTENTS); none before it has framed the window,
// or off X. Asked of the server each time: the toolkit's own copy may still
// be the one from before the window manager framed the window.
std::optional<QMargins> frameExtentsOnScreen(const QWidget* window) {
    xcb_connection_t* connection = xConnection();
    if (!connection || !window->windowHandle() || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const xcb_atom_t atom = frameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->windowHandle()->winId()), atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::optional<QMargins> extents;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(reply));
        extents = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(reply);
    return extents;
}

// Where `window` stands on the screen with the window manager's frame: its
// geometry with the borders the X server has for it; the toolkit's frame
// off X or before the window is framed.
QRect frameOnScreen(const QWidget* window) {
    if (const std::optional<QMargins> extents = frameExtentsOnScreen(window))
        return window->geometry().marginsAdded(*extents);
    return window->frameGeometry();
}

// Sends `window`, whose frame is (or will be, once framed) `frame`, so that
// its frame's corner is at `place`. The window itself is placed: the
// toolkit would place it by the borders it last heard of, none before the
// window manager framed it, and the frame would then stand a title bar's
// height off where it was sent.
void sendFrameTo(QWidget* window, const QRect& frame, const QPoint& place) {
    if (place == frame.topLeft()) return;
    const QRect client = window->geometry();
    window->setGeometry(QRect(place + (client.topLeft() - frame.topLeft()), client.size()));
}

// Whether the user can use `widget`: a button, a field, a list to choose
// from, a view that takes clicks, a web page.
bool isControl(const QWidget* widget) {
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
        qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QAbstractSlider*>(widget) || widget->inherits("QWebEngineView"))
        return true;
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
    if (qobject_cast<const Button*>(widget)) return true;
    if (const auto* view = qobject_cast<const View*>(widget)) return !view->gestureRecognizers().empty();
    return false;
}

// The places of `window`'s controls on the screen that a click reaches now:
// none under a cover of the window (a popup over the page) counts, nor a
// view that takes clicks over half the window or more (a cover that closes
// its popup, a background).
void addControlsOf(const QWidget* window, std::vector<QRect>& controls) {
    const QRect client = window->geometry();
    const qint64 half = qint64(client.width()) * client.height() / 2;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->size().isEmpty() || !isControl(child)) continue;
        const QRect place = QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).intersected(client);
        if (place.isEmpty() || qint64(place.width()) * place.height() >= half) continue;
        const QWidget* hit = window->childAt(window->mapFromGlobal(place.center()));
        if (hit && hit != child && !child->isAncestorOf(hit) && !hit->isAncestorOf(child)) continue;
        controls.push_back(place);
    }
}

// Whether `window` is one a notice keeps clear of: a window of ours on
// screen that takes clicks, or a dialog the user must answer.
bool holdsControls(const QWidget* window) {
    if (!shown(window) || window->windowFlags().testFlag(Qt::WindowTransparentForInput)) return false;
    if (const Window* own = Window::forWidget(window); own && own->widget() == window) return true;
    const auto* dialog = qobject_cast<const QDialog*>(window);
    return dialog && (dialog->isModal() || dialog->windowModality() != Qt::NonModal);
}

// Keeps every dialog that asks nothing (keepClearOfOwner) clear of what the
// user may need on screen: each window of ours that holds controls (its own
// window, the floating subtitles kept above others, the home window and the
// popups over it, the sign-in window), a dialog the user must answer, and
// the notices kept before it, so that none hides another. Looked at again
// whenever a window of ours opens, moves or grows, and when the window
// manager's frame of one arrives. Where the screen leaves no clear place, a
// notice stands where it covers least of the controls and is kept above the
// windows, so that what it covers does not hide it.
class ClearOfWindows : public QObject, public QAbstractNativeEventFilter {
public:
    static ClearOfWindows& shared() {
        static auto* keeper = new ClearOfWindows(qApp);
        return *keeper;
    }

    void keep(QWidget* dialog) {
        std::erase_if(notices_, [](const QPointer<QWidget>& n) { return !n; });
        if (std::find(notices_.begin(), notices_.end(), dialog) == notices_.end()) notices_.emplace_back(dialog);
        if (!filtering_) {
            filtering_ = true;
            qApp->installEventFilter(this);
            qApp->installNativeEventFilter(this);
        }
    }
    bool keeps(const QWidget* dialog) const {
        return std::find(notices_.begin(), notices_.end(), dialog) != notices_.end();
    }

    // Places `mapping` (shown, not mapped yet: the place the window manager
    // is told) and every notice kept before it, by the frame it will have.
    void settleBeforeMap(QWidget* mapping) { settle(mapping); }

    // One look, once the events of the moment are taken in (a frame's
    // extents come after the move that framed the window).
    void settleSoon() {
        std::erase_if(notices_, [](const QPointer<QWidget>& n) { return !n; });
        if (pending_ || notices_.empty()) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            settle(nullptr);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
        if (!watched->isWidgetType()) return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            return false;
        settleSoon();
        return false;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        // The window manager framed a window (or changed its frame): every
        // notice is looked at again by the frames the server now has.
        if (change->atom == frameExtentsAtom(xConnection())) settleSoon();
        return false;
    }

private:
    using QObject::QObject;

    struct Place {
        qint64 controls = 0;  // of the controls (and notices) it covers
        qint64 windows = 0;   // of the windows it covers
        qint64 distance = 0;  // from where it is asked to be first
        bool operator<(const Place& o) const {
            return std::tie(controls, windows, distance) < std::tie(o.controls, o.windows, o.distance);
        }
    };

    // The frame `dialog` will have once the window manager framed it: its
    // own frame on the screen once it has one, else its geometry with the
    // borders a notice framed before it got (its owner's when it is the
    // first), so that the first place chosen already leaves the windows
    // clear; the place is corrected once the real frame arrives.
    QRect expectedFrame(const QWidget* dialog) const {
        if (const std::optional<QMargins> extents = frameExtentsOnScreen(dialog))
            return dialog->geometry().marginsAdded(*extents);
        for (const QPointer<QWidget>& other : notices_)
            if (other && other != dialog && shown(other))
                if (const std::optional<QMargins> extents = frameExtentsOnScreen(other))
                    return dialog->geometry().marginsAdded(*extents);
        if (const QWidget* owner = ownerOf(dialog))
            if (const std::optional<QMargins> extents = frameExtentsOnScreen(owner); extents && !extents->isNull())
                return dialog->geometry().marginsAdded(*extents);
        return dialog->geometry().marginsAdded(QMargins(6, 32, 6, 6));
    }

    void settle(QWidget* mapping) {
        std::erase_if(notices_, [](const QPointer<QWidget>& n) { return !n; });
        std::vector<QWidget*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!keeps(widget) && holdsControls(widget)) windows.push_back(widget);
        std::vector<QRect> windowFrames;
        for (QWidget* window : windows) windowFrames.push_back(frameOnScreen(window));
        std::optional<std::vector<QRect>> controls; // found once, when a place must be chosen among them
        std::vector<QRect> earlier;                 // where the notices kept before stand (or are sent)
        for (const QPointer<QWidget>& notice : notices_) {
            const bool beforeMap = notice == mapping;
            if (!beforeMap && !shown(notice)) continue;
            const QRect frame = beforeMap ? expectedFrame(notice) : frameOnScreen(notice);
            const QRect at = place(notice, frame, windows, windowFrames, earlier, controls);
            earlier.push_back(at);
        }
    }

    // Chooses where `notice` (now at `frame`) stands and sends it there;
    // returns its frame there.
    QRect place(QWidget* notice, const QRect& frame, const std::vector<QWidget*>& windows,
                const std::vector<QRect>& windowFrames, const std::vector<QRect>& earlier,
                std::optional<std::vector<QRect>>& controls) {
        std::vector<QRect> obstacles = windowFrames;
        obstacles.insert(obstacles.end(), earlier.begin(), earlier.end());
        const auto coversAny = [&](const QRect& at) {
            return std::any_of(obstacles.begin(), obstacles.end(), [&](const QRect& o) { return at.intersects(o); });
        };
        if (!coversAny(frame)) return frame;

        QWidget* owner = ownerOf(notice);
        const QRect ownerFrame = owner ? frameOnScreen(owner) : QRect();
        const QScreen* screen = screenOf(owner ? ownerFrame : frame, notice);
        if (!screen) return frame;
        const QRect room = screen->availableGeometry();
        const QSize size = frame.size();
        const auto clamped = [&](QPoint p) {
            p.setX(std::clamp(p.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
            p.setY(std::clamp(p.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
            return p;
        };
        constexpr int gap = 12;

        // First choices: beside its own window, below, above, right or left.
        std::vector<QPoint> candidates;
        if (owner) {
            const QPoint centred = ownerFrame.center() - QPoint(size.width() / 2, size.height() / 2);
            candidates = {{centred.x(), ownerFrame.bottom() + 1 + gap},
                          {centred.x(), ownerFrame.top() - gap - size.height()},
                          {ownerFrame.right() + 1 + gap, centred.y()},
                          {ownerFrame.left() - gap - size.width(), centred.y()}};
        }
        // Then beside any of what it must leave clear, or at the screen's
        // edges, nearest to where it stands first.
        const auto edgesOf = [&](const std::vector<QRect>& rects, int space, std::vector<int>& xs, std::vector<int>& ys) {
            for (const QRect& r : rects) {
                xs.push_back(r.right() + 1 + space);
                xs.push_back(r.left() - space - size.width());
                ys.push_back(r.bottom() + 1 + space);
                ys.push_back(r.top() - space - size.height());
            }
        };
        std::vector<int> xs{room.left(), room.right() + 1 - size.width(), frame.x()};
        std::vector<int> ys{room.top(), room.bottom() + 1 - size.height(), frame.y()};
        edgesOf(obstacles, gap, xs, ys);
        const auto grid = [&](const std::vector<int>& gx, const std::vector<int>& gy) {
            std::vector<QPoint> points;
            for (int x : gx)
                for (int y : gy) points.push_back(clamped({x, y}));
            std::stable_sort(points.begin(), points.end(), [&](const QPoint& a, const QPoint& b) {
                return (a - frame.topLeft()).manhattanLength() < (b - frame.topLeft()).manhattanLength();
            });
            return points;
        };
        for (QPoint& c : candidates) c = clamped(c);
        for (const QPoint& p : grid(xs, ys)) candidates.push_back(p);
        for (const QPoint& p : candidates)
            if (!coversAny(QRect(p, size))) return moveTo(notice, frame, p);

        // No clear place on the screen: where it covers least of the
        // controls a click reaches (the notices before it count whole, to
        // be read), then least of the windows.
        if (!controls) {
            controls.emplace();
            for (QWidget* window : windows) addControlsOf(window, *controls);
        }
        std::vector<QRect> needed = *controls;
        needed.insert(needed.end(), earlier.begin(), earlier.end());
        edgesOf(needed, 2, xs, ys);
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        const auto costOf = [&](const QPoint& p) {
            const QRect at(p, size);
            Place cost;
            for (const QRect& c : needed) cost.controls += coveredOf(at, c);
            for (const QRect& o : obstacles) cost.windows += coveredOf(at, o);
            cost.distance = (p - frame.topLeft()).manhattanLength();
            return cost;
        };
        QPoint best = frame.topLeft();
        Place least = costOf(best);
        for (const QPoint& p : grid(xs, ys)) {
            const Place cost = costOf(p);
            if (cost < least) {
                least = cost;
                best = p;
            }
        }
        // Above what it covers, the floating subtitles too, and above a
        // window the user then goes to.
        if (!notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            // Told to the toolkit without making the window anew, and to the
            // window manager through the window's state.
            notice->overrideWindowFlags(notice->windowFlags() | Qt::WindowStaysOnTopHint);
            if (QWindow* handle = notice->windowHandle()) handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
        }
        notice->raise();
        return moveTo(notice, frame, best);
    }

    static QRect moveTo(QWidget* notice, const QRect& frame, const QPoint& place) {
        sendFrameTo(notice, frame, place);
        return QRect(place, frame.size());
    }

    std::vector<QPointer<QWidget>> notices_;
    bool pending_ = false;
    bool filtering_ = false;
};

// The newest window of ours on screen kept above others; none when none is.
QWidget* newestShownKeptAbove() {
    const std::vector<Window*> windows = Window::allWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (shown((*it)->widget()) && isKeptAbove((*it)->widget())) return (*it)->widget();
    return nullptr;
}

void linkToOwner(QWidget* dialog, QWidget* owner) {
    // Flags first: changing them later makes the platform window anew,
    // without the link set below.
    if (isKeptAbove(owner)) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->winId();
    owner->winId();
    if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(owner->windowHandle());
}

// Tells the window manager, on an X display, that the mapped `dialog` now
// belongs to `owner`, through the property it follows while the window is
// mapped. Withdrawing the dialog and mapping it again to have the link read
// at the map races the window manager: openbox took the withdrawal after the
// new mapping and left the dialog unmapped (while it reads as shown here), or
// mapped it again without its kept-above state.
void tellOwnerOnScreen(QWidget* dialog, QWidget* owner) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !dialog->windowHandle() || !owner->windowHandle()) return;
    const xcb_window_t ownerWindow = xcb_window_t(owner->windowHandle()->winId());
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(dialog->windowHandle()->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerWindow);
    xcb_flush(x11->connection());
}

// Gives `dialog`, shown, to `owner`, on screen: transient for it, above it.
// A modal one stays as it is (its loop runs over the window it was opened
// from).
void rejoin(QWidget* dialog, QWidget* owner, bool activate) {
    if (!dialog || !owner || !dialog->isVisible() || !owner->isVisible() || dialog->isModal()) return;
    linkToOwner(dialog, owner);
    if (!dialog->isVisible()) {
        // Kept above from now on: the change of flags made the platform
        // window anew and hid it; the new one is mapped with the link and
        // the state.
        dialog->show();
    } else {
        tellOwnerOnScreen(dialog, owner);
    }
    dialog->raise();
    if (activate) dialog->activateWindow();
    // Given to another window: beside it, not over it.
    if (ClearOfWindows::shared().keeps(dialog)) ClearOfWindows::shared().settleSoon();
}

// Dialogs that follow the program's window in front until they close: news
// shown while no window of ours was, and news that asks nothing. A window
// manager stacks a window newly mapped (or mapped again, as a change of its
// frame does), and the one the program then activates, above a dialog that
// names no window or another one: the start's first window, or the home
// window that replaces the sign-in page, would otherwise cover the news told
// before it.
class FrontFollowers : public QObject {
public:
    static FrontFollowers& shared() {
        static auto* dialogs = new FrontFollowers(qApp);
        return *dialogs;
    }
    void add(QWidget* dialog) {
        dialogs_.emplace_back(dialog);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool shown = event->type() == QEvent::Show;
        if ((!shown && event->type() != QEvent::WindowActivate) || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        Window* window = widget->isWindow() ? Window::forWidget(widget) : nullptr;
        if (!window || window->widget() != widget) return false;
        std::erase_if(dialogs_, [](const QPointer<QWidget>& dialog) { return !dialog; });
        if (dialogs_.empty()) {
            qApp->removeEventFilter(this);
            return false;
        }
        for (const QPointer<QWidget>& dialog : dialogs_) {
            if (!dialog->isVisible()) continue;
            // A window the user went to that the dialog already stands
            // above: nothing to do.
            const QWindow* handle = dialog->windowHandle();
            if (!shown && handle && handle->transientParent() == widget->windowHandle()) continue;
            // Once the window is on screen: the window manager then knows the
            // window the dialog names. A dialog over a window that was shown
            // takes the keyboard, as a dialog opened over it would; one over
            // a window the user went to leaves it there.
            window->afterFirstFrame(dialog, [dialog, owner = QPointer<QWidget>(widget), shown] {
                rejoin(dialog, owner, shown);
            });
        }
        return false;
    }

private:
    using QObject::QObject;
    std::vector<QPointer<QWidget>> dialogs_;
};

}  // namespace

bool isKeptAbove(const QWidget* window) {
    if (!window) return false;
    if (window->windowFlags() & Qt::WindowStaysOnTopHint) return true;
    // A child window (the settings of the floating subtitles) is kept above
    // with the window it belongs to.
    for (const QWindow* up = window->windowHandle(); up; up = up->transientParent())
        if (up->flags() & Qt::WindowStaysOnTopHint) return true;
    return false;
}

QWidget* modalOwner(Window* sheetWindow) {
    if (sheetWindow && shown(sheetWindow->widget())) return sheetWindow->widget();
    if (QWidget* key = QApplication::activeWindow(); shown(key)) return key;
    // Nothing of ours has the keyboard (an answer came while the user was in
    // another program): the newest window that would cover the dialog.
    if (QWidget* above = newestShownKeptAbove()) return above;
    const std::vector<Window*> windows = Window::allWindows();
    // A window just shown, before the window manager gave it the keyboard
    // (a start): the dialog stays above it once it is activated.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (shown((*it)->widget())) return (*it)->widget();
    return nullptr;
}

void placeAboveOwner(QWidget* dialog, Window* sheetWindow) {
    if (!dialog) return;
    QWidget* owner = modalOwner(sheetWindow);
    if (owner == dialog) return;
    if (!owner) {
        FrontFollowers::shared().add(dialog);
        return;
    }
    linkToOwner(dialog, owner);
}

void keepAboveWindowInFront(QWidget* dialog) {
    if (!dialog) return;
    // Above a window of ours kept above others too (the floating subtitles
    // while the user is in the home window), not only above its owner.
    if (newestShownKeptAbove()) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QWidget* owner = modalOwner(nullptr); owner && owner != dialog) linkToOwner(dialog, owner);
    FrontFollowers::shared().add(dialog);
}

void standClearOf(QWidget* dialog, const QRect& area) {
    if (!dialog || !dialog->isVisible() || area.isEmpty()) return;
    const QRect frame = frameOnScreen(dialog);
    sendFrameTo(dialog, frame, clearPlace(frame, area, screenOf(area, dialog)));
}

void keepClearOfOwner(QWidget* dialog) {
    if (!dialog) return;
    ClearOfWindows& keeper = ClearOfWindows::shared();
    keeper.keep(dialog);
    keeper.settleBeforeMap(dialog);
}

}  // namespace ui
