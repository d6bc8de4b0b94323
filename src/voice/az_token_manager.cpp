#include "voice/az_token_manager.h"

#include "api/aes_code.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/f_network_tool.h"
#include "common/print_log.h"
#include "platform/appkit/notification_center.h"
#include "platform/speechsdk/speech_protocol.h"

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

const QString AzTokenManager::kUnreachableMessage = QStringLiteral("无法连接语音服务，请检查网络");
const QString AzTokenManager::kRefusedMessage = QStringLiteral("语音服务拒绝提供密钥");
const QString AzTokenManager::kUnusableKeyMessage = QStringLiteral("语音服务出错：返回的密钥无法使用");
const QString AzTokenManager::kBadRegionMessage = QStringLiteral("语音服务出错：返回的区域无效");

AzTokenManager::AzTokenManager(QObject* parent) : QObject(parent) {}

AzTokenManager::~AzTokenManager() {
    if (timer)
        timer->stop();
    if (inFlight_)
        tool().cancel(inFlight_);
}

FNetworkTool& AzTokenManager::tool() const { return tool_ ? *tool_ : FNetworkTool::shared(); }

bool AzTokenManager::isHostLabel(const QString& area) {
    if (area.isEmpty() || area.size() > 63)
        return false;
    return std::all_of(area.begin(), area.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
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
    // One fetch at a time: a newer one takes the place of one in flight.
    if (inFlight_)
        tool().cancel(inFlight_);

    nlohmann::json params = nlohmann::json::object();
    if (area && !area->isEmpty())
        params["region"] = area->toStdString();

    QPointer<AzTokenManager> self(this);
    const quint64 chain = chain_;
    // The session tells the user what failed, in its own window.
    FNetworkTool::RequestOptions options;
    options.quiet = true;
    inFlight_ = tool().request(
        QStringLiteral("/api/SecretKey/GetTokenV2"), HTTPMethod::get, params,
        [self, sentAt, chain](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString> message) {
            if (!self || self->chain_ != chain)
                return; // the owner is gone, or stopped this chain: nothing to tell
            self->inFlight_ = nullptr;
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
            self->handleReply(static_cast<int>(status), key, replyArea, expires, sentAt,
                              status == FResponseStatus::unusual ? message.value_or(QString()) : QString());
        },
        options);
}

void AzTokenManager::handleReply(int rawStatus, const std::optional<QString>& key, const QString& replyArea,
                                 double expires, double sentAt, const QString& refusal) {
    const auto status = static_cast<FResponseStatus>(rawStatus);
    const double elapsed = secondsNow() - sentAt;
    const QString statusText = QString::number(rawStatus);
    printLog({"AzToken请求[耗时]:", elapsed});
    printLog({"✅微软AzToken请求[耗时]:", elapsed, "状态:", statusText});
    printLog({"状态:", statusText});

    if (status == FResponseStatus::success) {
        // A key that is missing or does not decipher, one that no header
        // can carry as it is (a line break would add header lines of the
        // reply's choosing to the speech request), or a region that could
        // carry the key to another host, is no key: a connection opened with
        // it would only be refused, or go where it must not.
        const QString token = key ? speechKey(*key) : QString();
        if (!speech::protocol::isSendableCredential(token)) {
            printLog({"语音服务返回的密钥无法使用"});
            fetchFailed(false, kUnusableKeyMessage);
            return;
        }
        if (!isHostLabel(replyArea)) {
            printLog({"语音服务返回的区域无效"});
            fetchFailed(false, kBadRegionMessage);
            return;
        }
        expiresTime = expires;
        area = replyArea;
        keyDelivered_ = true;
        const bool first = action == 1;
        // The next fetch is a renewal, armed before the delegate runs: a
        // delegate that stops the chain leaves nothing armed.
        scheduleRefresh();
        retry = 0;
        postArea(replyArea);
        AzTokenModel model{token, replyArea};
        if (delegate) {
            if (first)
                delegate->tokenReceived(model);
            else
                delegate->tokenRefreshed(model);
        }
        return;
    }

    printLog({"✅微软AzToken请求异常"});
    if (status == FResponseStatus::unusual)
        fetchFailed(true, refusal.trimmed().isEmpty() ? kRefusedMessage : kRefusedMessage + QStringLiteral("：") + refusal.trimmed());
    else
        fetchFailed(false, kUnreachableMessage);
}

void AzTokenManager::fetchFailed(bool refused, const QString& cause) {
    postArea(QStringLiteral("failure"));
    if (!keyDelivered_) {
        // A session waiting for its first key would wait looking as if it
        // ran: it is told at once, and nothing is tried behind its back.
        retry = 0;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        timer = nullptr;
        ++chain_;
        if (delegate)
            delegate->tokenFailed(cause);
        return;
    }
    if (refused) {
        // The service refused the renewal: the running recogniser keeps the
        // key it has, and its owner hears nothing.
        retry = 0;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        timer = nullptr;
        return;
    }
    if (retry > 2) {
        printLog({"暂停"});
        if (delegate)
            delegate->tokenFailed(cause);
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
    const double seconds = !keyDelivered_ || std::isnan(expiresTime) ? 0.0 : expiresTime;
    auto* next = new QTimer(this);
    next->setSingleShot(true);
    const quint64 chain = chain_;
    connect(next, &QTimer::timeout, this, [this, next, chain] {
        if (timer == next)
            timer = nullptr;
        next->deleteLater();
        if (chain == chain_)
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
    // Whatever of the chain is on its way (a fetch in flight, a retry's
    // timer, a reply being handled) starts nothing more.
    ++chain_;
    if (inFlight_)
        tool().cancel(inFlight_);
    inFlight_ = nullptr;
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
    retry = 0;
    expiresTime = defaultExpiresTime;
    area.reset();
}
