#pragma once

#include <QUrl>

#include <functional>

// Opens a web address in the user's browser, the one way the program's links
// (banners, the web site, links in web pages) leave it. An address that is
// not a web address (http or https with a host) is refused without a word: it
// never came from a page the user meant to visit. When the system has no
// browser to hand a web address to (no opener, or an opener that reports it
// found no program for web addresses), the user is told so in an alert that
// shows the address, with a button that copies it; the alert comes after the
// caller's work, so a web page's callback may call this.
// Returns whether the address was handed to an opener; `finished` learns
// whether a browser took it, at once when that is known at once, else when
// the opener has ended (after the alert was asked for).
bool openInBrowser(const QUrl& url, std::function<void(bool opened)> finished = {});
