#include "platform/appkit/modal_placement.h"

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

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

// The frame `dialog` will have once the window manager framed it: its own
// frame once it has one, else its geometry with room for a title bar and
// borders, so that the first place chosen already leaves the owner clear.
QRect expectedFrame(const QWidget* dialog) {
    const QRect frame = dialog->frameGeometry();
    if (frame != dialog->geometry()) return frame;
    return dialog->geometry().marginsAdded(QMargins(6, 32, 6, 6));
}

// Keeps a dialog clear of its owner until it closes (keepClearOfOwner), and
// clear of the dialogs kept so over the same owner before it, so that two
// notices of one window never hide each other.
class ClearOfOwner : public QObject {
public:
    explicit ClearOfOwner(QWidget* dialog) : QObject(dialog), dialog_(dialog), order_(++made_) {
        setObjectName(QString::fromLatin1(kName));
        qApp->installEventFilter(this);
    }
    static constexpr const char* kName = "tolkaroClearOfOwner";
    // The dialog's keeper; none before keepClearOfOwner.
    static ClearOfOwner* of(const QWidget* dialog) {
        return static_cast<ClearOfOwner*>(
            dialog->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }

    // Before the map (the place the window manager is told), and whenever
    // the dialog, its owner or what it must leave clear changed: beside the
    // owner, and beside the earlier dialogs there, when it covers any.
    void settle(bool beforeMap) {
        QWidget* owner = ownerOf(dialog_);
        if (!owner || (!beforeMap && !dialog_->isVisible())) return;
        const QRect frame = beforeMap ? expectedFrame(dialog_) : dialog_->frameGeometry();
        const std::vector<QRect> earlier = earlierBesides(owner);
        const auto covers = [&](const QRect& place) {
            if (place.intersects(owner->frameGeometry())) return true;
            return std::any_of(earlier.begin(), earlier.end(), [&](const QRect& e) { return place.intersects(e); });
        };
        if (!covers(frame)) return;
        // Beside the owner; where an earlier dialog stands there, beside the
        // two of them, and so on.
        QRect area = owner->frameGeometry();
        QPoint place = frame.topLeft();
        for (std::size_t round = 0; round <= earlier.size(); ++round) {
            place = clearPlace(frame, area, screenOf(area, dialog_));
            const QRect at(place, frame.size());
            QRect grown = area;
            for (const QRect& e : earlier)
                if (e.intersects(at)) grown = grown.united(e);
            if (grown == area) break;
            area = grown;
        }
        // A window's position is its frame's (the window manager keeps the
        // frame's corner where it is asked to be).
        if (place != frame.topLeft()) dialog_->move(place);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
        if (watched != dialog_ && watched != ownerOf(dialog_)) return false;
        // Once the change has settled (a frame's extents come after the
        // move that framed the window): one look for a burst of changes.
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                settle(false);
            });
        }
        return false;
    }

private:
    // The frames of the shown dialogs kept beside `owner` before this one.
    std::vector<QRect> earlierBesides(const QWidget* owner) const {
        std::vector<QRect> frames;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == dialog_ || !widget->isVisible()) continue;
            const ClearOfOwner* other = of(widget);
            if (other && other->order_ < order_ && ownerOf(widget) == owner) frames.push_back(widget->frameGeometry());
        }
        return frames;
    }

    QWidget* dialog_;
    quint64 order_;
    bool pending_ = false;
    static inline quint64 made_ = 0;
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
    if (ClearOfOwner* keeper = ClearOfOwner::of(dialog)) keeper->settle(false);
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
    const QRect frame = dialog->frameGeometry();
    const QPoint place = clearPlace(frame, area, screenOf(area, dialog));
    // A window's position is its frame's.
    if (place != frame.topLeft()) dialog->move(place);
}

void keepClearOfOwner(QWidget* dialog) {
    if (!dialog) return;
    ClearOfOwner* keeper = ClearOfOwner::of(dialog);
    if (!keeper) keeper = new ClearOfOwner(dialog);
    keeper->settle(true);
}

}  // namespace ui
