#include "platform/appkit/screen.h"

#include <QGuiApplication>
#include <QScreen>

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

Rect Screen::fromQtGlobal(const QRectF& r) {
    return {r.x(), primaryHeight() - r.y() - r.height(), r.width(), r.height()};
}

QRectF Screen::toQtGlobal(const Rect& rect) {
    const Rect r = rect.standardized();
    return {r.origin.x, primaryHeight() - r.origin.y - r.size.height, r.size.width, r.size.height};
}

Rect Screen::frame() const { return fromQtGlobal(QRectF(screen_->geometry())); }
Rect Screen::visibleFrame() const { return fromQtGlobal(QRectF(screen_->availableGeometry())); }
double Screen::backingScaleFactor() const { return screen_->devicePixelRatio(); }

}  // namespace ui
