#pragma once

class QRect;
class QWidget;

namespace ui {

class Window;

// Where the modal alerts and file panels open. The window manager stacks a
// dialog by the window it is transient for: one that names no window opened
// under a window kept above others (the interview, the floating subtitles, a
// pinned meeting), out of sight, while it held the keyboard and the mouse of
// every window of the application.

// The top-level widget a dialog shown now belongs to: `sheetWindow` when it
// is shown, else the key window (a modal answers what was done there), else
// the frontmost shown window kept above others, else the newest shown
// window (the first window of a start, shown but not yet given the
// keyboard by the window manager); none while no window is shown.
QWidget* modalOwner(Window* sheetWindow);

// Whether the top-level widget, or a window it is transient for, is kept
// above others.
bool isKeptAbove(const QWidget* window);

// Before `dialog` (a top-level widget with no parent, not shown yet) is
// shown: it becomes transient for its owner (see modalOwner), so that it
// opens centred over that window and the window manager keeps it above it,
// and it is kept above others itself when its owner is. A dialog that
// finds no owner (news told before the first window of a start) opens on its
// own and follows the windows shown after it as keepAboveWindowInFront does,
// so that none of them covers it.
void placeAboveOwner(QWidget* dialog, Window* sheetWindow);

// For a dialog that asks nothing (not modal), before it is shown: placed as
// placeAboveOwner places it, and until it closes it goes above whichever of
// the program's windows comes to the front after it, one shown (or shown
// again, as a change of its frame does) or one the user went to. A window
// the program shows later never covers it; where it stands stays as it is.
void keepAboveWindowInFront(QWidget* dialog);

// Moves the shown `dialog` out of `area` (in screen coordinates): to the
// first side of it, below, above, right or left, where it fits on the
// screen whole, else where it covers least of it. Its stacking stays as it
// is. Nothing when it covers nothing of the area.
void standClearOf(QWidget* dialog, const QRect& area);

// For a dialog that asks nothing, linked to its owner (placeAboveOwner,
// keepAboveWindowInFront), called from its show event, before it is mapped:
// it opens clear of every window of the program that holds controls (the
// window it is transient for first: below, above, right or left of it; the
// windows kept above others; the one the user signs in at; a dialog the
// user must answer) and of the dialogs kept so before it, so that none
// hides another. It is placed by the frame the window manager gives it, and
// corrected once that frame is known; until it closes it steps aside again
// whenever it would cover them (a window opened, moved or grew onto it, the
// dialog grew with new text, it was given to another window). Where the
// screen leaves no clear place, it stands where it covers least of the
// buttons and fields a click reaches, kept above the windows it covers.
void keepClearOfOwner(QWidget* dialog);

}  // namespace ui
