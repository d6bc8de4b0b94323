/*
 * Keeps pointer shapes as values and applies one to a whole top-level window, remembering the last
 * shape applied so it can be read back without asking a widget.
 */
#include "platform/appkit/cursor.h"

#include <QApplication>
#include <QWidget>

namespace ui {

namespace {
Qt::CursorShape lastSet = Qt::ArrowCursor;
}

Cursor Cursor::arrow() { return Cursor(Qt::ArrowCursor); }
Cursor Cursor::pointingHand() { return Cursor(Qt::PointingHandCursor); }
Cursor Cursor::iBeam() { return Cursor(Qt::IBeamCursor); }
Cursor Cursor::crosshair() { return Cursor(Qt::CrossCursor); }
Cursor Cursor::openHand() { return Cursor(Qt::OpenHandCursor); }
Cursor Cursor::closedHand() { return Cursor(Qt::ClosedHandCursor); }
Cursor Cursor::resizeLeftRight() { return Cursor(Qt::SizeHorCursor); }
Cursor Cursor::resizeUpDown() { return Cursor(Qt::SizeVerCursor); }
Cursor Cursor::operationNotAllowed() { return Cursor(Qt::ForbiddenCursor); }

void Cursor::set() const {
    // Recorded before any window is found, so current() reports this shape even when neither
    // branch below applies.
    lastSet = shape_;
    // Child widgets without a cursor of their own inherit the one set on their window.
    if (QWidget* under = QApplication::widgetAt(QCursor::pos())) under->window()->setCursor(shape_);
    else if (QWidget* active = QApplication::activeWindow()) active->setCursor(shape_);
}

Cursor Cursor::current() { return Cursor(lastSet); }

}  // namespace ui
