#include "platform/capture/xcb_screen_capture.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QHash>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

namespace {

void printOnce(const char* text) {
    static bool printed = false;
    if (printed) return;
    printed = true;
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

bool contains(const xcb_atom_t* atoms, uint32_t count, xcb_atom_t atom) {
    for (uint32_t i = 0; i < count; ++i)
        if (atoms[i] == atom) return true;
    return false;
}

}  // namespace

// Without a compositor the X server keeps no picture of most windows: once
// what covered such a window goes, the screen shows the old pixels until the
// window's owner draws it again on the server's expose. Our own windows may
// have been uncovered just now (an overlay of ours closed by the key that
// asks for this picture) with that expose still waiting in the event queue
// behind the key. Such a window is drawn again before the screen is read, as
// the expose would have it, on the connection that then reads the screen, so
// the picture shows it as the user is about to see it.
//
// Only such a window: one whose place a window of ours left (hidden, moved
// or resized away) after it last handled an expose, and whose picture the
// server does not keep (XcbScreenCapture::keptByServer). Flushing every
// window of ours through the OpenGL composition at each picture cost each
// open of the region selector about 18 ms on a busy machine, though the
// windows under it had long been drawn.
class UncoveredWindows : public QObject {
public:
    UncoveredWindows() {
        // Whatever happened before this started watching is not known: every
        // window counts as uncovered until its next expose.
        left_.push_back({++sequence_, QRect(QPoint(-kFar, -kFar), QPoint(kFar, kFar))});
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Draws each uncovered window that needsDrawing says waits for an expose;
    // whether any was.
    bool drawNow(const std::function<bool(QWindow*)>& needsDrawing) {
        bool drew = false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || !window->isExposed() || !uncovered(window) || !needsDrawing(window)) continue;
            QExposeEvent expose(QRegion(QRect(QPoint(), window->size())));
            QCoreApplication::sendEvent(window, &expose);
            drew = true;
        }
        return drew;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Expose && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
            return false;
        auto* window = qobject_cast<QWindow*>(object);
        if (!window || window->parent()) return false;
        switch (type) {
        case QEvent::Expose:
            if (!exposedAt_.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { exposedAt_.remove(window); });
            exposedAt_[window] = ++sequence_;
            break;
        case QEvent::Hide:
            left(window->geometry());
            break;
        case QEvent::Move:
            left(QRect(static_cast<QMoveEvent*>(event)->oldPos(), window->size()));
            break;
        default:
            left(QRect(window->position(), static_cast<QResizeEvent*>(event)->oldSize()));
            break;
        }
        return false;
    }

private:
    static constexpr int kFar = 1 << 24;
    static constexpr std::size_t kPlacesKept = 32;

    void left(const QRect& place) {
        if (place.isEmpty()) return;
        left_.push_back({++sequence_, place});
        if (left_.size() > kPlacesKept) {
            // The two oldest become one, as old as the older and as large as
            // both: a window may be drawn once more than needed, never less.
            left_[1] = {left_[0].first, left_[0].second.united(left_[1].second)};
            left_.erase(left_.begin());
        }
    }

    bool uncovered(QWindow* window) const {
        const quint64 exposed = exposedAt_.value(window, 0);
        const QRect geometry = window->geometry();
        for (const auto& [when, place] : left_)
            if (when > exposed && place.intersects(geometry)) return true;
        return false;
    }

    quint64 sequence_ = 0;
    QHash<QWindow*, quint64> exposedAt_;            // the last expose each window handled
    std::vector<std::pair<quint64, QRect>> left_;  // places windows of ours left, oldest first
};

XcbScreenCapture::XcbScreenCapture() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        printOnce("Screen capture is unavailable: it needs an X11 session");
        return;
    }
    connection_ = xcb_connect(nullptr, &screenNumber_);
    if (!connection_ || xcb_connection_has_error(connection_)) {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        printOnce("Screen capture is unavailable: no X11 display");
        return;
    }
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    available_ = true;
    xcb_query_extension_reply_t* composite = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, sizeof "Composite" - 1, "Composite"), nullptr);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i) xcb_screen_next(&screens);
    composite_ = composite && composite->present && screens.rem > 0 && screens.data->root_depth != kAlphaDepth;
    std::free(composite);
}

XcbScreenCapture::~XcbScreenCapture() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (connection_) xcb_disconnect(connection_);
}

bool XcbScreenCapture::hasWindowManager() {
    // A window manager names a check window on the root and on itself; a
    // stale list left by a manager that quit has no live check window.
    xcb_window_t check = XCB_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, ewmh_.screens[screenNumber_]->root), &check, nullptr))
        return false;
    xcb_window_t self = XCB_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &self,
                                                  nullptr) &&
           self == check;
}

std::vector<OnScreenWindow> XcbScreenCapture::onScreenWindows() {
    std::vector<OnScreenWindow> windows;
    if (!available_ || !ewmhReady_ || xcb_connection_has_error(connection_) || !hasWindowManager()) return windows;
    xcb_ewmh_get_windows_reply_t stacking;
    if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screenNumber_),
                                                 &stacking, nullptr))
        return windows;
    QScreen* primary = QGuiApplication::primaryScreen();
    const double scale = primary ? primary->devicePixelRatio() : 1.0;
    // The list runs bottom to top; callers want the frontmost first.
    for (uint32_t i = stacking.windows_len; i-- > 0;) {
        if (auto window = describe(stacking.windows[i], scale)) windows.push_back(std::move(*window));
    }
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    return windows;
}

