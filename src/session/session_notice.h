#pragma once

#include <QString>

class QObject;
namespace ui {
class View;
}

// What a live session's user must not miss, told after the session's page
// has moved on (what the speech service never heard of the session): an
// alert over the window of `page`, where the session ran, whichever window
// is in front (the main window may be minimized, or covered by the page's
// window). It asks nothing: every window keeps taking clicks, and it stays
// until the user closes it with "确定". Over the window in front when `page`
// has no window (the page has closed, or the user signed out and the login
// page is shown).
//
// One per session: a newer notice of the same `session` takes the place of
// its earlier one, wherever that was shown, so that a session's running
// account of lost audio does not pile up boxes; a notice of another session
// stays until read, in the same window too. A notice without a session
// takes no other's place. `detail` (may be empty) is the smaller second
// text.
void showSessionNotice(ui::View* page, const QString& message, const QString& detail = {},
                       const QObject* session = nullptr);

// The detail that says where a session's recording stays: "录音已保留在："
// and the file's path on its own line; empty when `recordingPath` is.
QString recordingKeptDetail(const QString& recordingPath);
