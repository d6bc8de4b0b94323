#include "session/session_notice.h"

#include "common/qstring_json.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "store/defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A notice kept for an account's next start.
struct StoredNotice {
    QString message;
    QString detail;
    bool operator==(const StoredNotice&) const = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StoredNotice, message, detail)

Defaults::Key<std::vector<StoredNotice>> storedNoticesKey(const QString& account) {
    return {QStringLiteral("sessionNotices") + account, {}};
}

constexpr const char* kAccountProperty = "tolkaroNoticeAccount";

// A notice told and not read yet: on screen, or put aside while another
// account is signed in.
struct Told {
    QString account;
    QString message;
    QString detail;
    bool ofSession = false;
    QPointer<const QObject> session;
    QPointer<ui::Window> window; // where it was told; none: the window in front
    std::shared_ptr<ui::Alert> alert; // none while put aside
    bool stored = false;              // kept in the store until read
};

std::vector<std::shared_ptr<Told>>& toldNotices() {
    static std::vector<std::shared_ptr<Told>> told;
    // A quit ends every notice told (its box goes with the program, unread):
    // one kept for the next start is in the store, not here.
    static const bool forgottenAtQuit = [] {
        if (qApp) QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { toldNotices().clear(); });
        return true;
    }();
    Q_UNUSED(forgottenAtQuit);
    return told;
}

void forget(const Told* notice) {
    std::erase_if(toldNotices(), [notice](const auto& t) { return t.get() == notice; });
}

// Read: it goes, from the store too when it was kept there.
void read(const std::shared_ptr<Told>& notice) {
    forget(notice.get());
    if (!notice->stored) return;
    auto& defaults = Defaults::shared();
    auto kept = defaults.get(storedNoticesKey(notice->account));
    const auto it = std::find(kept.begin(), kept.end(), StoredNotice{notice->message, notice->detail});
    if (it == kept.end()) return;
    kept.erase(it);
    if (kept.empty())
        defaults.removeObject(storedNoticesKey(notice->account).name);
    else
        defaults.set(storedNoticesKey(notice->account), kept);
}

void open(const std::shared_ptr<Told>& notice) {
    auto alert = ui::Alert::alert();
    alert->messageText = notice->message;
    alert->informativeText = notice->detail;
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    std::weak_ptr<Told> weak = notice;
    alert->setOnRead([weak] {
        if (const auto told = weak.lock()) read(told);
    });
    notice->alert = alert;
    // The window it was told in, while that is on screen.
    ui::Window* window = notice->window.data();
    alert->show(window && window->isVisible() ? window : nullptr);
}

// Put aside (another account is signed in): closed, not read.
void putAside(Told& notice) {
    if (!notice.alert) return;
    const auto alert = std::exchange(notice.alert, nullptr);
    alert->close();
}

// Whether the notice is another account's than the one signed in.
bool someoneElses(const QString& account) {
    const QString current = signedInNoticeAccount();
    return !account.isEmpty() && !current.isEmpty() && account != current;
}

void tell(std::shared_ptr<Told> notice) {
    auto& told = toldNotices();
    if (notice->ofSession) {
        const auto earlier = std::find_if(told.begin(), told.end(), [&notice](const auto& t) {
            return t->ofSession && t->session && t->session == notice->session;
        });
        if (earlier != told.end()) {
            const auto kept = *earlier;
            // Its box, unread, in the same window: the new text in it.
            if (kept->alert && kept->window == notice->window) {
                kept->message = notice->message;
                kept->detail = notice->detail;
                kept->alert->setTexts(notice->message, notice->detail);
                return;
            }
            putAside(*kept); // nothing once the user closed it
            told.erase(earlier);
        }
    }
    // Of sessions that are gone the notices stay until read; they are
    // dropped from the list only when read.
    told.push_back(notice);
    if (!someoneElses(notice->account)) open(notice);
}

} // namespace

QString signedInNoticeAccount() { return Defaults::shared().perUserKeyName(QString()); }

void updateSessionNotice(const QObject* session, const QString& message, const QString& detail) {
    if (!session) return;
    auto& told = toldNotices();
    const auto it = std::find_if(told.begin(), told.end(),
                                 [session](const auto& t) { return t->ofSession && t->session == session; });
    if (it == told.end()) return;
    const auto notice = *it;
    if (message.isEmpty()) {
        putAside(*notice);
        forget(notice.get());
        return;
    }
    notice->message = message;
    notice->detail = detail;
    if (notice->alert) notice->alert->setTexts(message, detail);
}

void setSessionNoticeAccount(QObject* session, const QString& account) {
    if (session) session->setProperty(kAccountProperty, account);
}

void showSessionNotice(ui::View* page, const QString& message, const QString& detail, const QObject* session) {
    auto notice = std::make_shared<Told>();
    const QVariant account = session ? session->property(kAccountProperty) : QVariant();
    notice->account = account.isValid() ? account.toString() : signedInNoticeAccount();
    notice->message = message;
    notice->detail = detail;
    notice->ofSession = session != nullptr;
    notice->session = session;
    notice->window = page ? page->window() : nullptr;
    tell(std::move(notice));
}

void sessionNoticesSignedIn(const QString& account) {
    // A copy: reading or opening may change the list.
    const auto told = toldNotices();
    for (const auto& notice : told) {
        if (!notice->account.isEmpty() && notice->account != account)
            putAside(*notice);
        else if (!notice->alert)
            open(notice);
    }
    if (account.isEmpty()) return;
    for (const StoredNotice& kept : Defaults::shared().get(storedNoticesKey(account))) {
        const bool shown = std::any_of(told.begin(), told.end(), [&](const auto& t) {
            return t->stored && t->account == account && t->message == kept.message && t->detail == kept.detail;
        });
        if (shown) continue;
        auto notice = std::make_shared<Told>();
        notice->account = account;
        notice->message = kept.message;
        notice->detail = kept.detail;
        notice->stored = true;
        toldNotices().push_back(notice);
        open(notice);
    }
}

void keepSessionNoticeForNextStart(const QString& account, const QString& message, const QString& detail) {
    auto& defaults = Defaults::shared();
    auto kept = defaults.get(storedNoticesKey(account));
    kept.push_back({message, detail});
    defaults.set(storedNoticesKey(account), kept);
}

QString recordingKeptDetail(const QString& recordingPath) {
    if (recordingPath.isEmpty()) return {};
    return QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recordingPath);
}