int XcbScreenCapture::layerOf(xcb_window_t window, bool* hidden) {
    *hidden = false;
    bool above = false, below = false;
    xcb_ewmh_get_atoms_reply_t state;
    if (xcb_ewmh_get_wm_state_reply(&ewmh_, xcb_ewmh_get_wm_state(&ewmh_, window), &state, nullptr)) {
        *hidden = contains(state.atoms, state.atoms_len, ewmh_._NET_WM_STATE_HIDDEN);
        above = contains(state.atoms, state.atoms_len, ewmh_._NET_WM_STATE_ABOVE);
        below = contains(state.atoms, state.atoms_len, ewmh_._NET_WM_STATE_BELOW);
        xcb_ewmh_get_atoms_reply_wipe(&state);
    }
    bool ordinary = true;  // a window without a type is a normal one
    bool dock = false, desktop = false;
    xcb_ewmh_get_atoms_reply_t types;
    if (xcb_ewmh_get_wm_window_type_reply(&ewmh_, xcb_ewmh_get_wm_window_type(&ewmh_, window), &types, nullptr)) {
        if (types.atoms_len > 0) {
            const xcb_atom_t first = types.atoms[0];
            ordinary = first == ewmh_._NET_WM_WINDOW_TYPE_NORMAL || first == ewmh_._NET_WM_WINDOW_TYPE_DIALOG;
            dock = first == ewmh_._NET_WM_WINDOW_TYPE_DOCK;
            desktop = first == ewmh_._NET_WM_WINDOW_TYPE_DESKTOP;
        }
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    if (dock) return WindowLayer::dock;
    if (desktop || below) return WindowLayer::below;
    if (above || !ordinary) return WindowLayer::floating;
    return WindowLayer::normal;
}

std::optional<OnScreenWindow> XcbScreenCapture::describe(xcb_window_t window, double scale) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    if (!attributes) return std::nullopt;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return std::nullopt;
    bool hidden = false;
    const int layer = layerOf(window, &hidden);
    if (hidden) return std::nullopt;

    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return std::nullopt;
    const double width = geometry->width, height = geometry->height;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr);
    if (!origin) return std::nullopt;
    double x = origin->dst_x, y = origin->dst_y;
    std::free(origin);

    double left = 0, right = 0, top = 0, bottom = 0;
    xcb_ewmh_get_extents_reply_t extents;
    if (xcb_ewmh_get_frame_extents_reply(&ewmh_, xcb_ewmh_get_frame_extents(&ewmh_, window), &extents, nullptr)) {
        left = extents.left, right = extents.right, top = extents.top, bottom = extents.bottom;
    }

    OnScreenWindow info;
    info.windowNumber = window;
    info.layer = layer;
    info.bounds = QRectF((x - left) / scale, (y - top) / scale, (width + left + right) / scale,
                         (height + top + bottom) / scale);
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(&ewmh_, xcb_ewmh_get_wm_name(&ewmh_, window), &name, nullptr)) {
        info.name = QString::fromUtf8(name.strings, static_cast<qsizetype>(name.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr)) info.pid = pid;
    return info;
}

xcb_connection_t* XcbScreenCapture::qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void XcbScreenCapture::roundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// A window the server keeps the picture of gets no expose when uncovered and
// needs no drawing: the server composes it into the screen itself. With the
// Composite extension, that is every window with an alpha channel (as most of
// ours have) on a screen whose root has none: such a window, or the window
// manager's frame around it, differs from its parent in depth, and the server
// redirects it off screen on its own, as does any compositing manager.
bool XcbScreenCapture::keptByServer(QWindow* window) {
    if (!composite_) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (const auto known = kept_.constFind(id); known != kept_.cend()) return *known;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
    if (!geometry) return false;
    const bool kept = geometry->depth == kAlphaDepth;
    std::free(geometry);
    // Windows of ours come and go (each selector is one); a few are asked about.
    if (kept_.size() >= kKeptAnswers) kept_.clear();
    kept_.insert(id, kept);
    return kept;
}

std::optional<QImage> XcbScreenCapture::displayImage(const QRectF& displayFrame) {
    if (!available_) return std::nullopt;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (QRectF(screen->geometry()) != displayFrame) continue;
        if (!uncovered_) uncovered_ = std::make_unique<UncoveredWindows>();
        xcb_connection_t* qt = qtConnection();
        // Whatever Qt sent (the close of an overlay of ours) is done, and the
        // windows the server keeps are composed into the screen: the server
        // does that before it sends the answers to what it has handled.
        if (qt) roundTrip(qt);
        const bool drew = uncovered_->drawNow([this](QWindow* window) { return !keptByServer(window); });
        // What was drawn again is on the screen, as above.
        if (drew && qt) roundTrip(qt);
        const QPixmap picture = screen->grabWindow(0);
        if (picture.isNull()) return std::nullopt;
        QImage image = picture.toImage();
        image.setDevicePixelRatio(screen->devicePixelRatio());
        return image;
    }
    return std::nullopt;
}

}  // namespace platform
