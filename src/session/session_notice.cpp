#include "session/session_notice.h"

#include "platform/appkit/alert.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

#include <QDir>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// The notices a newer one of their session may still replace.
struct Shown {
    QPointer<const QObject> session;
    std::shared_ptr<ui::Alert> alert;
};

std::vector<Shown>& shownNotices() {
    static std::vector<Shown> shown;
    return shown;
}

} // namespace

void showSessionNotice(ui::View* page, const QString& message, const QString& detail, const QObject* session) {
    ui::Window* window = page ? page->window() : nullptr;
    auto alert = ui::Alert::alert();
    alert->messageText = message;
    alert->informativeText = detail;
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));

    auto& shown = shownNotices();
    // Those of sessions that are gone (their notices stay until read), and
    // the one of this session that this one replaces.
    std::erase_if(shown, [session](const Shown& s) {
        if (!s.session) return true;
        if (s.session != session) return false;
        s.alert->close(); // nothing once the user closed it
        return true;
    });
    if (session) shown.push_back({session, alert});
    alert->show(window);
}

QString recordingKeptDetail(const QString& recordingPath) {
    if (recordingPath.isEmpty()) return {};
    return QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recordingPath);
}
