/*
 * Hands a web address to the system's opener and, when the opener reports failure, shows the
 * address in an alert with a copy button.
 */
#include "shell/open_in_browser.h"

#include "common/log_levels.h"
#include "common/secret_mask.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/workspace.h"

namespace {

const QString kCopyTitle = QStringLiteral("复制链接");

void showAddressToCopy(const QString& address) {
    // The log line gets the address only through maskSecrets, while the alert below shows it whole
    // because the user has to paste it.
    printWarning({QStringLiteral("无法打开网页，没有可用的浏览器:"), maskSecrets(address)});
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("无法打开网页");
    alert->informativeText = QStringLiteral("没有找到可以打开网页的浏览器，请复制下面的地址，在浏览器中打开：\n") + address;
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(kCopyTitle);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->beginSheetModalForWindow(nullptr, [address](int response) {
        // The copy button was added first, so its response is firstButtonReturn; any other
        // response leaves the pasteboard untouched.
        if (response != ui::AlertResponse::firstButtonReturn) return;
        ui::Pasteboard& pasteboard = ui::Pasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString(address);
    });
}

}  // namespace

bool openInBrowser(const QUrl& url, std::function<void(bool opened)> finished) {
    if (!ui::Workspace::isOpenable(url)) {
        // Refused before an opener is asked, so finished hears false inside this call and no alert
        // appears.
        if (finished) finished(false);
        return false;
    }
    // Readable (a Chinese path stays Chinese) and whole: no space in it ends
    // the address where it is pasted.
    const QString address = url.toString(QUrl::PrettyDecoded | QUrl::EncodeSpaces);
    return ui::Workspace::shared().openURL(url, [address, finished = std::move(finished)](bool opened) {
        if (!opened) showAddressToCopy(address);
        if (finished) finished(opened);
    });
}
