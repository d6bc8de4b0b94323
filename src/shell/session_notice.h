#pragma once

#include <QString>

namespace ui {
class View;
}

// What a live session's user must not miss, told after the session's page
// has moved on (what the speech service never heard of the session): an
// alert over the window of `page`, where the session ran, whichever window
// is in front (the main window may be minimized, or covered by the page's
// window). It asks nothing: every window keeps taking clicks, and it stays
// until the user closes it with "确定". One per window: a newer notice of the
// same window takes the place of the one shown, so that a session's running
// account of lost audio does not pile up boxes. `detail` (may be empty) is
// the smaller second text. Over the window in front when `page` has no
// window.
void showSessionNotice(ui::View* page, const QString& message, const QString& detail = {});
