#pragma once

#include <QUrl>

namespace ui {

// Opens addresses in the user's browser. Only http and https addresses are
// handed on: server text and page links must never start a local program or
// open a local file, so any other scheme (file:, javascript:, a custom
// handler) is refused. Goes through QDesktopServices, so a test can catch the
// address with QDesktopServices::setUrlHandler.
class Workspace {
public:
    static Workspace& shared();

    // Whether the address may be opened: http or https with a host.
    static bool isOpenable(const QUrl& url);

    // Opens the address; false when it is refused or nothing could open it.
    bool openURL(const QUrl& url);
};

}  // namespace ui
