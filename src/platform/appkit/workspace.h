#pragma once

#include <QUrl>

#include <functional>

namespace ui {

// Opens addresses in the user's browser. Only http and https addresses are
// handed on: server text and page links must never start a local program or
// open a local file, so any other scheme (file:, javascript:, a custom
// handler) is refused.
//
// Two ways to open: through QDesktopServices (the default, so a test can
// catch the address with QDesktopServices::setUrlHandler), or, once the
// program asks for it, through the desktop's opener, xdg-open. Qt starts
// xdg-open and calls that a success; only its exit status tells whether a
// program took the address (a desktop with xdg-open but no browser answers
// "no method available" and exits 3), so the desktop opener is run here and
// waited for without blocking.
class Workspace {
public:
    static Workspace& shared();

    // Whether the address may be opened: http or https with a host.
    static bool isOpenable(const QUrl& url);

    // Opens addresses with xdg-open from the PATH from now on, where there is
    // one (or, given false, through QDesktopServices again).
    void useDesktopOpener(bool use = true);

    // Opens the address. Returns false when it is refused or nothing could
    // take it; true when it was handed on. `completion` learns whether it was
    // opened, once: before this returns when that is known at once (refused,
    // or QDesktopServices' answer), else later on the main thread when
    // xdg-open ends (status 0: opened; any other status or a crash: not).
    bool openURL(const QUrl& url, std::function<void(bool opened)> completion = {});

private:
    bool desktopOpener_ = false;
};

}  // namespace ui
