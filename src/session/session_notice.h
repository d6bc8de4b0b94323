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
// window), standing beside that window rather than over its controls. It
// asks nothing: every window keeps taking clicks, and it stays until the
// user closes it with "确定". Over the window in front when `page` has no
// window (the page has closed, or the user signed out and the login page is
// shown).
//
// One per session: a newer notice of the same `session` is told in its
// earlier one's box, which keeps its place and shows the new text (a
// session's running account of lost audio is one box whose numbers grow);
// told in another window, it takes the earlier one's place. A notice of
// another session stays until read, in the same window too. A notice without
// a session takes no other's place. `detail` (may be empty) is the smaller
// second text.
//
// A notice belongs to an account: its session's (setSessionNoticeAccount),
// else the one signed in when it is told. While another account is signed
// in it is not shown but kept for its own (see sessionNoticesSignedIn).
void showSessionNotice(ui::View* page, const QString& message, const QString& detail = {},
                       const QObject* session = nullptr);

// Tells `message` of `session` only in the session's notice that is not read
// yet (in its box, or put aside), which keeps its place; an empty `message`
// withdraws that notice, its box closes (what it told no longer holds). Never
// opens a box: a notice the user has read stays read.
void updateSessionNotice(const QObject* session, const QString& message, const QString& detail = {});

// The account `session`'s notices belong to: the one it started in (the
// signed-in user's id), whoever is signed in when it tells them.
void setSessionNoticeAccount(QObject* session, const QString& account);

// The id of the account signed in now; empty when none is.
QString signedInNoticeAccount();

// `account` is signed in (at a start with a stored profile, and at every
// sign-in), before its first page: the notices of another account close,
// kept unread for that account's next sign-in in this run; the same
// account's stay. Its own notices that were put aside are shown again, and
// so are those kept for its next start (keepSessionNoticeForNextStart), in
// the window in front, each until read.
void sessionNoticesSignedIn(const QString& account);

// Keeps a notice of `account` in the preferences store (the program is
// quitting, there is no one left to tell): it is told at that account's next
// sign-in, at the next start too, and kept in the store until read.
void keepSessionNoticeForNextStart(const QString& account, const QString& message, const QString& detail);

// The detail that says where a session's recording stays: "录音已保留在："
// and the file's path on its own line; empty when `recordingPath` is.
QString recordingKeptDetail(const QString& recordingPath);
