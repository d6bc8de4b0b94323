#pragma once

#include <QUrl>

// Opens a web address in the user's browser, the one way the program's links
// (banners, the web site, links in web pages) leave it. An address that is
// not a web address (http or https with a host) is refused without a word: it
// never came from a page the user meant to visit. When the system has no
// browser to hand a web address to, the user is told so in an alert that
// shows the address, with a button that copies it; the alert comes after the
// caller's work, so a web page's callback may call this.
// Returns whether a browser took the address.
bool openInBrowser(const QUrl& url);
