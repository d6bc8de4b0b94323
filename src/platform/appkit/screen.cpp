/*
 * Describes the displays in coordinates whose origin is the bottom left of the primary screen with
 * y going up, while Qt's start at the top left with y going down. Frames pass through one
 * conversion based on the primary screen's height, and observeChanges() reports when the set of
 * screens or their geometry changes.
 */
#include "platform/appkit/screen.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <cmath>

namespace ui {

std::optional<Screen> Screen::main() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return Screen(screen);
}

std::vector<Screen> Screen::screens() {
    std::vector<Screen> list;
    for (QScreen* s : QGuiApplication::screens()) list.push_back(Screen(s));
    return list;
}

double Screen::primaryHeight() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

// The rectangle's far edge becomes its origin: on a primary screen 1080 high, y 100 with height
// 200 gives 1080 - 100 - 200 = 780. The same formula undoes itself in toQtGlobal().
Rect Screen::fromQtGlobal(const QRectF& r) {
    return {r.x(), primaryHeight() - r.y() - r.height(), r.width(), r.height()};
}

QRectF Screen::toQtGlobal(const Rect& rect) {
    // Standardized first, since the formula relies on the origin being the lower corner and the
    // height not being negative.
    const Rect r = rect.standardized();
    return {r.origin.x, primaryHeight() - r.origin.y - r.size.height, r.size.width, r.size.height};
}

Rect Screen::frame() const { return fromQtGlobal(QRectF(screen_->geometry())); }
Rect Screen::visibleFrame() const { return fromQtGlobal(QRectF(screen_->availableGeometry())); }
double Screen::backingScaleFactor() const { return screen_->devicePixelRatio(); }

QSize Screen::pixelSize() const {
    const QSize points = screen_->geometry().size();
    const double scale = screen_->devicePixelRatio();
    // Rounded up, so a partly covered pixel counts: 1365 points at scale 1.5 give 2048 pixels.
    return {int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale))};
}

void Screen::observeChanges(QObject* owner, const std::function<void()>& changed) {
    if (!qGuiApp || !owner) return;
    // Told later, from the event loop, once the change is made: a screen
    // going away may still be listed while it says so.
    const auto tell = [owner, changed] { QMetaObject::invokeMethod(owner, changed, Qt::QueuedConnection); };
    const auto watch = [owner, tell](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, owner, tell);
        // A new scale comes with new logical dots per inch.
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, owner, tell);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // Screens added later need their own watch, or their geometry changes would go unnoticed.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, owner, [watch, tell](QScreen* screen) {
        watch(screen);
        tell();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, owner, tell);
}

}  // namespace ui
