#pragma once

#include <QCursor>

namespace ui {

// A mouse pointer shape.
class Cursor {
public:
    static Cursor arrow();
    static Cursor pointingHand();
    static Cursor iBeam();
    static Cursor crosshair();
    static Cursor openHand();
    static Cursor closedHand();
    static Cursor resizeLeftRight();
    static Cursor resizeUpDown();
    static Cursor operationNotAllowed();

    // Makes this the pointer shape of the window under the pointer now, until
    // something sets another.
    void set() const;
    // The shape set last through set(), arrow at first.
    static Cursor current();

    Qt::CursorShape shape() const { return shape_; }
    bool operator==(const Cursor&) const = default;

private:
    explicit Cursor(Qt::CursorShape shape) : shape_(shape) {}
    Qt::CursorShape shape_;
};

}  // namespace ui
