#include "voice/az_token_manager.h"

#include "api/aes_code.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/f_network_tool.h"
#include "common/print_log.h"
#include "platform/appkit/notification_center.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double secondsNow() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// "expires" as a number of seconds: a number, or a text holding one (as
// other replies send numbers); anything else reads as 0.
double secondsOf(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double seconds = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds)) return seconds;
    }
    return 0;
}

// The key as the speech service takes it. A deployment that configures the
// deciphering key sends the key enciphered; one that configures none (the
// local stand-in, or a person's own key handed out by it) sends it as it is,
// over TLS, and deciphering would only turn it into nothing.
QString speechKey(const QString& delivered) {
    if (Defaults::shared().get(DefaultsKeys::aesCodeKey()).isEmpty())
        return delivered;
    return AESCode::decrypt(delivered);
}

void postArea(const QString& text) {
    ui::NotificationCenter::defaultCenter().post(QString::fromUtf8(kWRtokenAreaString), nullptr,
                                                 {{QStringLiteral("message"), text}});
}

} // namespace

AzTokenManager::AzTokenManager(QObject* parent) : QObject(parent) {}

AzTokenManager::~AzTokenManager() {
    if (timer)
        timer->stop();
}

void AzTokenManager::performRequest() {
    const QDateTime now = QDateTime::currentDateTime();
    const double interval = lastRequestTime ? lastRequestTime->msecsTo(now) / 1000.0 : 0.0;
    printLog({"AzToken请求[间隔]:", interval});
    printLog({"AzToken请求[开始]:", now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    lastRequestTime = now;
    if (action == 1)
        keyDelivered_ = false;
    const double sentAt = secondsNow();

    nlohmann::json params = nlohmann::json::object();
    if (area && !area->isEmpty())
        params["region"] = area->toStdString();

    FNetworkTool& tool = tool_ ? *tool_ : FNetworkTool::shared();
    QPointer<AzTokenManager> self(this);
    tool.request(QStringLiteral("/api/SecretKey/GetTokenV2"), HTTPMethod::get, params,
                 [self, sentAt](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                     if (!self)
                         return; // the owner is gone: nothing to tell
                     std::optional<QString> key;
                     QString replyArea;
                     double expires = 0;
                     if (status == FResponseStatus::success && json && json->is_object()) {
                         const auto result = json->value("result", nlohmann::json::object());
                         if (result.is_object()) {
                             // Lenient reads: wrong types count as missing.
                             if (result.contains("key") && result["key"].is_string())
                                 key = QString::fromStdString(result["key"].get<std::string>());
                             if (result.contains("area") && result["area"].is_string())
                                 replyArea = QString::fromStdString(result["area"].get<std::string>());
                             expires = secondsOf(result.value("expires", nlohmann::json()));
                         }
                     }
                     self->handleReply(static_cast<int>(status), key, replyArea, expires, sentAt);
                 });
}

void AzTokenManager::handleReply(int rawStatus, const std::optional<QString>& key, const QString& replyArea,
                                 double expires, double sentAt) {
    const auto status = static_cast<FResponseStatus>(rawStatus);
    const double elapsed = secondsNow() - sentAt;
    const QString statusText = QString::number(rawStatus);
    printLog({"AzToken请求[耗时]:", elapsed});
    printLog({"✅微软AzToken请求[耗时]:", elapsed, "状态:", statusText});
    printLog({"状态:", statusText});

    if (status == FResponseStatus::success) {
        expiresTime = expires;
        area = replyArea;
        keyDelivered_ = true;
        AzTokenModel model{speechKey(key.value_or(QString())), replyArea};
        if (delegate) {
            if (action == 1)
                delegate->tokenReceived(model);
            else
                delegate->tokenRefreshed(model);
        }
        postArea(replyArea);
        scheduleRefresh();
        retry = 0;
        return;
    }

    printLog({"✅微软AzToken请求异常"});
    postArea(QStringLiteral("failure"));
    if (status == FResponseStatus::unusual) {
        retry = 0;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        timer = nullptr;
        // The service refused the key. A running recogniser keeps the one it
        // has; a session still waiting for its first would wait for good,
        // looking as if it ran, so it is told (the client showed the reason).
        if (!keyDelivered_ && delegate)
            delegate->tokenFailed(QString());
        return;
    }
    if (retry > 2) {
        printLog({"暂停"});
        if (delegate)
            delegate->tokenFailed(QString());
        return;
    }
    retry += 1;
    printLog({"请求重试:", retry});
    scheduleRefresh();
}

void AzTokenManager::scheduleRefresh() {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    action = 2;
    // While a session waits for its first key, the next try comes soon, not
    // after a key's lifetime (minutes): one the service cannot be reached
    // for ends, told, within seconds.
    const double seconds = !keyDelivered_ || std::isnan(expiresTime) ? 0.0 : expiresTime;
    auto* next = new QTimer(this);
    next->setSingleShot(true);
    connect(next, &QTimer::timeout, this, [this, next] {
        if (timer == next)
            timer = nullptr;
        next->deleteLater();
        performRequest();
    });
    // A timer takes whole milliseconds in an int: an "expires" beyond that
    // (about 24 days) waits the longest a timer can, instead of overflowing
    // into a negative interval that never fires.
    const double msec = std::clamp(std::max(seconds, minimumRefreshInterval) * 1000.0, 0.0,
                                   double(std::numeric_limits<int>::max()));
    next->start(static_cast<int>(msec));
    timer = next;
}

void AzTokenManager::stop() {
    printLog({"暂停轮训"});
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
    expiresTime = defaultExpiresTime;
    area.reset();
}
